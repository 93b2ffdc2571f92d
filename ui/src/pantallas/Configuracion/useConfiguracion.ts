import { useCallback, useEffect, useRef, useState } from 'react';
import {
  cambiarModoConCentral,
  detenerCentral,
  iniciarCentral,
  leerEquipo,
  leerEstadoCentral,
  verificarAuditoria,
  type EquipoLocal,
  type EstadoCentral,
  type IntegridadAuditoria,
  type Rol,
} from '../../puente';
import { actualizarEquipo, anunciarEquipo } from '../../equipo-configuracion';
import { useComando, textoDeFallo } from '../../componentes/useComando';
import type { Anuncio } from '../../componentes/navegacion';
import { useIdioma, type Idioma, type Moneda } from '../../i18n';
import { digitosDeCodigo } from './reglas';

export type Seccion = 'alertas' | 'general' | 'equipo' | 'seguridad' | 'respaldos' | 'cobros' | 'guia';
export const SECCIONES: readonly Seccion[] = ['alertas', 'general', 'equipo', 'seguridad', 'respaldos', 'cobros', 'guia'];

export function useConfiguracion(onAnuncio: (a: Anuncio) => void) {
  const { t, cambiarIdioma, cambiarMoneda } = useIdioma();
  const [seccion, setSeccion] = useState<Seccion>('general');
  const [equipo, setEquipo] = useState<EquipoLocal | null>(null);
  const [central, setCentral] = useState<EstadoCentral | null>(null);
  const [guardandoCampo, setGuardandoCampo] = useState(false);
  const [integridad, setIntegridad] = useState<IntegridadAuditoria | null>(null);
  const [codigoCentral, setCodigoCentral] = useState('');
  // The role picked in the select and not yet confirmed: it is chosen once, so it waits for a yes.
  const [papelPropuesto, setPapelPropuesto] = useState<Rol | null>(null);

  const lecturaEquipo = useComando(leerEquipo);
  const lecturaCentral = useComando(leerEstadoCentral);
  const escritura = useComando(actualizarEquipo);
  const servidor = useComando((escuchando: boolean) => (escuchando ? detenerCentral() : iniciarCentral()));
  const papel = useComando(cambiarModoConCentral);
  const auditoria = useComando(verificarAuditoria);

  const { ejecutar: leerE } = lecturaEquipo;
  const { ejecutar: leerC } = lecturaCentral;
  const releerEquipo = useCallback(async () => {
    const e = await leerE();
    if (e) setEquipo(e);
    return e;
  }, [leerE]);
  const releerCentral = useCallback(async () => {
    const c = await leerC();
    if (c) setCentral(c);
  }, [leerC]);

  // The record first, then the server's status; a failure stops the sequence quietly.
  useEffect(() => {
    void (async () => {
      if (await releerEquipo()) await releerCentral();
    })();
  }, [releerEquipo, releerCentral]);

  // A failure that arrives after a language change speaks the new language.
  const tActual = useRef(t);
  tActual.current = t;
  const fallo = (titulo: Parameters<typeof t>[0], texto: string) => {
    const tr = tActual.current;
    onAnuncio({ titulo: tr(titulo), texto: texto || tr('comun.errorDesconocido'), tono: 'bad' });
  };

  const guardar = async (cambios: Partial<EquipoLocal>) => {
    setGuardandoCampo(true);
    try {
      const d = await escritura.intentar(cambios);
      if (!d) return;
      if (d.ok) {
        setEquipo(d.valor);
        void releerCentral();
        onAnuncio({ titulo: t('cfg.guardada'), texto: t('cfg.guardadaTexto'), tono: 'ok' });
      } else {
        fallo('cfg.noSePudoGuardar', d.error);
      }
    } finally {
      setGuardandoCampo(false);
    }
  };

  const aplicarPreferencia = async (cambio: { idioma: Idioma } | { moneda: Moneda }) => {
    setEquipo((e) => (e ? { ...e, ...cambio } : e));
    setGuardandoCampo(true);
    try {
      const bien = 'idioma' in cambio ? await cambiarIdioma(cambio.idioma) : await cambiarMoneda(cambio.moneda);
      await releerEquipo();
      if (!bien) fallo('cfg.noSePudoGuardar', '');
    } catch (e) {
      await releerEquipo();
      fallo('cfg.noSePudoGuardar', textoDeFallo(e));
    } finally {
      setGuardandoCampo(false);
    }
  };

  const alternarCentral = async () => {
    const d = await servidor.intentar(central?.escuchando === true);
    if (!d) return;
    if (!d.ok) {
      fallo('cfg.noSePudoCambiar', d.error);
      return;
    }
    setCentral(d.valor);
    if (d.valor.escuchando) {
      const direccion = `${d.valor.direccion}:${d.valor.puerto}`;
      onAnuncio({ titulo: t('cfg.centralEscuchando'), texto: t('cfg.centralEscuchandoTexto', { d: direccion }), tono: 'ok' });
    } else {
      onAnuncio({ titulo: t('cfg.centralDetenida'), texto: t('cfg.centralDetenidaTexto'), tono: 'warn' });
    }
  };

  const rol = equipo?.rol ?? 'sin-definir';

  const proponerPapel = (r: Rol) => setPapelPropuesto(r === rol || r === 'sin-definir' ? null : r);
  const confirmarPapel = async () => {
    const elegido = papelPropuesto;
    setPapelPropuesto(null);
    if (elegido) await guardar({ rol: elegido });
  };

  const cambiarPapel = async () => {
    const destino = rol === 'central' ? 'terminal' : 'central';
    const d = await papel.intentar(codigoCentral, destino);
    if (!d) return;
    if (d.ok) {
      setEquipo(d.valor);
      // The frame follows the record: a new role changes what it may show at once.
      anunciarEquipo(d.valor);
      setCodigoCentral('');
      onAnuncio({ titulo: t('cfg.papelCambiado'), texto: '', tono: 'ok' });
    } else {
      fallo('cfg.noSePudoCambiarPapel', d.error);
    }
  };

  const verificar = async () => {
    const d = await auditoria.intentar();
    if (!d) return;
    if (d.ok) setIntegridad(d.valor);
    else fallo('audit.noVerificada', d.error);
  };

  const guardando = guardandoCampo || papel.ocupado;

  return {
    seccion,
    setSeccion,
    equipo,
    central,
    rol,
    guardando,
    guardar,
    aplicarPreferencia,
    alternarCentral,
    alternandoCentral: servidor.ocupado,
    papelPropuesto,
    proponerPapel,
    confirmarPapel,
    descartarPapel: () => setPapelPropuesto(null),
    codigoCentral,
    escribirCodigo: (texto: string) => setCodigoCentral(digitosDeCodigo(texto)),
    cambiarPapel,
    integridad,
    verificar,
    verificando: auditoria.ocupado,
  };
}

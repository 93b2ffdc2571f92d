import { useCallback, useState } from 'react';
import {
  LARGO_CODIGO,
  asignarCaja,
  cambiarEstadoUsuario,
  crearUsuario,
  listarUsuarios,
  ponerContrasenaUsuario,
  type EntornoLocal,
  type RolUsuario,
  type Usuario,
} from '../../puente';
import { useComando, useLectura } from '../../componentes/useComando';
import { avisandoFallo } from '../../componentes/fallos';
import type { Anuncio } from '../../componentes/navegacion';
import { useIdioma } from '../../i18n';

/** What the new-person code field keeps: digits only, at most a code's length. */
export function filtrarCodigo(texto: string): string {
  return texto.replace(/[^0-9]/g, '').slice(0, LARGO_CODIGO);
}

/**
 * The till a new person is tied to: this station only for a cashier limited to it, and only once the
 * station's identifier is known; an unknown station must never quietly mean "any till".
 */
export function cajaParaAlta(rol: RolUsuario, soloEstaCaja: boolean, estaCaja: string): string {
  return rol === 'cajero' && soloEstaCaja ? estaCaja : '';
}

export function useUsuarios({ entorno, onAnuncio }: { entorno: EntornoLocal | null; onAnuncio: (a: Anuncio) => void }) {
  const { t } = useIdioma();
  const [usuarios, setUsuarios] = useState<Usuario[]>([]);
  const [abriendo, setAbriendo] = useState(false);
  const [nombre, setNombre] = useState('');
  const [acceso, setAcceso] = useState('');
  const [rol, setRol] = useState<RolUsuario>('cajero');
  const [contrasena, setContrasena] = useState('');
  const [soloEstaCaja, setSoloEstaCaja] = useState(true);
  const [poniendoCodigo, setPoniendoCodigo] = useState<Usuario | null>(null);

  const estaCaja = entorno?.terminalId ?? '';
  const cajaConocida = estaCaja !== '';

  const fallo = useCallback(
    (texto: string) => onAnuncio({ titulo: t('cfg.noSePudoGuardar'), texto: texto || t('comun.errorDesconocido'), tono: 'bad' }),
    [onAnuncio, t],
  );

  const lectura = useComando(listarUsuarios);
  const alta = useComando(avisandoFallo(crearUsuario, fallo));
  const estado = useComando(avisandoFallo(cambiarEstadoUsuario, fallo));
  const caja = useComando(avisandoFallo(asignarCaja, fallo));
  const codigo = useComando(avisandoFallo(ponerContrasenaUsuario, fallo));

  const recargar = useLectura(lectura.ejecutar, setUsuarios);

  const crear = async () => {
    const hecho = await alta.ejecutar(acceso, nombre, rol, contrasena, cajaParaAlta(rol, soloEstaCaja && cajaConocida, estaCaja));
    if (!hecho) return;
    setNombre('');
    setAcceso('');
    setContrasena('');
    setAbriendo(false);
    void recargar();
    onAnuncio({ titulo: t('usr.creado', { n: hecho.nombre }), texto: t('usr.creadoTexto'), tono: 'ok' });
  };

  const alternar = async (u: Usuario) => {
    if (!(await estado.ejecutar(u.id, !u.activo))) return;
    void recargar();
    if (u.activo) onAnuncio({ titulo: t('usr.bajaHecha', { n: u.nombre }), texto: t('usr.bajaTexto'), tono: 'warn' });
  };

  const elegirCaja = async (u: Usuario, eleccion: 'esta' | 'cualquiera') => {
    if (eleccion === 'esta' && !cajaConocida) return;
    if (await caja.ejecutar(u.id, eleccion === 'esta' ? estaCaja : '')) void recargar();
  };

  const responderCodigo = async (respuesta: string | null) => {
    const u = poniendoCodigo;
    setPoniendoCodigo(null);
    if (!u || respuesta === null || respuesta === '') return;
    if (await codigo.ejecutar(u.id, respuesta)) onAnuncio({ titulo: t('usr.claveCambiada'), texto: u.nombre, tono: 'ok' });
  };

  return {
    usuarios,
    cajaConocida,
    abriendo,
    alternarAlta: () => setAbriendo((a) => !a),
    nombre,
    setNombre,
    acceso,
    setAcceso,
    rol,
    setRol,
    contrasena,
    setContrasena: (texto: string) => setContrasena(filtrarCodigo(texto)),
    soloEstaCaja,
    setSoloEstaCaja,
    creando: alta.ocupado,
    crear,
    alternar,
    elegirCaja,
    poniendoCodigo,
    pedirCodigo: setPoniendoCodigo,
    responderCodigo,
  };
}

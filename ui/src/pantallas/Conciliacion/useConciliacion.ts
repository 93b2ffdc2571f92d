import { useCallback, useMemo, useRef, useState } from 'react';
import type { Centavos } from '@velkora/dinero';
import {
  leerEquipo,
  listarMovimientos,
  pendientesDeEnvio,
  sincronizarConCentral,
  type EquipoLocal,
  type MovimientoGuardado,
} from '../../puente';
import { textoDeFallo, useComando, useLectura } from '../../componentes/useComando';
import { useAlMovimiento } from '../../componentes/useAlMovimiento';
import type { Anuncio } from '../../componentes/navegacion';
import { totalDe } from '../../componentes/montos';
import { useIdioma } from '../../i18n';
import { agruparPorCaja, type Reparto } from './porCaja';

interface Lectura {
  movimientos?: MovimientoGuardado[];
  equipo?: EquipoLocal;
  pendientes?: number;
}

/** One after the other; a failure stops the sequence, and what was read before it still counts. */
async function leerTodo(): Promise<Lectura> {
  const leido: Lectura = {};
  try {
    leido.movimientos = await listarMovimientos();
    leido.equipo = await leerEquipo();
    leido.pendientes = await pendientesDeEnvio();
  } catch {
    // A failed read is silent: the screen keeps what it showed.
  }
  return leido;
}

const enviarAhora = () =>
  sincronizarConCentral().then(
    (resumen) => ({ resumen }),
    (e: unknown) => ({ fallo: textoDeFallo(e) }),
  );

export interface Conciliacion {
  movimientos: MovimientoGuardado[];
  equipo: EquipoLocal | null;
  pendientes: number;
  /** The station record says this is a linked till. */
  adherida: boolean;
  total: Centavos;
  reparto: Reparto;
  enviando: boolean;
  enviar: () => Promise<void>;
}

export function useConciliacion(onAnuncio: (a: Anuncio) => void): Conciliacion {
  const { t } = useIdioma();
  const [movimientos, setMovimientos] = useState<MovimientoGuardado[]>([]);
  const [equipo, setEquipo] = useState<EquipoLocal | null>(null);
  const [pendientes, setPendientes] = useState(0);
  const lectura = useComando(leerTodo);
  const envio = useComando(enviarAhora);
  const enCurso = useRef(false);

  const recargar = useLectura(lectura.ejecutar, (r) => {
    if (r.movimientos) setMovimientos(r.movimientos);
    if (r.equipo) setEquipo(r.equipo);
    if (r.pendientes !== undefined) setPendientes(r.pendientes);
  });
  useAlMovimiento(() => void recargar());

  const enviar = useCallback(async () => {
    // The button is disabled while a send runs; this also holds between a click and the next drawing.
    if (enCurso.current) return;
    enCurso.current = true;
    try {
      const r = await envio.ejecutar();
      if (!r) return;
      if ('fallo' in r) {
        onAnuncio({ titulo: t('conc.noSePudoEnviar'), texto: r.fallo || t('comun.errorDesconocido'), tono: 'bad' });
        return;
      }
      const { aceptados, duplicados, rechazados } = r.resumen;
      onAnuncio({
        titulo: t('conc.enviado', { n: aceptados + duplicados }),
        texto: rechazados > 0 ? t('conc.conRechazos', { n: rechazados }) : '',
        tono: rechazados > 0 ? 'warn' : 'ok',
      });
      await recargar();
    } finally {
      enCurso.current = false;
    }
  }, [envio.ejecutar, onAnuncio, recargar, t]);

  const nombre = equipo?.nombre ?? '';
  const reparto = useMemo(
    () => agruparPorCaja(movimientos, nombre, (n) => t('conc.deLaCaja', { n })),
    [movimientos, nombre, t],
  );

  return {
    movimientos,
    equipo,
    pendientes,
    adherida: equipo?.rol === 'terminal',
    total: useMemo(() => totalDe(movimientos), [movimientos]),
    reparto,
    enviando: envio.ocupado,
    enviar,
  };
}

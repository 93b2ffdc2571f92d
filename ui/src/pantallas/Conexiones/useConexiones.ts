import { useCallback, useMemo, useState } from 'react';
import {
  aprobarVinculo,
  leerEquipo,
  leerEstadoCentral,
  listarMovimientos,
  listarVinculos,
  rechazarVinculo,
  type EstadoCentral,
  type MovimientoGuardado,
  type Rol,
  type Vinculo,
} from '../../puente';
import { textoDeFallo, useComando, useLectura } from '../../componentes/useComando';
import { useAlMovimiento } from '../../componentes/useAlMovimiento';
import type { Anuncio } from '../../componentes/navegacion';
import { useIdioma } from '../../i18n';

/** The reason recorded when the central station turns a till away or unlinks it. */
export const MOTIVO_RECHAZO = 'rechazada desde la central';

interface Lectura {
  movimientos?: MovimientoGuardado[];
  vinculos?: Vinculo[];
  central?: EstadoCentral;
  rol?: Rol;
}

/** One after the other; a failure stops the sequence, and what was read before it still counts. */
async function leerTodo(): Promise<Lectura> {
  const leido: Lectura = {};
  try {
    leido.movimientos = await listarMovimientos();
    leido.vinculos = await listarVinculos();
    leido.central = await leerEstadoCentral();
    leido.rol = (await leerEquipo()).rol;
  } catch {
    // A failed read is silent: the screen keeps what it showed.
  }
  return leido;
}

type Resolucion = 'aprobar' | 'rechazar';

const resolverVinculo = (accion: Resolucion, terminalId: string) =>
  (accion === 'aprobar' ? aprobarVinculo(terminalId) : rechazarVinculo(terminalId, MOTIVO_RECHAZO)).then(
    (vinculo) => ({ vinculo }),
    (e: unknown) => ({ fallo: textoDeFallo(e) }),
  );

export interface Conexiones {
  /** Movements stored by this machine (no station, or this station's identifier), the last stored first. */
  propios: MovimientoGuardado[];
  /** Movements per sending station. */
  porTerminal: Map<string, number>;
  pendientes: Vinculo[];
  aprobadas: Vinculo[];
  central: EstadoCentral | null;
  rol: Rol;
  resolver: (accion: Resolucion, vinculo: Vinculo) => Promise<void>;
}

export function useConexiones(terminalPropio: string, onAnuncio: (a: Anuncio) => void): Conexiones {
  const { t } = useIdioma();
  const [movimientos, setMovimientos] = useState<MovimientoGuardado[]>([]);
  const [vinculos, setVinculos] = useState<Vinculo[]>([]);
  const [central, setCentral] = useState<EstadoCentral | null>(null);
  const [rol, setRol] = useState<Rol>('sin-definir');
  const lectura = useComando(leerTodo);
  const resolucion = useComando(resolverVinculo);

  const recargar = useLectura(lectura.ejecutar, (r) => {
    if (r.movimientos) setMovimientos(r.movimientos);
    if (r.vinculos) setVinculos(r.vinculos);
    if (r.central) setCentral(r.central);
    if (r.rol) setRol(r.rol);
  });
  useAlMovimiento(() => void recargar());

  const resolver = useCallback(
    async (accion: Resolucion, v: Vinculo) => {
      const r = await resolucion.ejecutar(accion, v.terminal_id);
      if (!r) return;
      if ('fallo' in r) {
        onAnuncio({ titulo: t('con.noSePudoResolver'), texto: r.fallo || t('comun.errorDesconocido'), tono: 'bad' });
        return;
      }
      await recargar();
      onAnuncio(
        accion === 'aprobar'
          ? {
              titulo: t('con.vinculoConfirmado', { n: v.nombre || t('con.sinNombre') }),
              texto: t('con.vinculoConfirmadoTexto'),
              tono: 'ok',
            }
          : { titulo: t('con.vinculoRechazado'), texto: t('con.vinculoRechazadoTexto'), tono: 'warn' },
      );
    },
    [resolucion.ejecutar, onAnuncio, recargar, t],
  );

  const propios = useMemo(
    () => movimientos.filter((m) => m.terminal_id === '' || m.terminal_id === terminalPropio),
    [movimientos, terminalPropio],
  );
  const porTerminal = useMemo(() => {
    const cuenta = new Map<string, number>();
    for (const m of movimientos) cuenta.set(m.terminal_id, (cuenta.get(m.terminal_id) ?? 0) + 1);
    return cuenta;
  }, [movimientos]);

  return {
    propios,
    porTerminal,
    pendientes: useMemo(() => vinculos.filter((v) => v.estado === 'pendiente'), [vinculos]),
    aprobadas: useMemo(() => vinculos.filter((v) => v.estado === 'aprobado'), [vinculos]),
    central,
    rol,
    resolver,
  };
}

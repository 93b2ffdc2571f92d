import { useEffect, useMemo } from 'react';
import { listarMovimientos, listarVentas, type MovimientoGuardado } from '../../puente';
import { useComando } from '../../componentes/useComando';
import { useAlMovimiento } from '../../componentes/useAlMovimiento';
import { cifrasDelResumen, type CifrasDelResumen } from './cifras';

const leerListas = () => Promise.all([listarMovimientos(), listarVentas()]);

export interface Resumen {
  /** Every movement, the last stored first. */
  movimientos: MovimientoGuardado[];
  cifras: CifrasDelResumen;
}

/**
 * Both lists, read together on mount and on every recorded movement. A failed read changes
 * nothing: the last figures stay (useComando keeps the last value it had).
 */
export function useResumen(): Resumen {
  const { ejecutar, valor } = useComando(leerListas);
  useEffect(() => {
    void ejecutar();
  }, [ejecutar]);
  useAlMovimiento(() => void ejecutar());

  // The limits of today and of the month are taken now: a screen left open across midnight keeps
  // them until the next read.
  return useMemo(() => {
    const [movimientos, ventas] = valor ?? [[], []];
    return { movimientos, cifras: cifrasDelResumen(movimientos, ventas, Date.now()) };
  }, [valor]);
}

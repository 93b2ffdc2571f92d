import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { listarMovimientos, listarVentas, type MovimientoGuardado, type Venta } from '../../puente';
import { useAlMovimiento } from '../../componentes/useAlMovimiento';
import { cifrasDelResumen, type CifrasDelResumen } from './cifras';

interface Listas {
  movimientos: MovimientoGuardado[];
  /** Null while the sales of the screen's first read are still on their way. */
  ventas: Venta[] | null;
}

export interface Resumen {
  /** Every movement, the last stored first. */
  movimientos: MovimientoGuardado[];
  cifras: CifrasDelResumen;
  /** False while the figures that need the sales (actual net, evidence, detail) wait for them. */
  ventasLeidas: boolean;
}

const SIN_LISTAS: Listas = { movimientos: [], ventas: [] };

/**
 * Both lists, read on mount and on every recorded movement: the movements, then the sales once the
 * movements are in. With a long history the sales, every one with its lines, take seconds to arrive
 * where the movements take a fraction of one, and the window paints nothing while it hands a long
 * answer over, so the sales are not asked for until the movements have arrived (nor at all when
 * the screen has gone by then). The first read shows what the movements alone give (the totals,
 * the chart, the feed) as soon as they are in, and the rest once the sales follow. A later read
 * keeps the figures shown until both lists are in: a new sale's movement without its sale would
 * flash a missing evidence. A failed read of either list puts back the last figures read whole
 * (nothing at first) and says nothing.
 */
export function useResumen(): Resumen {
  const [listas, setListas] = useState<Listas | null>(null);
  const enteras = useRef<Listas | null>(null);
  const ultima = useRef(0);
  const montado = useRef(true);
  useEffect(() => {
    montado.current = true;
    return () => {
      montado.current = false;
    };
  }, []);

  const leer = useCallback(async () => {
    const esta = ++ultima.current;
    const vigente = () => montado.current && esta === ultima.current;
    const fallo = () => {
      if (vigente()) setListas(enteras.current);
    };
    let movimientos: MovimientoGuardado[];
    try {
      movimientos = await listarMovimientos();
    } catch {
      return fallo();
    }
    if (!vigente()) return;
    const pedidoVentas = listarVentas();
    if (enteras.current === null) setListas({ movimientos, ventas: null });
    let ventas: Venta[];
    try {
      ventas = await pedidoVentas;
    } catch {
      return fallo();
    }
    if (!vigente()) return;
    enteras.current = { movimientos, ventas };
    setListas(enteras.current);
  }, []);

  useEffect(() => {
    void leer();
  }, [leer]);
  useAlMovimiento(() => void leer());

  // The limits of today and of the month are taken now: a screen left open across midnight keeps
  // them until the next read.
  return useMemo(() => {
    const { movimientos, ventas } = listas ?? SIN_LISTAS;
    return { movimientos, cifras: cifrasDelResumen(movimientos, ventas ?? [], Date.now()), ventasLeidas: ventas !== null };
  }, [listas]);
}

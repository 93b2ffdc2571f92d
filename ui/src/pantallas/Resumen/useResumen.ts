import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { listarMovimientos, listarVentas, type MovimientoGuardado, type Periodo, type Venta } from '../../puente';
import { useAlMovimiento } from '../../componentes/useAlMovimiento';
import { cifrasDelResumen, limitesDeDias, type CifrasDelResumen } from './cifras';
import { LARGO_DEL_FEED } from './Listas';

/** One period's two lists; null while still on their way. */
interface Tramo {
  movimientos: MovimientoGuardado[] | null;
  ventas: Venta[] | null;
}

/**
 * Every movement stored, the last stored first, as a read found it, with the keys of that read's
 * period movements: a later read's period movements missing from them are newer than this list.
 */
interface Historia {
  movimientos: MovimientoGuardado[];
  delPeriodo: Set<string>;
}

/**
 * One read: the instant its limits were taken at, the month, the chart's days before it, and the
 * whole history (the last one in until this read's own is; null before any).
 */
interface Lectura {
  ahora: number;
  mes: Tramo;
  antes: Tramo;
  historia: Historia | null;
}

/** What each figure needs, read or not yet. */
export interface Leidos {
  /** The month's movements: its totals, today's, cash and electronic, and the feed. */
  mes: boolean;
  /** The month's sales: the actual net, the evidence and the month's detail lists. */
  ventasMes: boolean;
  /** Every movement of the chart's 30 days. */
  grafico: boolean;
  /** Every sale of the chart's days and of the month: the detailed chart and the full detail list. */
  ventasGrafico: boolean;
  /**
   * Every movement stored, when it is needed: the feed, its full list and whether there is any
   * movement at all. True too when it is not needed yet (see `pedirHistoria`).
   */
  historia: boolean;
}

export interface Resumen {
  /**
   * Every movement stored, the last stored first; until the whole history is in, those of the
   * month and of the chart's days.
   */
  movimientos: MovimientoGuardado[];
  cifras: CifrasDelResumen;
  leidos: Leidos;
  /** Asks for the whole history from now on (its full list was opened). */
  pedirHistoria: () => void;
}

const VACIO: Tramo = { movimientos: [], ventas: [] };
const EN_CAMINO: Tramo = { movimientos: null, ventas: null };

const clave = (m: MovimientoGuardado) => `${m.terminal_id}:${m.id}`;

/** What a read's period lists tell of the whole history, for when it could not be read. */
function historiaDe(...tramos: Tramo[]): Historia {
  const movimientos = tramos.flatMap((t) => t.movimientos ?? []);
  return { movimientos, delPeriodo: new Set(movimientos.map(clave)) };
}

/** The month's start (local midnight of its first day) and the chart's first day, at `ahora`. */
function periodos(ahora: number): { mes: Periodo; antes: Periodo | null } {
  const d = new Date(ahora);
  const inicioMes = new Date(d.getFullYear(), d.getMonth(), 1).getTime();
  const inicioGrafico = limitesDeDias(ahora)[0]!;
  // No upper end for the month: a movement stamped ahead of this clock still counts in it.
  return { mes: { desde: inicioMes }, antes: inicioGrafico < inicioMes ? { desde: inicioGrafico, hasta: inicioMes } : null };
}

/**
 * The screen's lists, read on mount and on every recorded movement, one period at a time and one
 * list after the other: the month's movements, the movements of the chart's days before the month
 * (none when the chart starts inside it), then the sales of each. Each answer is a few days'
 * records however long the history is, and the window paints nothing while it hands one over, so
 * they are asked for in turn (and no more once the screen has gone); the movements, a small part
 * of the bytes, come first, and with them every figure but those that need the sales. A sale's `momento`
 * comes after its movement's `ocurrido_en` (a closing repaired later, much after), so the sales
 * from a period's start on hold every sale of its movements.
 *
 * The first read shows each figure as soon as its own list is in. A later read keeps the figures
 * shown until every list is in: a new sale's movement without its sale would flash a missing
 * evidence. A failed read of any list puts back the last read whole (nothing at first) and says
 * nothing.
 *
 * After every figure, the whole movements history, for the feed alone: it may be years long, so it
 * is read only when the periods hold fewer movements than the feed shows, or once its full list
 * has been opened (`pedirHistoria`). Until the first one is in, the feed shows the periods'
 * movements; later, the last one read with this read's new movements before it, so a sale shows at
 * once even while a newer read keeps overtaking the history's. A failed history keeps the last
 * one, or at first what the periods hold.
 */
export function useResumen(): Resumen {
  const [lectura, setLectura] = useState<Lectura | null>(null);
  const entera = useRef<Lectura | null>(null);
  const ultima = useRef(0);
  // The whole history: wanted from its full list's opening on; the read whose periods are all in,
  // and the one whose history was asked for, so a read asks for it once.
  const quiere = useRef(false);
  const [pedidaLaHistoria, setPedidaLaHistoria] = useState(false);
  const completa = useRef(0);
  const pedida = useRef(0);
  const montado = useRef(true);
  useEffect(() => {
    montado.current = true;
    return () => {
      montado.current = false;
    };
  }, []);

  const leerHistoria = useCallback(async (l: Lectura, esta: number) => {
    if (pedida.current === esta) return;
    pedida.current = esta;
    const vigente = () => montado.current && esta === ultima.current;
    let historia: Historia;
    try {
      const movimientos = await listarMovimientos();
      historia = { movimientos, delPeriodo: historiaDe(l.mes, l.antes).delPeriodo };
    } catch {
      historia = l.historia ?? historiaDe(l.mes, l.antes);
    }
    if (!vigente()) return;
    entera.current = { ...l, historia };
    setLectura(entera.current);
  }, []);

  const leer = useCallback(async () => {
    const esta = ++ultima.current;
    const vigente = () => montado.current && esta === ultima.current;
    const primera = entera.current === null;
    const ahora = Date.now();
    const { mes, antes } = periodos(ahora);
    let l: Lectura = { ahora, mes: EN_CAMINO, antes: antes ? EN_CAMINO : VACIO, historia: entera.current?.historia ?? null };
    const pasos: [Periodo | null, 'mes' | 'antes', 'movimientos' | 'ventas'][] = [
      [mes, 'mes', 'movimientos'],
      [antes, 'antes', 'movimientos'],
      [mes, 'mes', 'ventas'],
      [antes, 'antes', 'ventas'],
    ];
    for (const [periodo, tramo, lista] of pasos) {
      if (!periodo) continue;
      let valor: MovimientoGuardado[] | Venta[];
      try {
        valor = lista === 'movimientos' ? await listarMovimientos(periodo) : await listarVentas(periodo);
      } catch {
        if (vigente()) setLectura(entera.current ?? { ahora, mes: VACIO, antes: VACIO, historia: historiaDe() });
        return;
      }
      if (!vigente()) return;
      l = { ...l, [tramo]: { ...l[tramo], [lista]: valor } };
      if (primera) setLectura(l);
    }
    entera.current = l;
    completa.current = esta;
    setLectura(l);
    const enPeriodos = (l.mes.movimientos?.length ?? 0) + (l.antes.movimientos?.length ?? 0);
    if (quiere.current || enPeriodos < LARGO_DEL_FEED) await leerHistoria(l, esta);
  }, [leerHistoria]);

  const pedirHistoria = useCallback(() => {
    if (quiere.current) return;
    quiere.current = true;
    setPedidaLaHistoria(true);
    // A read still on its periods asks for it itself once they are in.
    const l = entera.current;
    if (l && completa.current === ultima.current) void leerHistoria(l, ultima.current);
  }, [leerHistoria]);

  useEffect(() => {
    void leer();
  }, [leer]);
  useAlMovimiento(() => void leer());

  return useMemo(() => {
    const { ahora, mes, antes, historia } = lectura ?? { ahora: Date.now(), mes: EN_CAMINO, antes: EN_CAMINO, historia: null };
    const movimientos = [...(mes.movimientos ?? []), ...(antes.movimientos ?? [])];
    const nuevos = historia ? movimientos.filter((m) => !historia.delPeriodo.has(clave(m))) : [];
    const todos = !historia ? movimientos : nuevos.length > 0 ? [...nuevos, ...historia.movimientos] : historia.movimientos;
    const ventas = [...(mes.ventas ?? []), ...(antes.ventas ?? [])];
    const leidos: Leidos = {
      mes: mes.movimientos !== null,
      ventasMes: mes.ventas !== null,
      grafico: mes.movimientos !== null && antes.movimientos !== null,
      ventasGrafico: mes.ventas !== null && antes.ventas !== null,
      historia: historia !== null || (!pedidaLaHistoria && movimientos.length >= LARGO_DEL_FEED),
    };
    return { movimientos: todos, cifras: cifrasDelResumen(movimientos, ventas, ahora), leidos, pedirHistoria };
  }, [lectura, pedidaLaHistoria, pedirHistoria]);
}

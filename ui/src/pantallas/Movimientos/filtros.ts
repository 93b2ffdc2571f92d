import type { MovimientoGuardado } from '../../puente';

/** The distinct methods of the list, in plain code-unit order (the order the select offers them). */
export function mediosDe(movimientos: readonly MovimientoGuardado[]): string[] {
  return [...new Set(movimientos.map((m) => m.medio))].sort();
}

/**
 * The movements that pass the search (trimmed, any case, inside the identifier, the method or the
 * source) and the method filter (exact; empty passes all), in list order.
 */
export function filtrar(
  movimientos: readonly MovimientoGuardado[],
  busqueda: string,
  medio: string,
): MovimientoGuardado[] {
  const buscado = busqueda.trim().toLowerCase();
  return movimientos.filter(
    (m) =>
      (medio === '' || m.medio === medio) &&
      (buscado === '' ||
        m.id.toLowerCase().includes(buscado) ||
        m.medio.toLowerCase().includes(buscado) ||
        m.origen.toLowerCase().includes(buscado)),
  );
}

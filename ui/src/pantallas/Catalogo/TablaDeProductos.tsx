import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import type { ProductoGuardado } from '../../puente';

export interface Columna {
  clave: string;
  titulo: ReactNode;
  derecha?: boolean;
  celda: (p: ProductoGuardado) => ReactNode;
}

/** Every row has this height, so the list can tell which rows are in view from the scroll alone. */
export const ALTO_FILA = 60;
// Rows drawn beyond the visible ones on each side, so a fast scroll does not show blank space.
const DE_MAS = 4;
// Before the list has been measured (the first paint), as many rows as a tall window shows.
const FILAS_INICIALES = 30;

/**
 * The products table, drawing only the rows in view: a catalog of tens of thousands of products must
 * paint and filter as fast as one of a dozen.
 */
export function TablaDeProductos({ filas, columnas }: { filas: readonly ProductoGuardado[]; columnas: Columna[] }) {
  const caja = useRef<HTMLDivElement>(null);
  const [desde, setDesde] = useState(0);
  const [visibles, setVisibles] = useState(FILAS_INICIALES);

  const medir = useCallback(() => {
    const el = caja.current;
    if (!el) return;
    setDesde(Math.floor(el.scrollTop / ALTO_FILA));
    setVisibles(Math.ceil(el.clientHeight / ALTO_FILA) + 1);
  }, []);

  useLayoutEffect(medir, [medir]);
  useEffect(() => {
    window.addEventListener('resize', medir);
    return () => window.removeEventListener('resize', medir);
  }, [medir]);

  // A shorter list (a filter typed) must not leave the view scrolled past its end.
  useLayoutEffect(() => {
    const el = caja.current;
    if (el && el.scrollTop > filas.length * ALTO_FILA) el.scrollTop = 0;
    medir();
  }, [filas, medir]);

  const primera = Math.max(0, desde - DE_MAS);
  const ultima = Math.min(filas.length, desde + visibles + DE_MAS);
  const arriba = primera * ALTO_FILA;
  const abajo = (filas.length - ultima) * ALTO_FILA;

  return (
    <div ref={caja} className="qz-surface qz-surface--static qz-table-wrap qz-catalogo__tabla" onScroll={medir}>
      <table className="qz-table qz-catalogo__lista" aria-rowcount={filas.length + 1}>
        <colgroup>
          {columnas.map((c) => (
            // Widths live in the style sheet, by window size; the name column takes the rest.
            <col key={c.clave} className={`qz-catalogo__col-${c.clave}`} />
          ))}
        </colgroup>
        <thead>
          <tr aria-rowindex={1}>
            {columnas.map((c) => (
              <th key={c.clave} scope="col" className={c.derecha ? 'qz-align-right' : undefined}>
                {c.titulo}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {arriba > 0 ? <tr aria-hidden="true" className="qz-catalogo__hueco" style={{ height: arriba }} /> : null}
          {filas.slice(primera, ultima).map((p, i) => (
            <tr key={p.id} aria-rowindex={primera + i + 2}>
              {columnas.map((c) => (
                <td key={c.clave} className={c.derecha ? 'qz-align-right' : undefined}>
                  {c.celda(p)}
                </td>
              ))}
            </tr>
          ))}
          {abajo > 0 ? <tr aria-hidden="true" className="qz-catalogo__hueco" style={{ height: abajo }} /> : null}
        </tbody>
      </table>
    </div>
  );
}

import { useCallback, useEffect, useRef, useState } from 'react';

/** Rows put on the page at a time. A list this long or shorter is shown whole, as always. */
export const TANDA = 200;

/** Rows past the first batch appear as the view reaches them, without the entrance animation. */
export const entraConAnimacion = (indice: number) => indice < TANDA;

export interface Tandas {
  /** How many of the rows to show: the first ones, a whole batch more each time the end comes into view. */
  mostradas: number;
  /** For the marker placed after the shown rows while some are left out. */
  marcador: (elemento: Element | null) => void;
}

/**
 * Long lists go onto the page a batch at a time. A ledger of a hundred thousand movements laid out
 * whole held the window for minutes and took gigabytes; a batch is laid out in a moment, and the next
 * one follows when the marker after it scrolls into view. Without an intersection observer (a test
 * page) only the first batch shows.
 */
export function useTandas(total: number): Tandas {
  const [tandas, setTandas] = useState(1);
  const observado = useRef<{ observador: IntersectionObserver; elemento: Element } | null>(null);

  // An observer exists only while a marker is on the page: a short list never makes one.
  const marcador = useCallback((elemento: Element | null) => {
    observado.current?.observador.disconnect();
    observado.current = null;
    if (!elemento || typeof IntersectionObserver === 'undefined') return;
    const observador = new IntersectionObserver((entradas) => {
      if (entradas.some((e) => e.isIntersecting)) setTandas((n) => n + 1);
    });
    observador.observe(elemento);
    observado.current = { observador, elemento };
  }, []);
  useEffect(() => () => observado.current?.observador.disconnect(), []);

  const mostradas = Math.min(total, tandas * TANDA);
  // A marker still in view after a batch (a tall window) must bring the next one: observing it
  // afresh reports where it stands now.
  useEffect(() => {
    const o = observado.current;
    if (!o) return;
    o.observador.unobserve(o.elemento);
    o.observador.observe(o.elemento);
  }, [mostradas]);

  return { mostradas, marcador };
}

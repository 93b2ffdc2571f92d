import { useEffect, useRef } from 'react';

/** Sent on the window after a recorded sale or a finished closing; screens showing money read again. */
export const EVENTO_MOVIMIENTO = 'velkora:movimiento';

/** Calls `alLlegar` on every "velkora:movimiento" while the calling screen is mounted. */
export function useAlMovimiento(alLlegar: () => void): void {
  const ultima = useRef(alLlegar);
  ultima.current = alLlegar;
  useEffect(() => {
    const oyente = () => ultima.current();
    window.addEventListener(EVENTO_MOVIMIENTO, oyente);
    return () => window.removeEventListener(EVENTO_MOVIMIENTO, oyente);
  }, []);
}

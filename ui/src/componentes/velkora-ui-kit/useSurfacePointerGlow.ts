import { useEffect } from 'react';

/**
 * Surfaces follow the pointer with a soft glow: one passive listener on the document writes the
 * pointer's position inside the surface under it into `--qz-px` / `--qz-py`. Lives as long as its owner.
 */
export function useSurfacePointerGlow(): void {
  useEffect(() => {
    const alMover = (e: PointerEvent) => {
      const destino = e.target;
      if (!(destino instanceof Element)) return;
      const superficie = destino.closest<HTMLElement>('.qz-surface');
      if (!superficie) return;
      const r = superficie.getBoundingClientRect();
      superficie.style.setProperty('--qz-px', `${Math.round(e.clientX - r.left)}px`);
      superficie.style.setProperty('--qz-py', `${Math.round(e.clientY - r.top)}px`);
    };
    document.addEventListener('pointermove', alMover, { passive: true });
    return () => document.removeEventListener('pointermove', alMover);
  }, []);
}

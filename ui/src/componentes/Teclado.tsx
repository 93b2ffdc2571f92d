// Screen mode: whether the page is drawn for touch. The number pad and the mode selector live here too.

export type Modo = 'auto' | 'si' | 'no';

/** Writes the touch mode on the root element; "auto" follows the pointer the system reports right now. */
export function aplicarModoPantalla(modo: string): void {
  const raiz = document.documentElement;
  if (modo === 'si' || modo === 'no') {
    raiz.dataset.tactil = modo;
    return;
  }
  delete raiz.dataset.tactil;
  if (typeof window.matchMedia === 'function' && window.matchMedia('(pointer: coarse)').matches) {
    raiz.dataset.tactil = 'si';
  }
}

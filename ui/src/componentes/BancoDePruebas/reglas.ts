import type { Clave } from '../../i18n';

export type EstadoLector = 'libre' | 'esperando' | 'leyendo' | 'aprobado' | 'rechazado';

/** The reader's legend: a refusal shows its own reason when it has one. */
export function leyendaDelLector(estado: EstadoLector, motivo: string): Clave | { texto: string } {
  switch (estado) {
    case 'aprobado':
      return 'sim.posnetAprobado';
    case 'rechazado':
      return motivo !== '' ? { texto: motivo } : 'sim.posnetRechazado';
    case 'leyendo':
      return 'sim.posnetLeyendo';
    case 'esperando':
      return 'sim.posnetEsperando';
    default:
      return 'sim.posnetLibre';
  }
}

export interface Rectangulo {
  left: number;
  right: number;
  top: number;
  bottom: number;
}

/** Whether a point lies inside a rectangle, its edges included. */
export function dentro(x: number, y: number, r: Rectangulo | null | undefined): boolean {
  return !!r && x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

/** Pointer travel, in pixels, from which a press on a card is a drag and no longer a click. */
export const UMBRAL_ARRASTRE = 4;

export function seMovio(desdeX: number, desdeY: number, x: number, y: number): boolean {
  return Math.hypot(x - desdeX, y - desdeY) >= UMBRAL_ARRASTRE;
}

let cola: Promise<unknown> = Promise.resolve();

/**
 * Entering and leaving practice mode one after another, in the order asked: a panel mounted, removed
 * and mounted again at once (as React's strict mode does) must end in practice mode, not race its own
 * exit. A failed step does not stop the next.
 */
export function enCola<T>(paso: () => Promise<T>): Promise<T> {
  const tarea = cola.then(paso);
  cola = tarea.catch(() => undefined);
  return tarea;
}

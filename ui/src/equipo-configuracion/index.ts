// Every write of the station record from the interface passes through this one queue. Each task reads the
// stored record again right before merging its change, so a later write never saves a stale copy over an
// earlier one.

import { guardarEquipo, leerEquipo, type EquipoLocal } from '../puente';

let cola: Promise<unknown> = Promise.resolve();
const oyentes = new Set<(equipo: EquipoLocal) => void>();

/** Applies a partial change to the station record, after every write queued before it. */
export function actualizarEquipo(cambios: Partial<EquipoLocal>): Promise<EquipoLocal> {
  const tarea = cola.then(async () => {
    const actual = await leerEquipo();
    const guardado = await guardarEquipo({ ...actual, ...cambios });
    anunciarEquipo(guardado);
    return guardado;
  });
  // The queue moves on whatever this task's outcome; the caller still sees its own failure.
  cola = tarea.catch(() => undefined);
  return tarea;
}

/**
 * Tells whoever follows the station record (the frame) about a record the backend just saved, so that a
 * change of role takes effect at once. Writes outside the queue (a role changed with the central station's
 * code) announce their result here too.
 */
export function anunciarEquipo(equipo: EquipoLocal): void {
  for (const oyente of [...oyentes]) oyente(equipo);
}

/** Subscribes to saved station records; returns the function that unsubscribes. */
export function seguirEquipo(oyente: (equipo: EquipoLocal) => void): () => void {
  oyentes.add(oyente);
  return () => {
    oyentes.delete(oyente);
  };
}

import { useEffect, useState } from 'react';
import type { Clave } from '../../i18n';
import type { QzIconName } from '../velkora-ui-kit';

export interface Paso {
  icono: QzIconName;
  titulo: Clave;
  texto: Clave;
}

export const PASOS: readonly Paso[] = [
  { icono: 'overview', titulo: 'tutorial.resumenTitulo', texto: 'tutorial.resumenTexto' },
  { icono: 'cash', titulo: 'tutorial.cajaTitulo', texto: 'tutorial.cajaTexto' },
  { icono: 'card', titulo: 'tutorial.cobrosTitulo', texto: 'tutorial.cobrosTexto' },
  { icono: 'expand', titulo: 'tutorial.detalleTitulo', texto: 'tutorial.detalleTexto' },
  { icono: 'connections', titulo: 'tutorial.redTitulo', texto: 'tutorial.redTexto' },
  { icono: 'lock', titulo: 'tutorial.seguridadTitulo', texto: 'tutorial.seguridadTexto' },
];

/** One step more or less, never past either end. */
export function moverPaso(indice: number, delta: number): number {
  return Math.min(PASOS.length - 1, Math.max(0, indice + delta));
}

export function useTutorialPlataforma() {
  const [indice, setIndice] = useState(0);

  // The arrows move the guide while it is shown, wherever the focus is.
  useEffect(() => {
    const alTeclear = (e: KeyboardEvent) => {
      if (e.key === 'ArrowLeft') setIndice((i) => moverPaso(i, -1));
      else if (e.key === 'ArrowRight') setIndice((i) => moverPaso(i, 1));
    };
    window.addEventListener('keydown', alTeclear);
    return () => window.removeEventListener('keydown', alTeclear);
  }, []);

  return {
    indice,
    ir: (i: number) => setIndice(moverPaso(i, 0)),
    anterior: () => setIndice((i) => moverPaso(i, -1)),
    siguiente: () => setIndice((i) => moverPaso(i, 1)),
  };
}

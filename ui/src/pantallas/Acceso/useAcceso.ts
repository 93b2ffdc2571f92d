import { useCallback, useEffect } from 'react';
import { leerEstadoAcceso, type EstadoAcceso } from '../../puente';
import { useComando } from '../../componentes/useComando';

/** What the access screens assume when the state cannot be read: nothing set up, nobody in. */
export const SIN_ESTADO: EstadoAcceso = { configurado: false, abierto: false, usuario: null, real: false };

export interface Acceso {
  estado: EstadoAcceso | null;
  revisar: () => Promise<void>;
  /** The text of the last failed read, or null. A failure is not the same as a station never set up. */
  fallo: string | null;
}

export function useAcceso(): Acceso {
  // Only the newest read counts: an older answer arriving late must not undo a sign-in.
  const lectura = useComando(leerEstadoAcceso);
  const { ejecutar } = lectura;

  const revisar = useCallback(async () => {
    await ejecutar();
  }, [ejecutar]);

  useEffect(() => {
    void revisar();
  }, [revisar]);

  // A failed read counts as a station never set up, until a read succeeds again.
  const estado = lectura.error !== null ? SIN_ESTADO : lectura.valor;
  return { estado, revisar, fallo: lectura.error };
}

import { useCallback, useEffect, useRef, useState } from 'react';
import { leerEstadoAcceso, type EstadoAcceso } from '../../puente';

/** What the access screens assume when the state cannot be read: nothing set up, nobody in. */
export const SIN_ESTADO: EstadoAcceso = { configurado: false, abierto: false, usuario: null, real: false };

export interface Acceso {
  estado: EstadoAcceso | null;
  revisar: () => Promise<void>;
  /** The text of the last failed read, or null. A failure is not the same as a station never set up. */
  fallo: string | null;
}

export function textoDeFallo(e: unknown): string {
  return e instanceof Error ? e.message : typeof e === 'string' ? e : '';
}

export function useAcceso(): Acceso {
  const [estado, setEstado] = useState<EstadoAcceso | null>(null);
  const [fallo, setFallo] = useState<string | null>(null);
  // Only the newest read may set the state: an older answer arriving late must not undo a sign-in.
  const ultima = useRef(0);
  const vivo = useRef(true);

  const revisar = useCallback(async () => {
    const esta = ++ultima.current;
    try {
      const leido = await leerEstadoAcceso();
      if (!vivo.current || esta !== ultima.current) return;
      setEstado(leido);
      setFallo(null);
    } catch (e) {
      if (!vivo.current || esta !== ultima.current) return;
      setEstado(SIN_ESTADO);
      setFallo(textoDeFallo(e));
    }
  }, []);

  useEffect(() => {
    vivo.current = true;
    void revisar();
    return () => {
      vivo.current = false;
    };
  }, [revisar]);

  return { estado, revisar, fallo };
}

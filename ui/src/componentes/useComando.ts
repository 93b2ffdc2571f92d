import { useCallback, useEffect, useRef, useState } from 'react';

/** The text of a failed call: the backend's own error text, unchanged. */
export function textoDeFallo(e: unknown): string {
  return e instanceof Error ? e.message : typeof e === 'string' ? e : '';
}

export interface Comando<A extends unknown[], R> {
  /** Runs the call. Resolves with its value, or with undefined when it failed or a newer call overtook it. */
  ejecutar: (...args: A) => Promise<R | undefined>;
  /** True while the newest call runs. */
  ocupado: boolean;
  /** The newest call's error text, or null. */
  error: string | null;
  /** The newest call's value, or null before any call succeeded. */
  valor: R | null;
  /** Clears the error (for instance when the person types again). */
  limpiarError: () => void;
}

/**
 * One backend call as a screen uses it: a busy flag, the error text and the value of the newest
 * call. An older call that answers late never overwrites a newer one, and nothing is set after
 * the screen is gone.
 */
export function useComando<A extends unknown[], R>(llamada: (...args: A) => Promise<R>): Comando<A, R> {
  const [ocupado, setOcupado] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [valor, setValor] = useState<R | null>(null);
  const ultima = useRef(0);
  const vivo = useRef(true);
  // The newest function is used without making `ejecutar` change on every render.
  const funcion = useRef(llamada);
  funcion.current = llamada;

  useEffect(() => {
    vivo.current = true;
    return () => {
      vivo.current = false;
    };
  }, []);

  const ejecutar = useCallback(async (...args: A): Promise<R | undefined> => {
    const esta = ++ultima.current;
    const vigente = () => vivo.current && esta === ultima.current;
    setOcupado(true);
    try {
      const r = await funcion.current(...args);
      if (!vigente()) return undefined;
      setValor(r);
      setError(null);
      return r;
    } catch (e) {
      if (vigente()) setError(textoDeFallo(e));
      return undefined;
    } finally {
      if (vigente()) setOcupado(false);
    }
  }, []);

  const limpiarError = useCallback(() => setError(null), []);
  return { ejecutar, ocupado, error, valor, limpiarError };
}

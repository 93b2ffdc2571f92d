import { useCallback, useEffect, useRef, useState } from 'react';

/** The text of a failed call: the backend's own error text, unchanged. */
export function textoDeFallo(e: unknown): string {
  return e instanceof Error ? e.message : typeof e === 'string' ? e : '';
}

/** How one call ended, for a caller that must act on a failure's text at once. */
export type Desenlace<R> = { ok: true; valor: R } | { ok: false; error: string };

export interface Comando<A extends unknown[], R> {
  /** Runs the call. Resolves with its value, or with undefined when it failed or a newer call overtook it. */
  ejecutar: (...args: A) => Promise<R | undefined>;
  /** Runs the call like `ejecutar`, resolving with how it ended; undefined when a newer call overtook it. */
  intentar: (...args: A) => Promise<Desenlace<R> | undefined>;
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

  const intentar = useCallback(async (...args: A): Promise<Desenlace<R> | undefined> => {
    const esta = ++ultima.current;
    const vigente = () => vivo.current && esta === ultima.current;
    setOcupado(true);
    try {
      const r = await funcion.current(...args);
      if (!vigente()) return undefined;
      setValor(r);
      setError(null);
      return { ok: true, valor: r };
    } catch (e) {
      if (!vigente()) return undefined;
      const texto = textoDeFallo(e);
      setError(texto);
      return { ok: false, error: texto };
    } finally {
      if (vigente()) setOcupado(false);
    }
  }, []);

  const ejecutar = useCallback(
    async (...args: A): Promise<R | undefined> => {
      const d = await intentar(...args);
      return d?.ok ? d.valor : undefined;
    },
    [intentar],
  );

  const limpiarError = useCallback(() => setError(null), []);
  return { ejecutar, intentar, ocupado, error, valor, limpiarError };
}

/**
 * A read made when the screen opens and again on each call of the function returned. `leer` is a
 * command's `ejecutar`; `alLeer` gets each value read. A failed or overtaken read gets nothing,
 * so what the screen shows stays.
 */
export function useLectura<R>(leer: () => Promise<R | undefined>, alLeer: (valor: R) => void): () => Promise<void> {
  // The newest function is used without making the read change on every render.
  const guardar = useRef(alLeer);
  guardar.current = alLeer;
  const recargar = useCallback(async () => {
    const valor = await leer();
    if (valor !== undefined) guardar.current(valor);
  }, [leer]);

  useEffect(() => {
    void recargar();
  }, [recargar]);
  return recargar;
}

import { textoDeFallo } from './useComando';

/**
 * The same call, but a failure is also handed to `alFallar` with its text before it goes on to the
 * caller: screens show a toast for each failed change, and `useComando` alone keeps no text to show.
 */
export function avisandoFallo<A extends unknown[], R>(
  llamada: (...args: A) => Promise<R>,
  alFallar: (texto: string) => void,
): (...args: A) => Promise<R> {
  return async (...args: A) => {
    try {
      return await llamada(...args);
    } catch (e) {
      alFallar(textoDeFallo(e));
      throw e;
    }
  };
}

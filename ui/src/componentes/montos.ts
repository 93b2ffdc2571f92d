// Stored amounts as the screens add them: JSON numbers become BigInt cents on arrival and stay so.
import { sumar, type Centavos } from '@velkora/dinero';

/** A stored amount as exact cents; an absent field (older records) counts as 0. */
export function centavos(valor: number | undefined | null): Centavos {
  return typeof valor === 'number' && Number.isSafeInteger(valor) ? BigInt(valor) : 0n;
}

/**
 * The sum of the movements' amounts, whatever each one's currency. Folded one by one: spreading a
 * hundred thousand amounts as arguments would overflow the call stack.
 */
export function totalDe(lista: readonly { monto_centavos: number }[]): Centavos {
  return lista.reduce((suma, m) => sumar(suma, centavos(m.monto_centavos)), 0n);
}

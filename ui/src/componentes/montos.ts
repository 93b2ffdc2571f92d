// Stored amounts as the screens add them: JSON numbers become BigInt cents on arrival and stay so.
import type { Centavos } from '@velkora/dinero';

/** A stored amount as exact cents; an absent field (older records) counts as 0. */
export function centavos(valor: number | undefined | null): Centavos {
  return typeof valor === 'number' && Number.isSafeInteger(valor) ? BigInt(valor) : 0n;
}

/**
 * The sum of the movements' amounts, whatever each one's currency. Folded with plain BigInt
 * addition: spreading a hundred thousand amounts into the money package's variadic `sumar` would
 * overflow the call stack, and calling it per amount builds an argument list each time.
 */
export function totalDe(lista: readonly { monto_centavos: number }[]): Centavos {
  let suma = 0n;
  for (const m of lista) suma += centavos(m.monto_centavos);
  return suma;
}

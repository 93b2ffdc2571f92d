import { ErrorDinero, MENSAJES_DINERO } from './tipos';

/**
 * numerador / denominador rounded half to even. The backend rounds tax and payment
 * deductions with the same rule, so both sides agree to the cent.
 */
export function dividirRedondeoBancario(numerador: bigint, denominador: bigint): bigint {
  if (denominador <= 0n) throw new ErrorDinero(MENSAJES_DINERO.denominador);
  // BigInt division truncates toward zero and the remainder keeps the numerator's sign.
  const q = numerador / denominador;
  const r = numerador % denominador;
  if (r === 0n) return q;
  const lejos = numerador < 0n ? q - 1n : q + 1n;
  const doble = 2n * (r < 0n ? -r : r);
  if (doble > denominador) return lejos;
  if (doble < denominador) return q;
  return q % 2n === 0n ? q : lejos;
}

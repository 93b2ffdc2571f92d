import { dividirRedondeoBancario } from './redondeo';
import {
  BASE_PPM,
  BASE_TASA,
  ErrorDinero,
  MENSAJES_DINERO,
  type Centavos,
  type TasaBase10000,
  type TasaPpm,
} from './tipos';

function exigirTasa(tasa: bigint): void {
  if (tasa < 0n) throw new ErrorDinero(MENSAJES_DINERO.tasaNegativa);
}

/** The rate's share of an amount (fees, other costs). */
export function aplicarTasa(monto: Centavos, tasa: TasaBase10000): Centavos {
  exigirTasa(tasa);
  return dividirRedondeoBancario(monto * tasa, BASE_TASA);
}

/** The rate's share of an amount, for tax rates in parts per million. */
export function aplicarTasaPpm(monto: Centavos, tasa: TasaPpm): Centavos {
  exigirTasa(tasa);
  return dividirRedondeoBancario(monto * tasa, BASE_PPM);
}

/**
 * Takes the rate out of an amount that already contains it (121 at 21 % gives 100).
 * It divides: multiplying the final price by the rate would give a base nobody charged.
 */
export function quitarTasaPpm(monto: Centavos, tasa: TasaPpm): Centavos {
  exigirTasa(tasa);
  return dividirRedondeoBancario(monto * BASE_PPM, BASE_PPM + tasa);
}

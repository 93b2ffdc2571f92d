import { ErrorDinero, MENSAJES_DINERO, type Centavos } from './tipos';

export function sumar(...montos: Centavos[]): Centavos {
  let total = 0n;
  for (const m of montos) total += m;
  return total;
}

export function restar(a: Centavos, b: Centavos): Centavos {
  return a - b;
}

export function negar(monto: Centavos): Centavos {
  return -monto;
}

export function valorAbsoluto(monto: Centavos): Centavos {
  return monto < 0n ? -monto : monto;
}

export function comparar(a: Centavos, b: Centavos): -1 | 0 | 1 {
  return a < b ? -1 : a > b ? 1 : 0;
}

export function dentroDeTolerancia(a: Centavos, b: Centavos, tolerancia: Centavos): boolean {
  return valorAbsoluto(a - b) <= valorAbsoluto(tolerancia);
}

export interface Desglose {
  bruto: Centavos;
  comision: Centavos;
  impuestos: Centavos;
  retenciones: Centavos;
}

/** What is left of a payment after its deductions. */
export function calcularNeto({ bruto, comision, impuestos, retenciones }: Desglose): Centavos {
  if (comision < 0n || impuestos < 0n || retenciones < 0n) {
    throw new ErrorDinero(MENSAJES_DINERO.deduccionNegativa);
  }
  return bruto - comision - impuestos - retenciones;
}

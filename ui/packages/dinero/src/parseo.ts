import { CENTAVOS_POR_UNIDAD, ErrorDinero, mensajeImporteNoInterpretable, type Centavos } from './tipos';

// Whole text only, ASCII digits, at most two decimals: "1.234" could mean either, so it is refused.
const PATRON = /^([+-]?)(\d+)(?:[.,](\d{1,2}))?$/;

/** Reads an amount typed as text. No trimming, no thousands separator, no symbol. */
export function desdeDecimal(texto: string): Centavos {
  const partes = typeof texto === 'string' ? PATRON.exec(texto) : null;
  if (!partes) throw new ErrorDinero(mensajeImporteNoInterpretable(String(texto)));
  const [, signo, enteros, decimales = ''] = partes;
  const valor = BigInt(enteros!) * CENTAVOS_POR_UNIDAD + BigInt(decimales.padEnd(2, '0'));
  return signo === '-' ? -valor : valor;
}

/** A count of whole currency units in cents. */
export function desdeUnidades(unidades: bigint): Centavos {
  return unidades * CENTAVOS_POR_UNIDAD;
}

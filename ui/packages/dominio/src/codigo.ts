/** In-store prefix: EAN-13 keeps 200-299 for use inside a shop, so no maker's code collides. */
export const PREFIJO_INTERNO = '200';

export const MENSAJES_CODIGO = {
  doceDigitos: 'Hacen falta exactamente doce dígitos.',
  orden: 'El número de orden tiene que estar entre 1 y 999.999.999.',
  invalido: 'El código no es un EAN-13 válido.',
} as const;

export class ErrorCodigo extends Error {
  constructor(mensaje: string) {
    super(mensaje);
    this.name = 'ErrorCodigo';
  }
}

const DOCE = /^[0-9]{12}$/;
const TRECE = /^[0-9]{13}$/;

function calcularDigito(doce: string): number {
  let suma = 0;
  for (let i = 0; i < 12; i++) suma += (doce.charCodeAt(i) - 48) * (i % 2 === 0 ? 1 : 3);
  return (10 - (suma % 10)) % 10;
}

/** EAN-13 check digit of the first twelve digits. */
export function digitoVerificador(texto: string): number {
  if (typeof texto !== 'string' || !DOCE.test(texto)) {
    throw new ErrorCodigo(MENSAJES_CODIGO.doceDigitos);
  }
  return calcularDigito(texto);
}

export function esCodigoValido(texto: string): boolean {
  if (typeof texto !== 'string' || !TRECE.test(texto)) return false;
  return calcularDigito(texto.slice(0, 12)) === texto.charCodeAt(12) - 48;
}

/** The code of a catalog order number; the same number always gives the same code. */
export function emitirCodigo(orden: number): string {
  if (typeof orden !== 'number' || !Number.isInteger(orden) || orden < 1 || orden > 999999999) {
    throw new ErrorCodigo(MENSAJES_CODIGO.orden);
  }
  const cuerpo = PREFIJO_INTERNO + String(orden).padStart(9, '0');
  return cuerpo + String(calcularDigito(cuerpo));
}

// EAN-13 symbol sets: L (odd parity), G (even parity) and R, indexed by digit.
const L = ['0001101', '0011001', '0010011', '0111101', '0100011', '0110001', '0101111', '0111011', '0110111', '0001011'];
const G = ['0100111', '0110011', '0011011', '0100001', '0011101', '0111001', '0000101', '0010001', '0001001', '0010111'];
const R = ['1110010', '1100110', '1101100', '1000010', '1011100', '1001110', '1010000', '1000100', '1001000', '1110100'];
// Which set each of digits 2 to 7 uses, selected by the first digit.
const PARIDAD = ['LLLLLL', 'LLGLGG', 'LLGGLG', 'LLGGGL', 'LGLLGG', 'LGGLLG', 'LGGGLL', 'LGLGLG', 'LGLGGL', 'LGGLGL'];

/** The 95 modules of the code's bars: "1" a bar, "0" a space. */
export function patronDeBarras(codigo: string): string {
  if (!esCodigoValido(codigo)) throw new ErrorCodigo(MENSAJES_CODIGO.invalido);
  const d = Array.from(codigo, (c) => c.charCodeAt(0) - 48);
  const paridad = PARIDAD[d[0]!]!;
  let patron = '101';
  for (let i = 1; i <= 6; i++) patron += (paridad[i - 1] === 'L' ? L : G)[d[i]!]!;
  patron += '01010';
  for (let i = 7; i <= 12; i++) patron += R[d[i]!]!;
  return patron + '101';
}

/** The code as printed under the bars: 2 000000 000077. Anything else comes back as it is. */
export function codigoLegible(texto: string): string {
  if (typeof texto !== 'string' || !TRECE.test(texto)) return texto;
  return `${texto[0]} ${texto.slice(1, 7)} ${texto.slice(7)}`;
}

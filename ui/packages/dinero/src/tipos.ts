/** Exact signed count of cents. Never a floating-point number. */
export type Centavos = bigint;
/** Rate in hundredths of a percent: 10000 is 100 %, 629 is 6.29 %. */
export type TasaBase10000 = bigint;
/** Rate in parts per million: 1000000 is 100 %, 88750 is 8.875 %. */
export type TasaPpm = bigint;
/** How digits are written; follows the interface language, not the currency. */
export type Convencion = 'rioplatense' | 'anglosajona';

export const BASE_TASA = 10000n;
export const BASE_PPM = 1000000n;
export const CENTAVOS_POR_UNIDAD = 100n;

export const MENSAJES_DINERO = {
  denominador: 'El denominador debe ser estrictamente positivo.',
  tasaNegativa: 'La tasa no puede ser negativa.',
  deduccionNegativa: 'Comisión, impuestos y retenciones no pueden ser negativos.',
  partes: 'La cantidad de partes debe ser un entero positivo.',
  sinPesos: 'Se necesita al menos un peso para repartir.',
  pesoNegativo: 'Los pesos no pueden ser negativos.',
  pesosCero: 'La suma de los pesos no puede ser cero.',
} as const;

export function mensajeImporteNoInterpretable(texto: string): string {
  return (
    `Importe no interpretable sin ambigüedad: ${JSON.stringify(texto)}. ` +
    'Se espera un número sin separador de miles y con hasta dos decimales.'
  );
}

/** Raised on misuse of the money functions; never caught inside the package. */
export class ErrorDinero extends Error {
  constructor(mensaje: string) {
    super(mensaje);
    this.name = 'ErrorDinero';
  }
}

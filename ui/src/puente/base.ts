// Constants and small functions shared by the window path and the browser mode.
import type { Centavos } from '@velkora/dinero';
import type { EquipoLocal } from './tipos';

/** Exact length of an access code. */
export const LARGO_CODIGO = 12;
/** Most Base64 characters a product photo may have. */
export const TOPE_IMAGEN = 400 * 1024;
/** Longest side, in pixels, a photo is shrunk to. */
export const LADO_IMAGEN = 640;
/** Stored secret holding the card-terminal provider's secret key. */
export const STRIPE_CLAVE = 'stripe_clave';
/** Stored secret holding the reader identifier. */
export const STRIPE_LECTOR = 'stripe_lector';

export const EQUIPO_VACIO: Readonly<EquipoLocal> = Object.freeze({
  nombre: '',
  negocio: '',
  rol: 'sin-definir',
  puerto: 7317,
  central: '',
  huella_central: '',
  idioma: 'es',
  moneda: 'ARS',
  terminal_pago: 'ninguno',
  modo_impuesto: 'incluido',
  modo_pantalla: 'auto',
  guardado_en: 0,
});

// Largest magnitude a JSON number carries without losing a unit.
const MAXIMO_EXACTO = 9007199254740991n;

/** 16 bytes of the cryptographic random source as 32 lowercase hexadecimal characters. */
export function crearIdOperacion(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  let hex = '';
  for (const b of bytes) hex += b.toString(16).padStart(2, '0');
  return hex;
}

/**
 * The one place an amount leaves the exact-integer type: it becomes a JSON number only when no
 * precision can be lost on the way.
 */
export function enteroSeguro(valor: Centavos, nombre: string): number {
  if (valor > MAXIMO_EXACTO || valor < -MAXIMO_EXACTO) throw new Error(`${nombre} fuera de rango.`);
  return Number(valor);
}

/** The characters of a recovery code: capitals without I, L and O, then the digits 2 to 9. */
export const ALFABETO_RECUPERACION = 'ABCDEFGHJKMNPQRSTUVWXYZ23456789';
/** A recovery code's form: six groups of four characters of the alphabet, joined by dashes. */
export const FORMA_RECUPERACION = new RegExp(`^[${ALFABETO_RECUPERACION}]{4}(-[${ALFABETO_RECUPERACION}]{4}){5}$`);

// Spaces of any kind and the dashes a word processor puts in place of "-".
const SEPARADORES = /[\s\-\u2010-\u2015\u2212]+/g;

/**
 * A recovery code as a person may copy it (lower case, with spaces, without dashes) in its own form.
 * Twenty-four characters once the separators are gone are grouped again; anything else goes as it
 * is, trimmed and in capitals, for the backend to refuse.
 */
export function normalizarCodigoRecuperacion(texto: string): string {
  const mayusculas = texto.trim().toUpperCase();
  const compacto = mayusculas.replace(SEPARADORES, '');
  if (compacto.length !== 24) return mayusculas;
  return compacto.match(/.{4}/g)!.join('-');
}

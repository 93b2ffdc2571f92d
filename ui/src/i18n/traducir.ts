import { TEXTOS, type Clave } from './textos';

/**
 * Keys that screens build from backend data (a payment method, an alert's clave, a backup's
 * integrity, a screen id). They may name a text this version does not have; the look-up then shows
 * the key itself.
 */
export type ClaveArmada = `medio.${string}` | `alerta.${string}` | `backup.estado.${string}` | `nav.${string}`;

/** Values for a text's placeholders, by name. */
export type Valores = Readonly<Record<string, string | number | bigint>>;

const MARCADOR = /\{([A-Za-z0-9_]+)\}/g;

/**
 * Fills every "{name}" that has a value; placeholders without one stay as written. Done in one pass
 * so that a value which itself contains braces (a product name typed by someone) is never expanded.
 */
export function rellenar(texto: string, valores?: Valores): string {
  if (!valores) return texto;
  return texto.replace(MARCADOR, (marcador, nombre: string) =>
    Object.hasOwn(valores, nombre) ? String(valores[nombre]) : marcador,
  );
}

/**
 * The text of a key in a language ("es" takes the Spanish text, anything else the English one),
 * with its placeholders filled. Never fails: a key missing from the table (one written by another
 * version of the program) shows as its own name.
 */
export function traducirSeguro(idioma: string, clave: Clave | ClaveArmada, valores?: Valores): string {
  const par: readonly [string, string] | undefined = Object.hasOwn(TEXTOS, clave)
    ? TEXTOS[clave as Clave]
    : undefined;
  const texto = par ? (idioma === 'es' ? par[0] : par[1]) : clave;
  return rellenar(texto, valores);
}

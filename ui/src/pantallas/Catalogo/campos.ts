// What the catalog's text fields mean as numbers, and the small rules of the editing card. Pure, so
// each rule can be checked on its own.
import { descomponer, margenBase10000, type ModoImpuesto, type Renglon } from '@velkora/dominio';
import type { ProductoGuardado } from '../../puente';

/** Price and cost: the digits typed, read as cents; the field never holds more than this many. */
const DIGITOS_DE_DINERO = 12;
/** Stock and restock: 15 digits always fit a JSON number exactly (2^53 has 16). */
export const DIGITOS_DE_STOCK = 15;

const soloDigitos = (texto: string) => texto.replace(/[^0-9]/g, '');

export function aCentavos(texto: string): number {
  const digitos = soloDigitos(texto).slice(0, DIGITOS_DE_DINERO);
  return digitos === '' ? 0 : Number(digitos);
}

/** The digits of a stock or restock text, capped, as they stay in the field. */
export function digitosDeStock(texto: string): string {
  return soloDigitos(texto).slice(0, DIGITOS_DE_STOCK);
}

export function aStock(texto: string): number {
  const digitos = digitosDeStock(texto);
  return digitos === '' ? 0 : Number(digitos);
}

function aEscala(texto: string, patron: RegExp, decimales: number): number {
  const limpio = texto.replace(',', '.').trim();
  if (limpio === '' || !patron.test(limpio)) return 0;
  const [entera = '', fraccion = ''] = limpio.split('.');
  return Number(entera || '0') * 10 ** decimales + Number(fraccion.padEnd(decimales, '0'));
}

/** A tax rate typed in percent to parts per million; anything unreadable is 0. */
export function aPpm(texto: string): number {
  return aEscala(texto, /^\d{0,3}(\.\d{0,4})?$/, 4);
}

export function dePpm(ppm: number): string {
  const entera = Math.trunc(ppm / 10000);
  const resto = ppm % 10000;
  if (resto === 0) return String(entera);
  return `${entera},${String(resto).padStart(4, '0').replace(/0+$/, '')}`;
}

/** Other costs typed in percent to hundredths of a percent; anything unreadable is 0. */
export function aBase10000(texto: string): number {
  return aEscala(texto, /^\d{0,3}(\.\d{0,2})?$/, 2);
}

export function deBase10000(valor: number): string {
  const entera = Math.trunc(valor / 100);
  const resto = valor % 100;
  return resto === 0 ? String(entera) : `${entera},${String(resto).padStart(2, '0')}`;
}

/** The rate a record carries: records written before the ppm field take it from the old one. */
export function tasaPpm(p: Pick<ProductoGuardado, 'impuesto_ppm' | 'iva_base10000'>): number {
  return p.impuesto_ppm ?? p.iva_base10000 * 100;
}

export function conTasa(p: ProductoGuardado, ppm: number): ProductoGuardado {
  return { ...p, impuesto_ppm: ppm, iva_base10000: Math.trunc(ppm / 100) };
}

/** What one unit leaves; none without a price, or when the record cannot be computed. */
export function porUnidad(p: ProductoGuardado, modo: ModoImpuesto): Renglon | null {
  if (!(p.precio_centavos > 0)) return null;
  try {
    return descomponer(
      {
        precio: BigInt(p.precio_centavos),
        costo: BigInt(p.costo_centavos),
        impuestoPpm: BigInt(tasaPpm(p)),
        otrosCostos: BigInt(p.otros_costos_base10000),
      },
      1,
      modo,
    );
  } catch {
    return null;
  }
}

/** The margin as shown: percent with at most one decimal in the region's writing, then "%". */
export function textoMargen(r: Renglon, region: string): string {
  const valor = Number(margenBase10000(r)) / 100;
  return `${new Intl.NumberFormat(region, { maximumFractionDigits: 1 }).format(valor)}%`;
}

export const PLANTILLA: Readonly<ProductoGuardado> = Object.freeze({
  id: '',
  codigo: '',
  nombre: '',
  categoria_id: '',
  precio_centavos: 0,
  costo_centavos: 0,
  impuesto_ppm: 210000,
  iva_base10000: 2100,
  otros_costos_base10000: 0,
  stock: 0,
  activo: true,
  orden: 0,
  momento: 0,
});

export type Campo = keyof ProductoGuardado;

/**
 * The open card after the lists were read again: the fields the person changed keep what they typed,
 * every other field takes the stored version, so a restock made while the card was open is not undone
 * by saving it. A product no longer listed keeps the card as it is.
 */
export function refrescar(
  abierto: ProductoGuardado,
  tocados: ReadonlySet<Campo>,
  lista: readonly ProductoGuardado[],
): ProductoGuardado {
  if (abierto.id === '') return abierto;
  const guardado = lista.find((p) => p.id === abierto.id);
  if (!guardado) return abierto;
  const nuevo: ProductoGuardado = { ...guardado };
  for (const campo of tocados) (nuevo as unknown as Record<string, unknown>)[campo] = abierto[campo];
  return nuevo;
}

/** Lower-cased names, computed once per list, so a keystroke's filter builds no new strings. */
export function indiceDeBusqueda(productos: readonly ProductoGuardado[]): string[] {
  return productos.map((p) => p.nombre.toLocaleLowerCase());
}

/** The products whose name contains the text (any case) or whose code starts with it. */
export function filtrar(
  productos: readonly ProductoGuardado[],
  indice: readonly string[],
  consulta: string,
): readonly ProductoGuardado[] {
  const buscado = consulta.trim().toLocaleLowerCase();
  if (buscado === '') return productos;
  const codigo = /^[0-9]+$/.test(buscado);
  return productos.filter((p, i) => indice[i]!.includes(buscado) || (codigo && p.codigo.startsWith(buscado)));
}

/** Products of each category, active or not. */
export function contarPorCategoria(productos: readonly ProductoGuardado[]): Map<string, number> {
  const cuenta = new Map<string, number>();
  for (const p of productos) cuenta.set(p.categoria_id, (cuenta.get(p.categoria_id) ?? 0) + 1);
  return cuenta;
}

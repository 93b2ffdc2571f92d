import { describe, expect, it } from 'vitest';
import type { ProductoGuardado } from '../../puente';
import {
  PLANTILLA,
  aBase10000,
  aCentavos,
  aPpm,
  aStock,
  deBase10000,
  dePpm,
  filtrar,
  indiceDeBusqueda,
  porUnidad,
  refrescar,
  textoMargen,
  type Campo,
} from './campos';

const producto = (cambios: Partial<ProductoGuardado>): ProductoGuardado => ({ ...PLANTILLA, ...cambios });

describe('catalog fields as numbers', () => {
  it.each([
    ['$ 0,00', 0],
    ['$ 0,005', 5],
    ['$ 1.234,56', 123456],
    ['US$ 12,50', 1250],
    ['', 0],
    ['abc', 0],
    // A 13th digit is ignored.
    ['1234567890123', 123456789012],
  ])('price text %j is %d cents', (texto, centavos) => expect(aCentavos(texto)).toBe(centavos));

  it.each([
    ['21', 210000],
    ['21,', 210000],
    ['8,875', 88750],
    ['2,5', 25000],
    [' 10.5 ', 105000],
    [',5', 5000],
    ['1000', 0],
    ['21a', 0],
    ['', 0],
    ['1,23456', 0],
  ])('tax rate %j is %d ppm', (texto, ppm) => expect(aPpm(texto)).toBe(ppm));

  it.each([
    [210000, '21'],
    [88750, '8,875'],
    [25000, '2,5'],
    [0, '0'],
    [1000000, '100'],
  ])('tax rate %d ppm shows as %j', (ppm, texto) => expect(dePpm(ppm)).toBe(texto));

  it.each([
    ['2,5', 250],
    ['2,05', 205],
    ['100', 10000],
    ['1,234', 0],
  ])('other costs %j are %d', (texto, valor) => expect(aBase10000(texto)).toBe(valor));

  it.each([
    [250, '2,50'],
    [205, '2,05'],
    [300, '3'],
  ])('other costs %d show as %j', (valor, texto) => expect(deBase10000(valor)).toBe(texto));

  it('keeps at most fifteen stock digits, so the number stays exact', () => {
    expect(aStock('12 unidades')).toBe(12);
    expect(aStock('')).toBe(0);
    expect(aStock('99999999999999999999')).toBe(999999999999999);
    expect(Number.isSafeInteger(aStock('9'.repeat(40)))).toBe(true);
  });
});

describe("one unit's result", () => {
  it('is absent without a price', () => {
    expect(porUnidad(producto({ precio_centavos: 0 }), 'incluido')).toBeNull();
  });

  it('takes the old rate field when the ppm one is null', () => {
    const viejo = producto({ precio_centavos: 12100, impuesto_ppm: null, iva_base10000: 2100 });
    const nuevo = producto({ precio_centavos: 12100, impuesto_ppm: 210000 });
    expect(porUnidad(viejo, 'incluido')).toEqual(porUnidad(nuevo, 'incluido'));
    expect(porUnidad(viejo, 'incluido')?.impuesto).toBe(2100n);
  });

  it('writes the margin with one decimal at most, in the region', () => {
    const r = porUnidad(producto({ precio_centavos: 12100, costo_centavos: 5000 }), 'incluido')!;
    expect(textoMargen(r, 'es-AR')).toBe('50%');
    const r2 = porUnidad(producto({ precio_centavos: 12100, costo_centavos: 3333 }), 'incluido')!;
    expect(textoMargen(r2, 'es-AR')).toBe('66,7%');
    expect(textoMargen(r2, 'en-US')).toBe('66.7%');
  });
});

describe('the open card after the lists are read again', () => {
  const abierto = producto({ id: 'a1', nombre: 'Yerba 1 kg', stock: 5, precio_centavos: 1000 });
  const lista = [producto({ id: 'a1', nombre: 'Yerba 1 kg', stock: 17, precio_centavos: 1000, momento: 9 })];

  it.each<[string, Campo[], Partial<ProductoGuardado>, Partial<ProductoGuardado>]>([
    ['nothing touched takes the restocked stock', [], {}, { stock: 17, momento: 9 }],
    ['a typed price stays and the stock still follows', ['precio_centavos'], { precio_centavos: 2500 }, { precio_centavos: 2500, stock: 17 }],
    ['a typed stock is what the person meant', ['stock'], { stock: 3 }, { stock: 3 }],
  ])('%s', (_caso, tocados, escrito, esperado) => {
    const r = refrescar({ ...abierto, ...escrito }, new Set(tocados), lista);
    expect(r).toMatchObject(esperado);
  });

  it('leaves a new product, or one no longer listed, as it is', () => {
    const nuevo = producto({ nombre: 'Nuevo' });
    expect(refrescar(nuevo, new Set(), lista)).toBe(nuevo);
    expect(refrescar(abierto, new Set(), [])).toBe(abierto);
  });
});

describe('filtering the list', () => {
  const lista = [
    producto({ id: '1', nombre: 'Café en grano 340 g', codigo: '2000000000015' }),
    producto({ id: '2', nombre: 'Agua mineral 500 ml', codigo: '2000000000022' }),
    producto({ id: '3', nombre: 'CAFÉ molido', codigo: '2000000000039' }),
  ];
  const indice = indiceDeBusqueda(lista);
  it.each([
    ['', ['1', '2', '3']],
    ['  ', ['1', '2', '3']],
    ['café', ['1', '3']],
    ['500', ['2']],
    ['2000000000022', ['2']],
    ['20000000000', ['1', '2', '3']],
    ['te', []],
  ])('%j keeps %j', (consulta, ids) => expect(filtrar(lista, indice, consulta).map((p) => p.id)).toEqual(ids));
});

import { describe, expect, it } from 'vitest';
import type { ProductoGuardado } from '../../puente';
import { calcular, decimalEditable, esRechazo, marcaDeStock, planesDeCuotas, renglonesDelPedido, sugerencias } from './logica';
import { desdeDecimal } from '@velkora/dinero';

const producto = (nombre: string, extra: Partial<ProductoGuardado> = {}): ProductoGuardado => ({
  id: nombre,
  codigo: '2000000000015',
  nombre,
  categoria_id: '',
  precio_centavos: 10000,
  costo_centavos: 0,
  iva_base10000: 0,
  impuesto_ppm: 0,
  otros_costos_base10000: 0,
  stock: 10,
  activo: true,
  orden: 1,
  momento: 1,
  ...extra,
});

describe('the computed order', () => {
  it('with the tax added, a 100.00 label at 8.875 % charges 108.88: 100.00 before tax and 8.88 of tax', () => {
    const carrito = [{ producto: producto('Libro', { impuesto_ppm: 88750, iva_base10000: 887 }), unidades: 1 }];
    const calculo = calcular(carrito, 'agregado');
    expect(calculo.total).toMatchObject({ bruto: 10888n, gravado: 10000n, impuesto: 888n });
    expect(renglonesDelPedido(carrito, calculo)[0]).toMatchObject({ bruto: 10888, gravado: 10000, impuesto: 888, impuesto_ppm: 88750 });
  });

  it('an older record without its own rate takes the older field times 100, and is sent with a null rate', () => {
    const carrito = [{ producto: producto('Viejo', { impuesto_ppm: null, iva_base10000: 2100, precio_centavos: 12100 }), unidades: 1 }];
    const [renglon] = renglonesDelPedido(carrito, calcular(carrito, 'incluido'));
    expect(renglon).toMatchObject({ gravado: 10000, impuesto: 2100, impuesto_ppm: null, iva_base10000: 2100 });
  });
});

describe('stock marks, on what is left after this line', () => {
  it.each([
    [4, 5, { tono: 'bad', clave: 'fac.stockCorto', valores: { n: 4, v: 5 } }],
    [8, 5, { tono: 'warn', clave: 'fac.quedan', valores: { n: 3 } }],
    [9, 5, { tono: 'ok', clave: 'fac.quedan', valores: { n: 4 } }],
  ])('stock %i, %i units', (stock, unidades, marca) => {
    expect(marcaDeStock(stock, unidades)).toStrictEqual(marca);
  });
});

describe('suggestions', () => {
  const catalogo = [producto('Agua con gas'), producto('Agua sin gas'), producto('Aguardiente', { activo: false }), producto('Yerba')];
  it.each([
    ['one character shows none', 'a', []],
    ['a single match shows no list', 'yer', []],
    ['two active matches show both, in catalog order', ' AGUA ', ['Agua con gas', 'Agua sin gas']],
  ])('%s', (_caso, texto, nombres) => {
    expect(sugerencias(catalogo, texto).map((p) => p.nombre)).toEqual(nombres);
  });
});

describe('the editable decimal of an amount', () => {
  it.each([
    [123456n, '1234.56'],
    [5n, '0.05'],
    [0n, '0.00'],
    [-150n, '-1.50'],
    [123456789012345678901n, '1234567890123456789.01'],
  ])('%s cents read %s, and read back the same', (centavos, texto) => {
    expect(decimalEditable(centavos)).toBe(texto);
    expect(desdeDecimal(texto)).toBe(centavos);
  });
});

describe('refusals of the issuer or the payer, after which nothing was charged', () => {
  it.each([
    ['la tarjeta no tiene fondos suficientes', true],
    ['el emisor rechazó la operación', true],
    ['el emisor rechazó la operación: el pago fue rechazado', true],
    ['el lector no respondió', false],
    ['se eligió crédito y la tarjeta es de debito', false],
    ['ese identificador ya pertenece a otra operación', false],
    ['', false],
  ])('%j', (texto, rechazo) => {
    expect(esRechazo(texto)).toBe(rechazo);
  });
});

it('instalment plans: active credit plans above 0, ascending, once each', () => {
  const d = (medio: string, cuotas: number, activa = true) => ({ medio, cuotas, activa }) as never;
  expect(planesDeCuotas([d('Crédito', 12), d('Crédito', 3), d('Crédito', 6, false), d('Crédito', 0), d('Débito', 3), d('Crédito', 3)])).toEqual([3, 12]);
});

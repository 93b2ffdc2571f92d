import { describe, expect, it } from 'vitest';
import { aplicarTasaPpm, quitarTasaPpm } from '@velkora/dinero';
import tabla from '../../dinero/casos.json';
import {
  ErrorProducto,
  calcularVenta,
  descomponer,
  margenBase10000,
  sumarRenglones,
  type LineaDeVenta,
  type ModoImpuesto,
  type Producto,
  type Renglon,
  type Unidades,
} from './index';

const IVA = 210000n;
const IVA_REDUCIDO = 105000n;

const producto = (precio: bigint, impuestoPpm = IVA, costo = 0n, otrosCostos = 0n): Producto => ({
  precio,
  costo,
  impuestoPpm,
  otrosCostos,
});
const linea = (p: Producto, unidades: Unidades = 1): LineaDeVenta => ({ producto: p, unidades });
const columnas = (rs: Renglon[]) => ({
  gravados: rs.map((r) => r.gravado),
  impuestos: rs.map((r) => r.impuesto),
  brutos: rs.map((r) => r.bruto),
});

describe('calcularVenta', () => {
  it('gives no lines and an all-zero total for an empty sale', () => {
    expect(calcularVenta([])).toEqual({
      renglones: [],
      total: { bruto: 0n, impuesto: 0n, gravado: 0n, costoMercaderia: 0n, otrosCostos: 0n, ganancia: 0n },
    });
  });

  it('computes the tax once per rate, not line by line', () => {
    const lineas = [1, 2, 3].map(() => linea(producto(100n)));
    const venta = calcularVenta(lineas, 'incluido');
    expect(columnas(venta.renglones)).toEqual({
      gravados: [83n, 83n, 82n],
      impuestos: [17n, 17n, 18n],
      brutos: [100n, 100n, 100n],
    });
    expect(venta.total.impuesto).toBe(52n);
    // Line by line the same cart would declare one cent less of tax.
    expect(sumarRenglones(lineas.map((l) => descomponer(l.producto, 1))).impuesto).toBe(51n);
  });

  it('fills every field of a line', () => {
    // 2 × 121.00 at 21 % with a cost of 50.00 and 6.29 % of other costs:
    // 24200 − 4200 of tax, other costs 1522.18 → 1522, profit 20000 − 10000 − 1522.
    const venta = calcularVenta([linea(producto(12100n, IVA, 5000n, 629n), 2)]);
    const esperado: Renglon = {
      bruto: 24200n,
      impuesto: 4200n,
      gravado: 20000n,
      costoMercaderia: 10000n,
      otrosCostos: 1522n,
      ganancia: 8478n,
    };
    expect(venta.renglones).toEqual([esperado]);
    expect(venta.total).toEqual(esperado);
  });

  it('adds the tax on top in the "agregado" regime, rounding half to even', () => {
    const venta = calcularVenta([linea(producto(10000n, 88750n))], 'agregado');
    expect(columnas(venta.renglones)).toEqual({ gravados: [10000n], impuestos: [888n], brutos: [10888n] });
  });

  it('keeps rate groups apart and the lines in their order', () => {
    // 21 %: base of 200 is 165.29 → 165, split 83/82. 10.5 %: 180.99 → 181, split 91/90.
    const venta = calcularVenta([
      linea(producto(100n, IVA)),
      linea(producto(100n, IVA_REDUCIDO)),
      linea(producto(100n, IVA)),
      linea(producto(100n, IVA_REDUCIDO)),
    ]);
    expect(columnas(venta.renglones)).toEqual({
      gravados: [83n, 91n, 82n, 90n],
      impuestos: [17n, 9n, 18n, 10n],
      brutos: [100n, 100n, 100n, 100n],
    });
  });

  it('gives a free product nothing and skips a group whose labels are all 0', () => {
    const venta = calcularVenta([
      linea(producto(0n, IVA)),
      linea(producto(12100n, IVA)),
      linea(producto(0n, IVA_REDUCIDO), 3),
    ]);
    expect(columnas(venta.renglones)).toEqual({
      gravados: [0n, 10000n, 0n],
      impuestos: [0n, 2100n, 0n],
      brutos: [0n, 12100n, 0n],
    });
  });

  it('stays exact at the edge of the exact-integer range', () => {
    const [r] = calcularVenta([linea(producto(9007199254740991n, IVA, 1n, 10000n))]).renglones;
    // 9007199254740991 / 1.21 = 7443966326232223.967…
    expect(r).toEqual({
      bruto: 9007199254740991n,
      impuesto: 1563232928508767n,
      gravado: 7443966326232224n,
      costoMercaderia: 1n,
      otrosCostos: 9007199254740991n,
      ganancia: 7443966326232224n - 1n - 9007199254740991n,
    });
  });

  describe('rate groups of the shared table', () => {
    const grupos = (tabla.casos as { funcion: string; entrada: unknown; esperado: unknown }[]).filter(
      (c) => c.funcion === 'grupoDeImpuesto',
    );
    it.each(grupos.map((c, i) => [i, c] as const))('group %i', (_i, caso) => {
      const entrada = caso.entrada as { modo: ModoImpuesto; tasaPpm: string; etiquetas: string[] };
      // One unit per line, so each label is the price.
      const lineas = entrada.etiquetas.map((l) => linea(producto(BigInt(l), BigInt(entrada.tasaPpm))));
      const { renglones } = calcularVenta(lineas, entrada.modo);
      expect({
        gravados: renglones.map((r) => String(r.gravado)),
        impuestos: renglones.map((r) => String(r.impuesto)),
      }).toEqual(caso.esperado);
    });
  });

  it('produces lines the backend accepts, for any cart', () => {
    let semilla = 777;
    const azar = (n: number) => {
      semilla = (semilla * 1103515245 + 12345) % 2147483648;
      return semilla % n;
    };
    const tasas = [0n, 25000n, 88750n, IVA_REDUCIDO, IVA, 270000n];
    for (let vuelta = 0; vuelta < 300; vuelta++) {
      const modo: ModoImpuesto = azar(2) === 0 ? 'incluido' : 'agregado';
      const lineas = Array.from({ length: 1 + azar(8) }, () =>
        linea(
          producto(BigInt(azar(5) === 0 ? 0 : azar(50000)), tasas[azar(tasas.length)]!, BigInt(azar(9000)), BigInt(azar(900))),
          1 + azar(5),
        ),
      );
      const { renglones, total } = calcularVenta(lineas, modo);
      expect(total).toEqual(sumarRenglones(renglones));
      renglones.forEach((r, i) => {
        const { producto: p, unidades } = lineas[i]!;
        const etiqueta = p.precio * BigInt(unidades);
        expect(modo === 'incluido' ? r.bruto : r.gravado).toBe(etiqueta);
        const diferencia = r.impuesto - aplicarTasaPpm(r.gravado, p.impuestoPpm);
        expect(diferencia >= -1n && diferencia <= 1n).toBe(true);
        expect(r.gravado + r.impuesto).toBe(r.bruto);
        expect(r.costoMercaderia).toBe(p.costo * BigInt(unidades));
        expect(r.ganancia).toBe(r.gravado - r.costoMercaderia - r.otrosCostos);
      });
      // Per rate, the lines add up to the tax of the group's total.
      for (const tasa of tasas) {
        const indices = lineas.flatMap((l, i) => (l.producto.impuestoPpm === tasa ? [i] : []));
        const suma = indices.reduce((s, i) => s + lineas[i]!.producto.precio * BigInt(lineas[i]!.unidades), 0n);
        const impuesto = indices.reduce((s, i) => s + renglones[i]!.impuesto, 0n);
        if (modo === 'agregado') expect(impuesto).toBe(aplicarTasaPpm(suma, tasa));
        else expect(suma - impuesto).toBe(quitarTasaPpm(suma, tasa));
      }
    }
  });
});

describe('line validation', () => {
  const bueno = producto(100n);
  it.each<[string, Producto, Unidades, string]>([
    ['0 units', bueno, 0, 'Las unidades tienen que ser un entero mayor que cero.'],
    ['1.5 units', bueno, 1.5, 'Las unidades tienen que ser un entero mayor que cero.'],
    ['-1 units', bueno, -1, 'Las unidades tienen que ser un entero mayor que cero.'],
    ['0n units', bueno, 0n, 'Las unidades tienen que ser un entero mayor que cero.'],
    ['NaN units', bueno, Number.NaN, 'Las unidades tienen que ser un entero mayor que cero.'],
    ['negative price', producto(-1n), 1, 'Ni el precio ni el costo pueden ser negativos.'],
    ['negative cost', producto(100n, IVA, -1n), 1, 'Ni el precio ni el costo pueden ser negativos.'],
    ['negative tax rate', producto(100n, -1n), 1, 'Las tasas no pueden ser negativas.'],
    ['negative other costs', producto(100n, IVA, 0n, -1n), 1, 'Las tasas no pueden ser negativas.'],
  ])('refuses %s', (_nombre, p, unidades, mensaje) => {
    for (const calcular of [
      () => descomponer(p, unidades),
      // A bad line anywhere stops the whole sale, even after a good one.
      () => calcularVenta([linea(bueno), linea(p, unidades)], 'agregado'),
    ]) {
      let error: unknown;
      try {
        calcular();
      } catch (e) {
        error = e;
      }
      expect(error).toBeInstanceOf(ErrorProducto);
      expect((error as Error).name).toBe('ErrorProducto');
      expect((error as Error).message).toBe(mensaje);
    }
  });
});

describe('descomponer', () => {
  it.each<[Producto, Unidades, ModoImpuesto | undefined, Partial<Renglon>]>([
    [producto(100n), 3, undefined, { bruto: 300n, gravado: 248n, impuesto: 52n }],
    [producto(100n), 1n, 'incluido', { bruto: 100n, gravado: 83n, impuesto: 17n }],
    [producto(100n), 1, 'agregado', { bruto: 121n, gravado: 100n, impuesto: 21n }],
    [producto(1000n, IVA, 400n, 629n), 1, 'agregado', { bruto: 1210n, otrosCostos: 76n, ganancia: 524n }],
  ])('%o × %s in %s', (p, unidades, modo, esperado) => {
    expect(descomponer(p, unidades, modo)).toMatchObject(esperado);
  });
});

describe('margenBase10000', () => {
  const renglon = (ganancia: bigint, gravado: bigint): Renglon => ({
    bruto: gravado,
    impuesto: 0n,
    gravado,
    costoMercaderia: 0n,
    otrosCostos: 0n,
    ganancia,
  });
  it.each([
    [0n, 0n, 0n],
    [-50n, 0n, 0n],
    [2437n, 10000n, 2437n],
    [-1n, 3n, -3333n],
    [2n, 3n, 6666n],
    [9007199254740991n, 9007199254740991n, 10000n],
  ])('ganancia %s over gravado %s is %s', (ganancia, gravado, esperado) => {
    expect(margenBase10000(renglon(ganancia, gravado))).toBe(esperado);
  });
});

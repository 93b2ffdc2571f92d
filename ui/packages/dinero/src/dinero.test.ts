import { describe, expect, it } from 'vitest';
import {
  BASE_PPM,
  BASE_TASA,
  CENTAVOS_POR_UNIDAD,
  ErrorDinero,
  aplicarTasa,
  aplicarTasaPpm,
  calcularNeto,
  comparar,
  dentroDeTolerancia,
  desdeDecimal,
  desdeUnidades,
  dividirRedondeoBancario,
  formatear,
  negar,
  quitarTasaPpm,
  repartir,
  repartirPorPesos,
  restar,
  sumar,
  valorAbsoluto,
  type Convencion,
} from './index';

function errorDe(f: () => unknown): ErrorDinero {
  try {
    f();
  } catch (error) {
    expect(error).toBeInstanceOf(ErrorDinero);
    expect((error as Error).name).toBe('ErrorDinero');
    return error as ErrorDinero;
  }
  throw new Error('no error was raised');
}

describe('refusals', () => {
  it.each<[string, () => unknown, string]>([
    ['denominator 0', () => dividirRedondeoBancario(1n, 0n), 'El denominador debe ser estrictamente positivo.'],
    ['negative denominator', () => dividirRedondeoBancario(5n, -2n), 'El denominador debe ser estrictamente positivo.'],
    ['aplicarTasa', () => aplicarTasa(100n, -1n), 'La tasa no puede ser negativa.'],
    ['aplicarTasaPpm', () => aplicarTasaPpm(100n, -1n), 'La tasa no puede ser negativa.'],
    ['quitarTasaPpm', () => quitarTasaPpm(100n, -1n), 'La tasa no puede ser negativa.'],
    // A rate of -100 % would make the divisor 0; it must be refused as a rate, not divide by zero.
    ['quitarTasaPpm at -100 %', () => quitarTasaPpm(100n, -1000000n), 'La tasa no puede ser negativa.'],
    ...(['comision', 'impuestos', 'retenciones'] as const).map(
      (campo) =>
        [
          `negative ${campo}`,
          () => calcularNeto({ bruto: 100n, comision: 0n, impuestos: 0n, retenciones: 0n, [campo]: -1n }),
          'Comisión, impuestos y retenciones no pueden ser negativos.',
        ] as [string, () => unknown, string],
    ),
    ['0 parts', () => repartir(10n, 0), 'La cantidad de partes debe ser un entero positivo.'],
    ['2.5 parts', () => repartir(10n, 2.5), 'La cantidad de partes debe ser un entero positivo.'],
    ['-1 parts', () => repartir(10n, -1n), 'La cantidad de partes debe ser un entero positivo.'],
    ['NaN parts', () => repartir(10n, Number.NaN), 'La cantidad de partes debe ser un entero positivo.'],
    ['no weights', () => repartirPorPesos(10n, []), 'Se necesita al menos un peso para repartir.'],
    ['negative weight', () => repartirPorPesos(10n, [3n, -1n]), 'Los pesos no pueden ser negativos.'],
    ['weights summing to 0', () => repartirPorPesos(10n, [0n, 0n]), 'La suma de los pesos no puede ser cero.'],
  ])('%s', (_nombre, f, mensaje) => {
    expect(errorDe(f).message).toBe(mensaje);
  });
});

describe('sums and comparisons', () => {
  it('adds, subtracts and compares exactly beyond the float range', () => {
    const max = 9007199254740991n;
    expect(sumar()).toBe(0n);
    expect(sumar(max, max, 1n)).toBe(18014398509481983n);
    expect(restar(-max, max)).toBe(-18014398509481982n);
    expect(negar(-5n)).toBe(5n);
    expect(valorAbsoluto(-max)).toBe(max);
    expect([comparar(1n, 2n), comparar(2n, 2n), comparar(max + 1n, max)]).toEqual([-1, 0, 1]);
  });

  it.each([
    [100n, 101n, 1n, true],
    [101n, 100n, 1n, true],
    [100n, 102n, 1n, false],
    [100n, 102n, -2n, true],
    [5n, 5n, 0n, true],
    [-3n, 3n, 5n, false],
  ])('dentroDeTolerancia(%s, %s, %s) is %s', (a, b, t, esperado) => {
    expect(dentroDeTolerancia(a, b, t)).toBe(esperado);
  });

  it('nets out the deductions, allowing a negative net', () => {
    expect(calcularNeto({ bruto: 10000n, comision: 299n, impuestos: 63n, retenciones: 100n })).toBe(9538n);
    expect(calcularNeto({ bruto: 10n, comision: 20n, impuestos: 0n, retenciones: 0n })).toBe(-10n);
    expect(calcularNeto({ bruto: -500n, comision: 0n, impuestos: 0n, retenciones: 0n })).toBe(-500n);
  });

  it('exposes the bases', () => {
    expect([BASE_TASA, BASE_PPM, CENTAVOS_POR_UNIDAD]).toEqual([10000n, 1000000n, 100n]);
    expect(desdeUnidades(-12n)).toBe(-1200n);
    expect(desdeUnidades(90071992547409n)).toBe(9007199254740900n);
  });
});

describe('splits always add up to the amount', () => {
  // A fixed pseudo-random sequence, so a failure reproduces.
  let semilla = 12345;
  const azar = (n: number) => {
    semilla = (semilla * 1103515245 + 12345) % 2147483648;
    return semilla % n;
  };

  it('for equal and weighted splits of any sign', () => {
    for (let vuelta = 0; vuelta < 500; vuelta++) {
      const monto = BigInt(azar(2000001) - 1000000) * BigInt(1 + azar(3) * 4503599627);
      const partes = 1 + azar(9);
      const iguales = repartir(monto, partes);
      expect(sumar(...iguales)).toBe(monto);
      const mayor = valorAbsoluto(iguales[0]!);
      expect(iguales.every((p) => mayor - valorAbsoluto(p) <= 1n)).toBe(true);

      const pesos = Array.from({ length: partes }, () => BigInt(azar(4) === 0 ? 0 : azar(100000)));
      if (!pesos.some((p) => p > 0n)) pesos[0] = 1n;
      const porPesos = repartirPorPesos(monto, pesos);
      expect(sumar(...porPesos)).toBe(monto);
      pesos.forEach((p, i) => {
        if (p === 0n) expect(porPesos[i]).toBe(0n);
        expect(monto < 0n ? porPesos[i]! <= 0n : porPesos[i]! >= 0n).toBe(true);
      });
    }
  });

  it('accepts the part count as a bigint or a whole number', () => {
    expect(repartir(10n, 3n)).toEqual(repartir(10n, 3));
  });
});

describe('desdeDecimal', () => {
  it.each([
    ['12', 1200n],
    ['12,5', 1250n],
    ['12.05', 1205n],
    ['-3,1', -310n],
    ['+0,01', 1n],
    ['007', 700n],
    ['-0', 0n],
    ['0,99', 99n],
    ['9007199254740991', 900719925474099100n],
    ['-90071992547409.91', -9007199254740991n],
  ])('reads %j as %s', (texto, esperado) => {
    expect(desdeDecimal(texto)).toBe(esperado);
  });

  it.each([
    '',
    ' 12',
    '12 ',
    '1.234',
    '1.234,56',
    '1,2,3',
    '1e3',
    '$12',
    ',5',
    '5.',
    '5,',
    '-',
    '+-1',
    '12\n',
    '١٢', // Arabic-Indic digits are not ASCII digits
    '１２',
    '0x1F',
    'Infinity',
  ])('refuses %j, quoting it as JSON', (texto) => {
    expect(errorDe(() => desdeDecimal(texto)).message).toBe(
      `Importe no interpretable sin ambigüedad: ${JSON.stringify(texto)}. ` +
        'Se espera un número sin separador de miles y con hasta dos decimales.',
    );
  });

  it('quotes the input with JSON escapes', () => {
    expect(errorDe(() => desdeDecimal('a"b\\c\n')).message).toContain(': "a\\"b\\\\c\\n". Se espera');
  });
});

describe('formatear', () => {
  it.each<[bigint, string, Convencion, string]>([
    [123456n, 'ARS', 'rioplatense', '$ 1.234,56'],
    [123456n, 'ARS', 'anglosajona', '$ 1,234.56'],
    [-123456n, 'ARS', 'rioplatense', '-$ 1.234,56'],
    [-5n, 'ARS', 'rioplatense', '-$ 0,05'],
    [0n, 'ARS', 'rioplatense', '$ 0,00'],
    [100000000n, 'USD', 'anglosajona', 'US$ 1,000,000.00'],
    [99n, 'EUR', 'anglosajona', '€ 0.99'],
    [5n, 'CLP', 'rioplatense', 'CLP 0,05'],
    [100n, 'USD', 'rioplatense', 'US$ 1,00'],
    [99999n, 'ARS', 'rioplatense', '$ 999,99'],
    [100000n, 'ARS', 'rioplatense', '$ 1.000,00'],
    [10000000n, 'ARS', 'rioplatense', '$ 100.000,00'],
    // Past the float range every digit must still be right.
    [9007199254740991n, 'ARS', 'rioplatense', '$ 90.071.992.547.409,91'],
    [-9007199254740993n, 'USD', 'anglosajona', '-US$ 90,071,992,547,409.93'],
    // A code that only looks like an inherited object key is still written as itself.
    [1n, 'toString', 'rioplatense', 'toString 0,01'],
  ])('%s %s %s', (monto, moneda, convencion, esperado) => {
    expect(formatear(monto, moneda, convencion)).toBe(esperado);
  });

  it('defaults to pesos in the rioplatense convention', () => {
    expect(formatear(-123456n)).toBe('-$ 1.234,56');
  });
});

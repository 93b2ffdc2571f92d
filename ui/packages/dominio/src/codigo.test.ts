import { describe, expect, it } from 'vitest';
import {
  ErrorCodigo,
  PREFIJO_INTERNO,
  codigoLegible,
  digitoVerificador,
  emitirCodigo,
  esCodigoValido,
  patronDeBarras,
} from './index';

function mensajeDeError(f: () => unknown): string {
  try {
    f();
  } catch (error) {
    expect(error).toBeInstanceOf(ErrorCodigo);
    expect((error as Error).name).toBe('ErrorCodigo');
    return (error as Error).message;
  }
  throw new Error('no error was raised');
}

describe('check digit', () => {
  it.each([
    ['400638133393', 1],
    ['590123412345', 7],
    ['200000000007', 7],
    ['000000000000', 0],
    ['999999999999', 4],
  ])('of %s is %i', (doce, digito) => {
    expect(digitoVerificador(doce)).toBe(digito);
  });

  it.each(['', '12345678901', '1234567890123', '12345678901a', ' 12345678901', '１２３４５６７８９０１２'])(
    'refuses %j',
    (texto) => {
      expect(mensajeDeError(() => digitoVerificador(texto))).toBe('Hacen falta exactamente doce dígitos.');
    },
  );

  it.each([
    ['2000000000077', true],
    ['4006381333931', true],
    ['2000000000078', false],
    ['200000000007', false],
    ['20000000000770', false],
    ['200000000007A', false],
    ['2000000000077\n', false],
    ['', false],
  ])('esCodigoValido(%j) is %s', (texto, valido) => {
    expect(esCodigoValido(texto)).toBe(valido);
  });
});

describe('emitirCodigo', () => {
  it.each([
    [1, '2000000000015'],
    [7, '2000000000077'],
    [42, '2000000000428'],
    [999999999, '2009999999997'],
  ])('order %i gives %s', (orden, codigo) => {
    expect(emitirCodigo(orden)).toBe(codigo);
    expect(codigo.startsWith(PREFIJO_INTERNO)).toBe(true);
    expect(esCodigoValido(codigo)).toBe(true);
  });

  it.each([0, -1, 1000000000, 2.5, Number.NaN, Number.POSITIVE_INFINITY])('refuses order %s', (orden) => {
    expect(mensajeDeError(() => emitirCodigo(orden))).toBe(
      'El número de orden tiene que estar entre 1 y 999.999.999.',
    );
  });
});

describe('patronDeBarras', () => {
  it('encodes an in-store code', () => {
    // First digit 2 selects L L G G L G for the left half.
    const L0 = '0001101';
    const G0 = '0100111';
    const R0 = '1110010';
    const R7 = '1000100';
    expect(patronDeBarras('2000000000077')).toBe(
      '101' + L0 + L0 + G0 + G0 + L0 + G0 + '01010' + R0 + R0 + R0 + R0 + R7 + R7 + '101',
    );
  });

  // Read a pattern back using only the odd-parity set and the symbology's relations
  // (R is L inverted, G is R reversed), so the encoder's own tables are not reused.
  const L = ['0001101', '0011001', '0010011', '0111101', '0100011', '0110001', '0101111', '0111011', '0110111', '0001011'];
  const invertir = (s: string) => Array.from(s, (c) => (c === '1' ? '0' : '1')).join('');
  const R = L.map(invertir);
  const G = R.map((s) => Array.from(s).reverse().join(''));
  const PRIMERO = ['LLLLLL', 'LLGLGG', 'LLGGLG', 'LLGGGL', 'LGLLGG', 'LGGLLG', 'LGGGLL', 'LGLGLG', 'LGLGGL', 'LGGLGL'];
  function leer(patron: string): string {
    expect(patron).toMatch(/^[01]{95}$/);
    expect([patron.slice(0, 3), patron.slice(45, 50), patron.slice(92)]).toEqual(['101', '01010', '101']);
    let paridad = '';
    let digitos = '';
    for (let i = 0; i < 6; i++) {
      const m = patron.slice(3 + 7 * i, 10 + 7 * i);
      const enL = L.indexOf(m);
      const enG = G.indexOf(m);
      expect(enL >= 0 || enG >= 0).toBe(true);
      paridad += enL >= 0 ? 'L' : 'G';
      digitos += String(enL >= 0 ? enL : enG);
    }
    for (let i = 0; i < 6; i++) {
      const d = R.indexOf(patron.slice(50 + 7 * i, 57 + 7 * i));
      expect(d).toBeGreaterThanOrEqual(0);
      digitos += String(d);
    }
    return String(PRIMERO.indexOf(paridad)) + digitos;
  }

  it.each(['2000000000015', '4006381333931', '5901234123457', '0000000000000', '9780201379624', '2009999999997', '8412345678905'])(
    'reads %s back from its bars',
    (codigo) => {
      expect(leer(patronDeBarras(codigo))).toBe(codigo);
    },
  );

  it.each(['2000000000078', '200000000007', 'abc'])('refuses %j', (texto) => {
    expect(mensajeDeError(() => patronDeBarras(texto))).toBe('El código no es un EAN-13 válido.');
  });
});

describe('codigoLegible', () => {
  it.each([
    ['2000000000077', '2 000000 000077'],
    ['4006381333931', '4 006381 333931'],
    ['200000000007', '200000000007'],
    ['20000000000770', '20000000000770'],
    ['200000000007A', '200000000007A'],
    ['', ''],
  ])('%j reads %j', (texto, legible) => {
    expect(codigoLegible(texto)).toBe(legible);
  });
});

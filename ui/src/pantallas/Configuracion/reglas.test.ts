import { describe, expect, it } from 'vitest';
import { digitosDeCodigo, enGrupos, puertoCentralASalvar, puertoDeLector } from './reglas';

describe('configuration rules', () => {
  it('writes an identifier in groups of four, the last one shorter', () => {
    const id = '0123456789abcdef'.repeat(4);
    const grupos = enGrupos(id).split(' ');
    expect(grupos).toHaveLength(16);
    expect(grupos.every((g) => g.length === 4)).toBe(true);
    expect(enGrupos('abcdef')).toBe('abcd ef');
    expect(enGrupos('')).toBe('');
  });

  it.each([
    ['8080', 8080],
    [' 9100 ', 9100],
    ['abc', 0],
    ['', 0],
    ['80a', 0],
    ['-5', 0],
    ['1e3', 0],
  ])('reads the driver port %j as %d', (texto, n) => {
    expect(puertoDeLector(texto)).toBe(n);
  });

  it.each([
    ['0', 7317, null],
    ['', 7317, null],
    ['letras', 7317, null],
    ['7317', 7317, null],
    ['8443', 7317, 8443],
  ])('saves the central port %j over %d as %j', (texto, guardado, esperado) => {
    expect(puertoCentralASalvar(texto, guardado)).toBe(esperado);
  });

  it('keeps only twelve decimal digits of the central code', () => {
    expect(digitosDeCodigo('12-34 56ab7890123456')).toBe('123456789012');
    expect(digitosDeCodigo('١٢٣')).toBe('');
  });
});

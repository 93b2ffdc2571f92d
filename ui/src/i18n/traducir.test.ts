import { describe, expect, it } from 'vitest';
import { rellenar, traducirSeguro, type Valores } from './traducir';
import type { Clave } from './textos';

describe('traducirSeguro', () => {
  it.each<[string, Clave, Valores | undefined, string]>([
    ['es', 'fac.quedan', { n: 3 }, 'Quedan 3'],
    ['en', 'fac.quedan', { n: 3 }, '3 left'],
    ['es', 'grafico.cobertura', { n: 4, t: 9 }, '4 de 9 operaciones tienen desglose de productos'],
    ['en', 'grafico.cobertura', { n: 4, t: 9 }, '4 of 9 operations have product detail'],
    ['es', 'cat.eliminarTitulo', { nombre: 'Yerba 1 kg' }, 'Eliminar Yerba 1 kg'],
    ['es', 'nav.caja', undefined, 'Caja'],
    ['en', 'nav.caja', undefined, 'Till'],
    // Any language other than Spanish reads the English text.
    ['fr', 'nav.caja', undefined, 'Till'],
    ['es', 'fac.quedan', { n: 0 }, 'Quedan 0'],
    // A placeholder the caller did not fill stays as written.
    ['es', 'grafico.cobertura', { n: 4 }, '4 de {t} operaciones tienen desglose de productos'],
  ])('%s %s %j', (idioma, clave, valores, esperado) => {
    expect(traducirSeguro(idioma, clave, valores)).toBe(esperado);
  });

  it.each(['alerta.lector.futura', 'medio.Transferencia', 'nav.otra', 'toString', '__proto__', 'constructor'])(
    'shows a key it does not know (%s) as its own name',
    (clave) => {
      expect(traducirSeguro('es', clave as Clave)).toBe(clave);
      expect(traducirSeguro('en', clave as Clave, { n: 1 })).toBe(clave);
    },
  );
});

describe('rellenar', () => {
  it.each<[string, Valores | undefined, string]>([
    ['{n} y {n}', { n: 2 }, '2 y 2'],
    ['{n} de {t}', { t: 5 }, '{n} de 5'],
    ['sin marcadores', { n: 1 }, 'sin marcadores'],
    ['{n}', undefined, '{n}'],
    ['{n}', { n: 12345678901234567890n }, '12345678901234567890'],
    // A value is put in as it is, never expanded again.
    ['«{c}» y {t}', { c: '{t}', t: 'x' }, '«{t}» y x'],
    ['{c}', { c: '$&' }, '$&'],
    // Names inherited from the object prototype are not values.
    ['{constructor} {toString}', {}, '{constructor} {toString}'],
  ])('%s', (texto, valores, esperado) => {
    expect(rellenar(texto, valores)).toBe(esperado);
  });
});

import { describe, expect, it } from 'vitest';
import { TEXTOS } from './textos';
import { traducirSeguro } from './traducir';

const filas = Object.entries(TEXTOS) as [string, readonly [string, string]][];

const marcadores = (texto: string) => [...new Set(texto.match(/\{[^}]*\}/g) ?? [])].sort();

describe('the text table', () => {
  it('has a non-empty text in both languages for every key, without stray blanks', () => {
    const malas = filas.filter(([, par]) => par.length !== 2 || par.some((tx) => tx.trim() === '' || tx !== tx.trim()));
    expect(malas.map(([k]) => k)).toEqual([]);
  });

  it('uses the same placeholders in Spanish and English', () => {
    const distintas = filas
      .filter(([, [es, en]]) => marcadores(es).join() !== marcadores(en).join())
      .map(([k, [es, en]]) => `${k}: ${marcadores(es)} / ${marcadores(en)}`);
    expect(distintas).toEqual([]);
  });

  it('writes every brace as part of a well-formed placeholder', () => {
    // "{ n}" or a lone "{" would never be filled and would show on screen as it is.
    const rotas = filas.filter(([, par]) => par.some((tx) => /[{}]/.test(tx.replace(/\{[A-Za-z0-9_]+\}/g, ''))));
    expect(rotas.map(([k]) => k)).toEqual([]);
  });

  it('names keys as a group, a point and lower camel case names', () => {
    const raras = filas
      .map(([k]) => k)
      .filter((k) => !/^[a-z]+(\.[A-Za-zÁÉÍÓÚáéíóú_][A-Za-zÁÉÍÓÚáéíóú0-9_]*)+$/.test(k));
    expect(raras).toEqual([]);
  });

  it('writes the product name in capitals', () => {
    const mal = filas.filter(([, par]) => par.some((tx) => /velkora/i.test(tx.replace(/VELKORA/g, ''))));
    expect(mal.map(([k]) => k)).toEqual([]);
  });

  // Screens build these keys from backend values; a missing one would show its raw name.
  const armadas = [
    ...['Efectivo', 'Débito', 'Crédito', 'QR'].map((m) => `medio.${m}`),
    ...['resumen', 'movimientos', 'caja', 'catalogo', 'conciliacion', 'conexiones', 'usuarios', 'configuracion'].map(
      (p) => `nav.${p}`,
    ),
    ...['pendiente', 'verificada', 'danada'].map((e) => `backup.estado.${e}`),
    ...[
      'lector.sin_elegir',
      'lector.sin_credencial',
      'driver.sin_puerto',
      'driver.no_responde',
      'driver.responde',
      'equipos.ninguno',
      'equipos.detectados',
      'neto.sin_tasas',
      'central.sin_vincular',
      'central.pendientes',
      'papel.sin_definir',
      'negocio.sin_nombre',
    ].flatMap((c) => [`alerta.${c}`, `alerta.${c}.texto`]),
  ];

  it.each(armadas)('has a text for the data-built key %s', (clave) => {
    expect(Object.hasOwn(TEXTOS, clave)).toBe(true);
    expect(traducirSeguro('es', clave as keyof typeof TEXTOS)).not.toBe(clave);
  });
});

import { describe, expect, it } from 'vitest';
import {
  ORDEN,
  capaDelMarco,
  entradasLaterales,
  iniciales,
  pantallaDeAtajo,
  pantallaEfectiva,
  periodo,
  permitida,
  type Pantalla,
} from './navegacion';

const todas = () => true;

describe('gating order', () => {
  const abierto = { abierto: true };
  it.each([
    ['splash still running', { arrancando: true, estado: abierto, efectiva: 'resumen', hayCaja: true }, 'arranque'],
    ['access state not known yet', { arrancando: false, estado: null, efectiva: 'resumen', hayCaja: true }, 'arranque'],
    ['nobody signed in, even on the till', { arrancando: false, estado: { abierto: false }, efectiva: 'caja', hayCaja: true }, 'acceso'],
    ['nobody signed in, station record unread', { arrancando: false, estado: { abierto: false }, equipoLeido: false, efectiva: 'resumen', hayCaja: true }, 'acceso'],
    ['signed in, station record unread: no screen yet', { arrancando: false, estado: abierto, equipoLeido: false, efectiva: 'resumen', hayCaja: true }, 'espera'],
    ['till replaces the whole frame', { arrancando: false, estado: abierto, efectiva: 'caja', hayCaja: true }, 'caja'],
    ['till not built: the frame with its empty state', { arrancando: false, estado: abierto, efectiva: 'caja', hayCaja: false }, 'marco'],
    ['any other screen sits in the frame', { arrancando: false, estado: abierto, efectiva: 'usuarios', hayCaja: true }, 'marco'],
  ] as const)('%s', (_, entrada, capa) => {
    expect(capaDelMarco({ equipoLeido: true, ...entrada, efectiva: entrada.efectiva as Pantalla })).toBe(capa);
  });
});

describe('station role limits', () => {
  it('a linked till may show only the till, the reconciliation and the settings', () => {
    expect(ORDEN.filter((p) => permitida(p, 'terminal'))).toEqual(['caja', 'conciliacion', 'configuracion']);
    expect(ORDEN.filter((p) => permitida(p, 'central'))).toEqual([...ORDEN]);
    expect(ORDEN.filter((p) => permitida(p, undefined))).toEqual([...ORDEN]);
  });

  it('ids outside the list are never allowed', () => {
    expect(permitida('banco', 'central')).toBe(false);
    expect(permitida('', undefined)).toBe(false);
  });

  it('a screen a linked till may not show gives way to the till', () => {
    expect(pantallaEfectiva('resumen', 'terminal')).toBe('caja');
    expect(pantallaEfectiva('conciliacion', 'terminal')).toBe('conciliacion');
    expect(pantallaEfectiva('resumen', 'central')).toBe('resumen');
  });
});

describe('side bar entries', () => {
  it('users only for a manager, in order', () => {
    expect(entradasLaterales('central', true, todas)).toEqual([...ORDEN]);
    expect(entradasLaterales('central', false, todas)).not.toContain('usuarios');
    expect(entradasLaterales('terminal', true, todas)).toEqual(['caja', 'conciliacion', 'configuracion']);
  });

  it('only screens that exist are offered', () => {
    expect(entradasLaterales('central', true, (p) => p === 'configuracion' || p === 'resumen')).toEqual([
      'resumen',
      'configuracion',
    ]);
    expect(entradasLaterales('central', true, () => false)).toEqual([]);
  });
});

describe('keyboard shortcut', () => {
  const tecla = (key: string, extra: Partial<{ metaKey: boolean; ctrlKey: boolean; altKey: boolean }> = {}) => ({
    key,
    metaKey: false,
    ctrlKey: false,
    altKey: false,
    ...extra,
  });
  it.each([
    [tecla('1', { ctrlKey: true }), 'resumen'],
    [tecla('8', { metaKey: true }), 'configuracion'],
    [tecla('7', { ctrlKey: true }), 'usuarios'],
    [tecla('9', { ctrlKey: true }), null],
    [tecla('0', { ctrlKey: true }), null],
    [tecla('1'), null],
    [tecla('1', { ctrlKey: true, altKey: true }), null],
  ])('%o selects %s', (e, esperada) => {
    expect(pantallaDeAtajo(e)).toBe(esperada);
  });
});

describe('top bar texts', () => {
  it('period: month and year in full, upper-cased, without "DE"', () => {
    const diciembre = new Date(2026, 11, 14);
    expect(periodo(diciembre, 'es-AR')).toBe('DICIEMBRE 2026');
    expect(periodo(diciembre, 'en-US')).toBe('DECEMBER 2026');
  });

  it('initials: first two characters of the name', () => {
    expect(iniciales('ana paz')).toBe('AN');
    expect(iniciales('  Ñu')).toBe('ÑU');
    expect(iniciales(undefined)).toBe('');
  });
});

import { describe, expect, it } from 'vitest';
import { dentro, enCola, leyendaDelLector } from './reglas';

describe('test bench rules', () => {
  it.each([
    ['aprobado', '', 'sim.posnetAprobado'],
    ['rechazado', 'la tarjeta no tiene fondos suficientes', { texto: 'la tarjeta no tiene fondos suficientes' }],
    ['rechazado', '', 'sim.posnetRechazado'],
    ['leyendo', '', 'sim.posnetLeyendo'],
    ['esperando', '', 'sim.posnetEsperando'],
    ['libre', 'viejo', 'sim.posnetLibre'],
  ] as const)('reads %s (%j) as %j', (estado, motivo, esperado) => {
    expect(leyendaDelLector(estado, motivo)).toEqual(esperado);
  });

  it('counts the reader edges as inside', () => {
    const r = { left: 10, right: 110, top: 20, bottom: 80 };
    expect(dentro(10, 20, r)).toBe(true);
    expect(dentro(110, 80, r)).toBe(true);
    expect(dentro(9.5, 50, r)).toBe(false);
    expect(dentro(50, 80.5, r)).toBe(false);
    expect(dentro(50, 50, null)).toBe(false);
  });

  it('runs practice steps one after another even when each one is asked before the last ended', async () => {
    const hechos: string[] = [];
    const paso = (nombre: string, ms: number, falla = false) => () =>
      new Promise<void>((ok, mal) =>
        setTimeout(() => {
          hechos.push(nombre);
          if (falla) mal(new Error(nombre));
          else ok();
        }, ms),
      );
    const entrar1 = enCola(paso('entrar', 30));
    const salir1 = enCola(paso('salir', 1, true));
    const entrar2 = enCola(paso('entrar', 5));
    await expect(entrar1).resolves.toBeUndefined();
    await expect(salir1).rejects.toThrow('salir');
    await expect(entrar2).resolves.toBeUndefined();
    expect(hechos).toEqual(['entrar', 'salir', 'entrar']);
  });
});

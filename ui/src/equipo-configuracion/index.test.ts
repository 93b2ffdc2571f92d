import { beforeEach, describe, expect, it, vi } from 'vitest';

// A stored station record that answers slowly and in any order, so queued writes would overlap without the queue.
const almacen = vi.hoisted(() => ({
  registro: {} as Record<string, unknown>,
  fallarProximoGuardado: false,
  guardados: [] as Record<string, unknown>[],
}));

vi.mock('../puente', () => {
  const pausa = (ms: number) => new Promise((r) => setTimeout(r, ms));
  return {
    leerEquipo: vi.fn(async () => {
      const copia = { ...almacen.registro };
      await pausa(5);
      return copia;
    }),
    guardarEquipo: vi.fn(async (nuevo: Record<string, unknown>) => {
      await pausa(1);
      if (almacen.fallarProximoGuardado) {
        almacen.fallarProximoGuardado = false;
        throw new Error('registro ocupado');
      }
      almacen.registro = { ...nuevo, guardado_en: almacen.guardados.length + 1 };
      almacen.guardados.push(almacen.registro);
      return almacen.registro;
    }),
  };
});

import { actualizarEquipo, seguirEquipo } from '.';

beforeEach(() => {
  almacen.registro = { idioma: 'es', moneda: 'ARS', rol: 'sin-definir' };
  almacen.guardados = [];
  almacen.fallarProximoGuardado = false;
});

describe('station record write queue', () => {
  it('two quick writes land in order and the second keeps the first one’s change', async () => {
    const [a, b] = await Promise.all([actualizarEquipo({ idioma: 'en' }), actualizarEquipo({ moneda: 'USD' })]);
    expect(a).toMatchObject({ idioma: 'en', moneda: 'ARS' });
    expect(b).toMatchObject({ idioma: 'en', moneda: 'USD' });
    expect(almacen.registro).toMatchObject({ idioma: 'en', moneda: 'USD', rol: 'sin-definir' });
  });

  it('a failed write reaches its caller and does not stop the next one', async () => {
    almacen.fallarProximoGuardado = true;
    const primera = actualizarEquipo({ idioma: 'en' });
    const segunda = actualizarEquipo({ moneda: 'EUR' });
    await expect(primera).rejects.toThrow('registro ocupado');
    await expect(segunda).resolves.toMatchObject({ idioma: 'es', moneda: 'EUR' });
  });

  it('followers hear every saved record, and stop hearing once unsubscribed', async () => {
    const oidos: unknown[] = [];
    const dejar = seguirEquipo((e) => oidos.push(e.rol));
    await actualizarEquipo({ rol: 'terminal' } as never);
    dejar();
    await actualizarEquipo({ rol: 'central' } as never);
    expect(oidos).toEqual(['terminal']);
  });
});

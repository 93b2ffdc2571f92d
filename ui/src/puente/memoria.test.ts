import { describe, expect, it } from 'vitest';
import * as memoria from './memoria';
import type { MovimientoGuardado, Venta } from './tipos';

// The browser mode answers a period as the backend does: from `desde` on, before `hasta`.
const MARZO = Date.UTC(2026, 2, 1);
const instantes = { febrero: MARZO - 1, marzo: MARZO, segundo: MARZO + 1, abril: Date.UTC(2026, 3, 1) };

const movimiento = (id: string, ocurrido_en: number) =>
  ({ id, monto_centavos: 100, medio: 'Efectivo', origen: 'caja', ocurrido_en, registrado_en: ocurrido_en, terminal_id: '', terminal_nombre: '', moneda: '' }) as MovimientoGuardado;
const venta = (id: string, momento: number) => ({ id, movimiento_id: id, momento }) as unknown as Venta;

describe('listings by period in the browser mode', () => {
  const nombres = Object.keys(instantes) as (keyof typeof instantes)[];
  memoria.sembrar({
    // Movements in order of registration, sales newest first: both list newest first.
    movimientos: nombres.map((n) => movimiento(n, instantes[n])),
    ventas: [...nombres].reverse().map((n) => venta(n, instantes[n])),
  });

  it.each([
    ['no period', {}, ['abril', 'segundo', 'marzo', 'febrero']],
    ['March', { desde: MARZO, hasta: instantes.abril }, ['segundo', 'marzo']],
    ['from its first instant on', { desde: MARZO }, ['abril', 'segundo', 'marzo']],
    ['before March', { hasta: MARZO }, ['febrero']],
    ['equal ends', { desde: MARZO, hasta: MARZO }, []],
  ])('%s', async (_, periodo, esperados) => {
    expect((await memoria.listarMovimientos(periodo)).map((m) => m.id)).toEqual(esperados);
    expect((await memoria.listarVentas(periodo)).map((v) => v.id)).toEqual(esperados);
  });

  it('an end before the start is refused', async () => {
    const periodo = { desde: MARZO, hasta: MARZO - 1 };
    await expect(memoria.listarMovimientos(periodo)).rejects.toThrow('el período termina antes de empezar');
    await expect(memoria.listarVentas(periodo)).rejects.toThrow('el período termina antes de empezar');
  });
});

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, render, screen, within } from '@testing-library/react';
import type { MovimientoGuardado } from '../../puente';

const puente = vi.hoisted(() => ({ listarMovimientos: vi.fn(), listarVentas: vi.fn() }));
vi.mock('../../puente', () => puente);

import { ProveedorIdioma } from '../../i18n';
import { EVENTO_MOVIMIENTO } from '../../componentes/useAlMovimiento';
import { diferido } from '../../componentes/diferido';
import { Resumen } from '.';

function mov(id: string, monto: number, extra: Partial<MovimientoGuardado> = {}): MovimientoGuardado {
  const ahora = Date.now();
  return { id, monto_centavos: monto, medio: 'Efectivo', origen: 'caja', ocurrido_en: ahora, registrado_en: ahora, terminal_id: '', terminal_nombre: '', moneda: '', ...extra };
}

async function mostrar() {
  const onIr = vi.fn();
  render(
    <ProveedorIdioma leerEquipo={() => Promise.reject(new Error('sin sesión'))} actualizarEquipo={async () => ({})}>
      <Resumen onIr={onIr} />
    </ProveedorIdioma>,
  );
  await act(async () => {});
  return onIr;
}

const tarjeta = (titulo: string) => screen.getByRole('button', { name: `Ampliar: ${titulo}` });
const movimiento = () => act(async () => void window.dispatchEvent(new Event(EVENTO_MOVIMIENTO)));

beforeEach(() => {
  puente.listarMovimientos.mockReset();
  puente.listarVentas.mockReset().mockResolvedValue([]);
});
afterEach(cleanup);

describe('summary', () => {
  it('with no movements: zero totals, no chart, the empty state and no record status', async () => {
    puente.listarMovimientos.mockResolvedValue([]);
    const onIr = await mostrar();
    expect(screen.getByTestId('total-mes').textContent).toBe('$ 0,00');
    for (const titulo of ['Hoy', 'En efectivo', 'Electrónico']) expect(tarjeta(titulo).textContent).toContain('$ 0,00');
    expect(within(tarjeta('Evolución diaria')).getByText('Sin actividad registrada.')).toBeTruthy();
    expect(within(tarjeta('Últimos movimientos')).getByText('Sin registros')).toBeTruthy();
    expect(screen.getByText('El panel arranca vacío a propósito')).toBeTruthy();
    expect(screen.queryByText('Estado del registro')).toBeNull();
    screen.getByRole('button', { name: 'Abrir la caja' }).click();
    expect(onIr).toHaveBeenCalledWith('caja');
  });

  it('reads again on every recorded movement and keeps its figures when a read fails', async () => {
    puente.listarMovimientos.mockResolvedValueOnce([mov('a', 1000)]);
    await mostrar();
    expect(screen.getByTestId('total-mes').textContent).toBe('$ 10,00');

    puente.listarMovimientos.mockResolvedValueOnce([mov('b', 250, { medio: 'QR' }), mov('a', 1000)]);
    await movimiento();
    expect(screen.getByTestId('total-mes').textContent).toBe('$ 12,50');
    expect(screen.getByText('Hay cobros electrónicos sin evidencia externa')).toBeTruthy();

    puente.listarMovimientos.mockRejectedValueOnce(new Error('sesión ocupada'));
    await movimiento();
    expect(screen.getByTestId('total-mes').textContent).toBe('$ 12,50');
    expect(screen.queryByText('sesión ocupada')).toBeNull();
    expect(puente.listarMovimientos).toHaveBeenCalledTimes(3);
  });

  it('stops listening once it is gone', async () => {
    puente.listarMovimientos.mockResolvedValue([]);
    await mostrar();
    cleanup();
    await movimiento();
    expect(puente.listarMovimientos).toHaveBeenCalledTimes(1);
  });

  it('the feed writes each movement in its own currency and an unknown method as its key', async () => {
    puente.listarMovimientos.mockResolvedValue([
      mov('usd', 250, { moneda: 'USD', medio: 'Transferencia', terminal_nombre: 'Caja 2' }),
      mov('ars', 1000, { moneda: 'ARS' }),
    ]);
    await mostrar();
    const feed = within(tarjeta('Últimos movimientos'));
    expect(feed.getByText('US$ 2,50')).toBeTruthy();
    expect(feed.getByText('medio.Transferencia')).toBeTruthy();
    expect(feed.getByText(/^Caja 2 · /)).toBeTruthy();
    expect(feed.getByText(/^caja · /)).toBeTruthy();
    // The month adds the cents of both, written in the station's currency.
    expect(screen.getByTestId('total-mes').textContent).toBe('$ 12,50');
  });

  it('the detail list shows the sale behind a movement: lines, token, amount received, change and card', async () => {
    puente.listarMovimientos.mockResolvedValue([mov('m1', 4300, { medio: 'Débito' }), mov('m2', 700)]);
    puente.listarVentas.mockResolvedValue([
      {
        movimiento_id: 'm1',
        renglones: [
          { unidades: 2, nombre: 'Agua mineral 500 ml' },
          { unidades: 1, nombre: 'Café en grano 340 g' },
        ],
        impuesto: 0,
        ganancia: 0,
        pago_token: 'tok_123',
        importe_recibido_centavos: 4300,
        cambio_centavos: 0,
        marca_tarjeta: 'visa',
        tipo_tarjeta: 'debito',
      },
    ]);
    await mostrar();
    await act(async () => tarjeta('Últimos movimientos').click());
    const dialogo = within(screen.getByRole('dialog'));
    const filas = screen.getByRole('dialog').querySelectorAll('.qz-detalle-fila');
    expect(filas).toHaveLength(2);
    const venta = within(filas[0] as HTMLElement);
    expect(venta.getByText('2 × Agua mineral 500 ml · 1 × Café en grano 340 g')).toBeTruthy();
    expect(venta.getByText('tok_123')).toBeTruthy();
    expect(venta.getByText('$ 43,00', { selector: 'dd' })).toBeTruthy();
    expect(venta.getByText('visa · debito')).toBeTruthy();
    expect(venta.queryByText('Cambio entregado')).toBeNull();
    // Without a sale the token is the movement's own identifier, and nothing else is claimed.
    const suelta = within(filas[1] as HTMLElement);
    expect(suelta.getByText('m2')).toBeTruthy();
    expect(suelta.queryByText('Importe recibido')).toBeNull();
    expect(dialogo.getByRole('button', { name: 'Cerrar' })).toBeTruthy();
  });

  describe('while the sales are on their way', () => {
    const leyendo = () => screen.queryAllByText('Leyendo las ventas…');
    const conTasas = { movimiento_id: 'q', renglones: [], impuesto: 0, ganancia: 0, pago_token: 'tok', neto_configurado: true, neto_real_centavos: 240 };

    it('the first read shows what the movements give at once and the rest when the sales arrive', async () => {
      const ventas = diferido<unknown[]>();
      puente.listarVentas.mockReturnValue(ventas.promesa);
      puente.listarMovimientos.mockResolvedValue([mov('q', 250, { medio: 'QR' }), mov('a', 1000)]);
      await mostrar();
      expect(screen.getByTestId('total-mes').textContent).toBe('$ 12,50');
      expect(tarjeta('En efectivo').textContent).toContain('$ 10,00');
      expect(document.querySelector('.qz-chart__line')).not.toBeNull();
      // Neither the gross note, nor an actual net, nor a missing evidence is claimed yet.
      expect(leyendo()).toHaveLength(2);
      expect(screen.queryByText(/Este es el bruto/)).toBeNull();
      expect(screen.queryByText('Hay cobros electrónicos sin evidencia externa')).toBeNull();
      await act(async () => tarjeta('Últimos movimientos').click());
      expect(within(screen.getByRole('dialog')).getByText('Leyendo las ventas…')).toBeTruthy();
      expect(screen.getByRole('dialog').querySelector('.qz-detalle-fila')).toBeNull();

      await act(async () => ventas.resolver([conTasas]));
      expect(leyendo()).toHaveLength(0);
      expect(screen.getByRole('dialog').querySelectorAll('.qz-detalle-fila')).toHaveLength(2);
      expect(screen.getByText('Neto real')).toBeTruthy();
      expect(screen.getByText('Sin cobros electrónicos pendientes')).toBeTruthy();
    });

    it('asks for the sales only once the movements are in, and not at all when they fail', async () => {
      // The window hands a long list of sales over on its own thread for seconds: asked for at
      // once, it would hold back the painting of the chart the movements already give.
      const movimientos = diferido<unknown[]>();
      puente.listarMovimientos.mockReturnValue(movimientos.promesa);
      await mostrar();
      expect(puente.listarVentas).not.toHaveBeenCalled();
      await act(async () => movimientos.resolver([mov('a', 1000)]));
      expect(puente.listarVentas).toHaveBeenCalledTimes(1);

      const fallidos = diferido<unknown[]>();
      puente.listarMovimientos.mockReturnValue(fallidos.promesa);
      await movimiento();
      await act(async () => fallidos.rechazar(new Error('sesión ocupada')));
      expect(puente.listarVentas).toHaveBeenCalledTimes(1);
      expect(screen.getByTestId('total-mes').textContent).toBe('$ 10,00');
    });

    it('a failed read of the sales puts back the last whole figures, nothing at first', async () => {
      const ventas = diferido<unknown[]>();
      puente.listarVentas.mockReturnValue(ventas.promesa);
      puente.listarMovimientos.mockResolvedValue([mov('a', 1000)]);
      await mostrar();
      expect(screen.getByTestId('total-mes').textContent).toBe('$ 10,00');
      await act(async () => ventas.rechazar(new Error('sesión ocupada')));
      expect(screen.getByTestId('total-mes').textContent).toBe('$ 0,00');
      expect(leyendo()).toHaveLength(0);
      expect(screen.queryByText('sesión ocupada')).toBeNull();
    });

    it('a later read keeps the figures shown until both lists are in', async () => {
      puente.listarMovimientos.mockResolvedValue([mov('a', 1000)]);
      await mostrar();
      const ventas = diferido<unknown[]>();
      puente.listarVentas.mockReturnValue(ventas.promesa);
      puente.listarMovimientos.mockResolvedValue([mov('q', 250, { medio: 'QR' }), mov('a', 1000)]);
      await movimiento();
      // The new QR charge without its sale would show as lacking evidence: nothing changes yet.
      expect(screen.getByTestId('total-mes').textContent).toBe('$ 10,00');
      expect(leyendo()).toHaveLength(0);
      expect(screen.getByText('Sin cobros electrónicos pendientes')).toBeTruthy();
      await act(async () => ventas.resolver([conTasas]));
      expect(screen.getByTestId('total-mes').textContent).toBe('$ 12,50');
      expect(screen.getByText('Sin cobros electrónicos pendientes')).toBeTruthy();
    });

    it('an answer overtaken by a newer read is dropped', async () => {
      const primeras = diferido<unknown[]>();
      puente.listarVentas.mockReturnValueOnce(primeras.promesa).mockResolvedValueOnce([]);
      puente.listarMovimientos.mockResolvedValueOnce([mov('a', 1000)]).mockResolvedValueOnce([mov('b', 300), mov('a', 1000)]);
      await mostrar();
      await movimiento();
      expect(screen.getByTestId('total-mes').textContent).toBe('$ 13,00');
      await act(async () => primeras.resolver([]));
      expect(screen.getByTestId('total-mes').textContent).toBe('$ 13,00');
    });
  });
});

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, render, screen, within } from '@testing-library/react';
import type { MovimientoGuardado, Periodo, Venta } from '../../puente';

const puente = vi.hoisted(() => ({ listarMovimientos: vi.fn(), listarVentas: vi.fn() }));
vi.mock('../../puente', () => puente);

import { ProveedorIdioma } from '../../i18n';
import { EVENTO_MOVIMIENTO } from '../../componentes/useAlMovimiento';
import { diferido } from '../../componentes/diferido';
import { Resumen } from '.';

// The screen's clock: 10 March 2026, local noon. The month starts on 1 March and the chart's 30
// days on 9 February.
const AHORA = new Date(2026, 2, 10, 12).getTime();
const MARZO = new Date(2026, 2, 1).getTime();
const NUEVE_DE_FEBRERO = new Date(2026, 1, 9).getTime();

function mov(id: string, monto: number, extra: Partial<MovimientoGuardado> = {}): MovimientoGuardado {
  return { id, monto_centavos: monto, medio: 'Efectivo', origen: 'caja', ocurrido_en: AHORA, registrado_en: AHORA, terminal_id: '', terminal_nombre: '', moneda: '', ...extra };
}

/** The fields of a sale the screen reads; the rest stay out. */
type VentaDePrueba = Partial<Omit<Venta, 'renglones'>> & { renglones?: { unidades: number; nombre: string }[] };

/**
 * The lists the backend holds, the movements last stored first, answered by period as it answers
 * them, the whole list with no period (a sale without `momento` is of now).
 */
function historial(movimientos: MovimientoGuardado[], ventas: VentaDePrueba[] = []) {
  const dentro = ({ desde, hasta }: Periodo, t: number) => (desde === undefined || t >= desde) && (hasta === undefined || t < hasta);
  puente.listarMovimientos.mockImplementation(async (p: Periodo = {}) => movimientos.filter((m) => dentro(p, m.ocurrido_en)));
  puente.listarVentas.mockImplementation(async (p: Periodo = {}) => ventas.filter((v) => dentro(p, v.momento ?? AHORA)));
}

/** Ten movements of June 2025, long before the chart's days, `v10` (10,00) the last stored. */
const DE_JUNIO = Array.from({ length: 10 }, (_, i) => mov(`v${10 - i}`, (10 - i) * 100, { ocurrido_en: new Date(2025, 5, 10 - i, 9).getTime() }));
/** The amounts the feed shows, top to bottom. */
const enElFeed = () => [...document.querySelectorAll('.qz-feed__monto')].map((e) => e.textContent);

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
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(AHORA);
  puente.listarMovimientos.mockReset();
  puente.listarVentas.mockReset();
  historial([]);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('summary', () => {
  it('with no movements: zero totals, no chart, the empty state and no record status', async () => {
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
    historial([mov('a', 1000)]);
    await mostrar();
    expect(screen.getByTestId('total-mes').textContent).toBe('$ 10,00');

    historial([mov('b', 250, { medio: 'QR' }), mov('a', 1000)]);
    await movimiento();
    expect(screen.getByTestId('total-mes').textContent).toBe('$ 12,50');
    expect(screen.getByText('Hay cobros electrónicos sin evidencia externa')).toBeTruthy();

    puente.listarMovimientos.mockRejectedValueOnce(new Error('sesión ocupada'));
    await movimiento();
    expect(screen.getByTestId('total-mes').textContent).toBe('$ 12,50');
    expect(screen.queryByText('sesión ocupada')).toBeNull();
    // Two periods and the whole history a read; the failed one stopped at its first.
    expect(puente.listarMovimientos).toHaveBeenCalledTimes(7);
  });

  it('stops listening once it is gone', async () => {
    await mostrar();
    cleanup();
    await movimiento();
    expect(puente.listarMovimientos).toHaveBeenCalledTimes(3);
  });

  it('the feed writes each movement in its own currency and an unknown method as its key', async () => {
    historial([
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
    historial([mov('m1', 4300, { medio: 'Débito' }), mov('m2', 700)], [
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

  describe('one period at a time, the month first', () => {
    const leyendoVentas = () => screen.queryAllByText('Leyendo las ventas…');
    const leyendoMovimientos = () => screen.queryAllByText('Leyendo los movimientos…');
    const conTasas: VentaDePrueba = { movimiento_id: 'q', renglones: [], impuesto: 0, ganancia: 0, pago_token: 'tok', neto_configurado: true, neto_real_centavos: 240 };

    /** Every call answered by the test in turn, in the order the screen makes them. */
    function enEspera() {
      const pedidos: { lista: string; periodo: Periodo; respuesta: ReturnType<typeof diferido<unknown[]>> }[] = [];
      for (const [lista, f] of [['movimientos', puente.listarMovimientos], ['ventas', puente.listarVentas]] as const)
        f.mockImplementation((periodo: Periodo) => {
          const respuesta = diferido<unknown[]>();
          pedidos.push({ lista, periodo, respuesta });
          return respuesta.promesa;
        });
      return pedidos;
    }
    const responder = (pedido: { respuesta: { resolver: (v: unknown[]) => void } } | undefined, valor: unknown[]) =>
      act(async () => pedido!.respuesta.resolver(valor));

    it('asks for the month, then the chart days before it, movements before sales, one answer at a time', async () => {
      const pedidos = enEspera();
      await mostrar();
      const vistos = () => pedidos.map(({ lista, periodo }) => [lista, periodo]);
      // The window paints nothing while it hands an answer over: one request waits for the last.
      expect(vistos()).toEqual([['movimientos', { desde: MARZO }]]);
      await responder(pedidos[0], [mov('a', 1000)]);
      expect(vistos().slice(1)).toEqual([['movimientos', { desde: NUEVE_DE_FEBRERO, hasta: MARZO }]]);
      await responder(pedidos[1], []);
      expect(vistos().slice(2)).toEqual([['ventas', { desde: MARZO }]]);
      await responder(pedidos[2], []);
      expect(vistos().slice(3)).toEqual([['ventas', { desde: NUEVE_DE_FEBRERO, hasta: MARZO }]]);
      await responder(pedidos[3], []);
      // Every figure is in: the whole history, for the feed, comes last.
      expect(vistos().slice(4)).toEqual([['movimientos', undefined]]);
      await responder(pedidos[4], [mov('a', 1000)]);
      expect(pedidos).toHaveLength(5);
    });

    it('a month that holds the whole chart is the one period asked for', async () => {
      // 31 January: the chart's first day is 2 January, inside the month.
      vi.setSystemTime(new Date(2026, 0, 31, 9).getTime());
      await mostrar();
      const enero = { desde: new Date(2026, 0, 1).getTime() };
      expect(puente.listarMovimientos.mock.calls).toEqual([[enero], []]);
      expect(puente.listarVentas.mock.calls).toEqual([[enero]]);
      expect(leyendoMovimientos()).toHaveLength(0);
      expect(leyendoVentas()).toHaveLength(0);
    });

    it('each figure shows as soon as its own list is in, with a busy line until then', async () => {
      const pedidos = enEspera();
      await mostrar();
      // Nothing is in: no figure claims zero.
      expect(screen.queryByTestId('total-mes')).toBeNull();
      expect(leyendoMovimientos().length).toBeGreaterThanOrEqual(6);

      await responder(pedidos[0], [mov('q', 250, { medio: 'QR' }), mov('a', 1000)]);
      expect(screen.getByTestId('total-mes').textContent).toBe('$ 12,50');
      expect(tarjeta('Hoy').textContent).toContain('$ 12,50');
      expect(tarjeta('En efectivo').textContent).toContain('$ 10,00');
      expect(tarjeta('Electrónico').textContent).toContain('$ 2,50');
      expect(within(tarjeta('Últimos movimientos')).getByText('En vivo')).toBeTruthy();
      // The chart still waits for its days before the month; the net and the evidence for the sales.
      expect(document.querySelector('.qz-chart__line')).toBeNull();
      expect(within(tarjeta('Evolución diaria')).getByText('Leyendo los movimientos…')).toBeTruthy();
      expect(leyendoVentas()).toHaveLength(2);

      await responder(pedidos[1], [mov('feb', 500, { ocurrido_en: new Date(2026, 1, 20, 10).getTime() })]);
      expect(document.querySelector('.qz-chart__line')).not.toBeNull();
      expect(leyendoMovimientos()).toHaveLength(0);
      // February is on the chart, not in the month's figures.
      expect(screen.getByTestId('total-mes').textContent).toBe('$ 12,50');
      expect(leyendoVentas()).toHaveLength(2);
      expect(screen.queryByText(/Este es el bruto/)).toBeNull();
      expect(screen.queryByText('Hay cobros electrónicos sin evidencia externa')).toBeNull();

      await responder(pedidos[2], [conTasas]);
      expect(leyendoVentas()).toHaveLength(0);
      expect(screen.getByText('Neto real')).toBeTruthy();
      expect(screen.getByText('Sin cobros electrónicos pendientes')).toBeTruthy();
      // The detailed chart and the full detail list wait for the sales of the days before the month too.
      await act(async () => tarjeta('Últimos movimientos').click());
      expect(within(screen.getByRole('dialog')).getByText('Leyendo las ventas…')).toBeTruthy();
      expect(screen.getByRole('dialog').querySelector('.qz-detalle-fila')).toBeNull();

      await responder(pedidos[3], []);
      // Every figure is in; the feed's full list shows what the periods hold, reading the rest.
      expect(document.querySelector('[aria-busy=true]:not([data-fondo])')).toBeNull();
      expect(within(screen.getByRole('dialog')).getByText('Leyendo el resto del historial…')).toBeTruthy();
      expect(screen.getByRole('dialog').querySelectorAll('.qz-detalle-fila')).toHaveLength(3);

      await responder(pedidos[4], [mov('q', 250, { medio: 'QR' }), mov('a', 1000), mov('feb', 500), ...DE_JUNIO]);
      expect(document.querySelector('[aria-busy=true]')).toBeNull();
      expect(screen.getByRole('dialog').querySelectorAll('.qz-detalle-fila')).toHaveLength(13);
      // The figures stay those of their periods.
      expect(screen.getByTestId('total-mes').textContent).toBe('$ 12,50');
    });

    it('an empty month waits for the chart days before it to tell an empty history', async () => {
      const pedidos = enEspera();
      await mostrar();
      await responder(pedidos[0], []);
      expect(screen.getByTestId('total-mes').textContent).toBe('$ 0,00');
      expect(screen.queryByText('El panel arranca vacío a propósito')).toBeNull();
      expect(within(tarjeta('Últimos movimientos')).getByText('Leyendo los movimientos…')).toBeTruthy();
      await responder(pedidos[1], [mov('feb', 500, { ocurrido_en: new Date(2026, 1, 27, 18).getTime() })]);
      expect(screen.queryByText('El panel arranca vacío a propósito')).toBeNull();
      expect(within(tarjeta('Últimos movimientos')).getByText('En vivo')).toBeTruthy();
      expect(screen.getByText('Estado del registro')).toBeTruthy();
    });

    it('empty periods wait for the whole history to tell an empty one', async () => {
      const pedidos = enEspera();
      await mostrar();
      for (const i of [0, 1, 2, 3]) await responder(pedidos[i], []);
      expect(within(tarjeta('Evolución diaria')).getByText('Sin actividad registrada.')).toBeTruthy();
      const feed = within(tarjeta('Últimos movimientos'));
      expect(feed.getByText('Leyendo el resto del historial…')).toBeTruthy();
      expect(feed.queryByText('Sin registros')).toBeNull();
      expect(screen.queryByText('El panel arranca vacío a propósito')).toBeNull();
      expect(screen.queryByText('Estado del registro')).toBeNull();
      await responder(pedidos[4], []);
      expect(feed.getByText('Sin registros')).toBeTruthy();
      expect(screen.getByText('El panel arranca vacío a propósito')).toBeTruthy();
      expect(document.querySelector('[aria-busy=true]')).toBeNull();
    });

    it('a shop idle for longer than the chart shows the last stored of its history, not the empty state', async () => {
      historial(DE_JUNIO);
      await mostrar();
      expect(screen.getByTestId('total-mes').textContent).toBe('$ 0,00');
      expect(within(tarjeta('Evolución diaria')).getByText('Sin actividad registrada.')).toBeTruthy();
      expect(enElFeed()).toEqual(['$ 10,00', '$ 9,00', '$ 8,00', '$ 7,00', '$ 6,00', '$ 5,00', '$ 4,00', '$ 3,00']);
      expect(within(tarjeta('Últimos movimientos')).getByText('En vivo')).toBeTruthy();
      expect(screen.queryByText('El panel arranca vacío a propósito')).toBeNull();
      expect(screen.getByText('Estado del registro')).toBeTruthy();
      await act(async () => tarjeta('Últimos movimientos').click());
      const filas = screen.getByRole('dialog').querySelectorAll('.qz-detalle-fila strong.qz-mono');
      expect([...filas].map((e) => e.textContent)).toEqual(['$ 10,00', '$ 9,00', '$ 8,00', '$ 7,00', '$ 6,00', '$ 5,00', '$ 4,00', '$ 3,00', '$ 2,00', '$ 1,00']);
    });

    it('periods that fill the feed leave the whole history unread until its full list is opened', async () => {
      const delMes = Array.from({ length: 9 }, (_, i) => mov(`m${9 - i}`, (9 - i) * 100, { ocurrido_en: AHORA - i * 60_000 }));
      historial([...delMes, ...DE_JUNIO]);
      await mostrar();
      const enteras = () => puente.listarMovimientos.mock.calls.filter((c) => c[0] === undefined).length;
      expect(enteras()).toBe(0);
      expect(enElFeed()).toEqual(['$ 9,00', '$ 8,00', '$ 7,00', '$ 6,00', '$ 5,00', '$ 4,00', '$ 3,00', '$ 2,00']);
      expect(within(tarjeta('Últimos movimientos')).getByText('En vivo')).toBeTruthy();
      expect(document.querySelector('[aria-busy=true]')).toBeNull();

      await act(async () => tarjeta('Últimos movimientos').click());
      expect(enteras()).toBe(1);
      expect(screen.getByRole('dialog').querySelectorAll('.qz-detalle-fila')).toHaveLength(19);
      // From then on each read takes it again, once.
      await movimiento();
      expect(enteras()).toBe(2);
    });

    it('a later read puts its new movements before the last history at once, and a history overtaken is dropped', async () => {
      historial(DE_JUNIO);
      await mostrar();
      const pedidos = enEspera();
      await movimiento();
      await responder(pedidos[0], [mov('n1', 4200)]);
      await responder(pedidos[1], []);
      await responder(pedidos[2], []);
      await responder(pedidos[3], []);
      // The history is still on its way: nothing is busy, the new sale heads the feed.
      expect(document.querySelector('[aria-busy=true]')).toBeNull();
      expect(enElFeed()).toEqual(['$ 42,00', '$ 10,00', '$ 9,00', '$ 8,00', '$ 7,00', '$ 6,00', '$ 5,00', '$ 4,00']);

      // Another sale before that history is in: its answer, even an empty one, changes nothing.
      await movimiento();
      await responder(pedidos[4], []);
      expect(enElFeed()).toEqual(['$ 42,00', '$ 10,00', '$ 9,00', '$ 8,00', '$ 7,00', '$ 6,00', '$ 5,00', '$ 4,00']);
      await responder(pedidos[5], [mov('n2', 100), mov('n1', 4200)]);
      for (const i of [6, 7, 8]) await responder(pedidos[i], []);
      expect(enElFeed()).toEqual(['$ 1,00', '$ 42,00', '$ 10,00', '$ 9,00', '$ 8,00', '$ 7,00', '$ 6,00', '$ 5,00']);
      await responder(pedidos[9], [mov('n2', 100), mov('n1', 4200), ...DE_JUNIO]);
      expect(enElFeed()).toEqual(['$ 1,00', '$ 42,00', '$ 10,00', '$ 9,00', '$ 8,00', '$ 7,00', '$ 6,00', '$ 5,00']);
      expect(pedidos).toHaveLength(10);
    });

    it('a failed read stops there and puts back the last whole figures, nothing at first', async () => {
      const pedidos = enEspera();
      await mostrar();
      await responder(pedidos[0], [mov('a', 1000)]);
      expect(screen.getByTestId('total-mes').textContent).toBe('$ 10,00');
      await act(async () => pedidos[1]!.respuesta.rechazar(new Error('sesión ocupada')));
      expect(pedidos).toHaveLength(2);
      expect(screen.getByTestId('total-mes').textContent).toBe('$ 0,00');
      expect(document.querySelector('[aria-busy=true]')).toBeNull();
      expect(screen.queryByText('sesión ocupada')).toBeNull();
    });

    it('a later read keeps the figures shown until every list is in', async () => {
      historial([mov('a', 1000)]);
      await mostrar();
      const pedidos = enEspera();
      await movimiento();
      await responder(pedidos[0], [mov('q', 250, { medio: 'QR' }), mov('a', 1000)]);
      await responder(pedidos[1], []);
      await responder(pedidos[2], [conTasas]);
      // Until the last list is in nothing changes, and nothing is busy.
      expect(screen.getByTestId('total-mes').textContent).toBe('$ 10,00');
      expect(document.querySelector('[aria-busy=true]')).toBeNull();
      await responder(pedidos[3], []);
      expect(screen.getByTestId('total-mes').textContent).toBe('$ 12,50');
      expect(screen.getByText('Sin cobros electrónicos pendientes')).toBeTruthy();
    });

    it('an answer overtaken by a newer read is dropped', async () => {
      const pedidos = enEspera();
      await mostrar();
      await movimiento();
      // The second read's month answers first; the first read's answer comes late and asks for nothing more.
      await responder(pedidos[1], [mov('b', 300), mov('a', 1000)]);
      await responder(pedidos[0], [mov('a', 1000)]);
      expect(pedidos).toHaveLength(3);
      for (const i of [2, 3, 4, 5]) await responder(pedidos[i], []);
      expect(screen.getByTestId('total-mes').textContent).toBe('$ 13,00');
      expect(pedidos).toHaveLength(6);
    });
  });
});

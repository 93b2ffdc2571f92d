// The till through the window path of the bridge, against a scripted stand-in for the shell's script
// module: the exact commands and arguments the screen sends, and the faults it must not have.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, configure, fireEvent, render, screen, waitFor, within } from '@testing-library/react';

const nucleo = vi.hoisted(() => {
  // The bridge serves only a page of the program itself from the shell.
  Object.defineProperty(globalThis, 'location', { value: { protocol: 'velkora:' }, configurable: true });
  return {
    enVentana: () => true,
    invocar: (() => Promise.resolve(null)) as (cmd: string, args: Record<string, unknown>) => Promise<unknown>,
  };
});
vi.mock('../../puente/nucleo', () => nucleo);

import { ProveedorIdioma } from '../../i18n';
import type { CierreVenta, Descuento, EquipoLocal, EstadoQr, ProductoGuardado } from '../../puente';
import { EVENTO_COBRO_RESUELTO, EVENTO_MOVIMIENTO, EVENTO_TARJETA, avisar } from '../../componentes/lector';
import { diferido } from '../../componentes/diferido';
import { Facturador } from '.';

// A loaded machine may take its time; these tests wait for what happens, never for how long.
configure({ asyncUtilTimeout: 8000 });
vi.setConfig({ testTimeout: 30000 });

const CAFE: ProductoGuardado = {
  id: 'cafe',
  codigo: '2000000000015',
  nombre: 'Café en grano 340 g',
  categoria_id: '',
  precio_centavos: 18500,
  costo_centavos: 9200,
  iva_base10000: 2100,
  impuesto_ppm: 210000,
  otros_costos_base10000: 0,
  stock: 24,
  activo: true,
  orden: 1,
  momento: 1,
};
const AGUA: ProductoGuardado = {
  ...CAFE,
  id: 'agua',
  codigo: '2000000000022',
  nombre: 'Agua mineral 500 ml',
  categoria_id: 'bebidas',
  precio_centavos: 1800,
  costo_centavos: 1350,
  otros_costos_base10000: 250,
  stock: 60,
  orden: 2,
};
const TARJETAS = [
  { clave: 'debito_ok', etiqueta: 'Débito con fondos', marca: 'visa', tipo: 'debito', numero_visible: '4000 0566 5566 5556', ultimos_cuatro: '5556', rechazo: '' },
  { clave: 'credito_ok', etiqueta: 'Crédito', marca: 'visa', tipo: 'credito', numero_visible: '4242 4242 4242 4242', ultimos_cuatro: '4242', rechazo: '' },
];
const PROMO: Descuento = {
  id: 'promo',
  nombre: 'Promo',
  tipo: 'porcentaje',
  valor: 100000,
  codigo: 'PROMO',
  minimo_centavos: 0,
  activo: true,
  creado_por: '',
  momento: 1,
};
const EQUIPO = { nombre: 'Caja 1', rol: 'sin-definir', moneda: 'ARS', modo_impuesto: 'incluido' } as EquipoLocal;
const SIN_QR: EstadoQr = { esperando: false, monto_centavos: 0, ancho: 0, modulos: [] };

type Respuesta = (args: Record<string, unknown>) => unknown;
let respuestas: Record<string, Respuesta>;
let llamadas: { cmd: string; args: Record<string, unknown> }[];

function cierreDe(args: Record<string, unknown>): CierreVenta {
  const pedido = args.pedido as { renglones: { bruto: number }[]; medio: string };
  return {
    venta: {
      id: 'v1',
      movimiento_id: String(args.operacionId),
      operacion_id: String(args.operacionId),
      renglones: pedido.renglones as never,
      bruto: pedido.renglones.reduce((s, r) => s + r.bruto, 0),
      impuesto: 0,
      gravado: 0,
      costo_mercaderia: 0,
      otros_costos: 0,
      ganancia: 0,
      medio: pedido.medio,
      descuento_centavos: 0,
      descuento_nombre: '',
      moneda: 'ARS',
      usuario_nombre: 'Ana',
      terminal_nombre: 'Caja 1',
      momento: 1,
    },
    documento: {
      id: String(args.operacionId),
      tipo: 'comprobante_interno_no_fiscal',
      venta_id: 'v1',
      texto: '',
      texto_hash: '',
      creado_en: 1,
      estado_impresion: 'pendiente',
    },
    cobro: { proveedor: 'efectivo', marca: '', tipo: 'cash', ultimos_cuatro: '', autorizacion: '', presentacion: '' },
  };
}

beforeEach(() => {
  llamadas = [];
  respuestas = {
    leer_equipo: () => EQUIPO,
    listar_productos: () => [CAFE, AGUA],
    listar_categorias: () => [],
    estado_terminal: () => ({ configurado: 'simulador', simulado: true, tarjetas: TARJETAS }),
    listar_deducciones: () => [
      { id: 'd3', medio: 'Crédito', cuotas: 3, activa: true },
      { id: 'd6', medio: 'Crédito', cuotas: 6, activa: false },
      { id: 'dd', medio: 'Débito', cuotas: 0, activa: true },
    ],
    listar_descuentos: () => [PROMO],
    buscar_producto: (a) => [CAFE, AGUA].find((p) => p.codigo === a.codigo) ?? null,
    estado_qr: () => SIN_QR,
    acercar_tarjeta: () => null,
    retirar_tarjeta: () => null,
    registrar_venta: cierreDe,
    registrar_dialogo_impresion: () => ({}),
  };
  nucleo.invocar = async (cmd, args) => {
    llamadas.push({ cmd, args });
    const r = respuestas[cmd];
    if (!r) throw `Command ${cmd} not found`;
    return r(args);
  };
  vi.spyOn(window, 'print').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const ventas = () => llamadas.filter((l) => l.cmd === 'registrar_venta').map((l) => l.args);

function abrir() {
  const props = { onSalir: vi.fn(), onAnuncio: vi.fn(), onQuitarAnuncio: vi.fn(), onCobrando: vi.fn() };
  render(
    <ProveedorIdioma leerEquipo={() => Promise.reject(new Error('sin sesión'))} actualizarEquipo={async () => ({})}>
      <Facturador {...props} />
    </ProveedorIdioma>,
  );
  return props;
}

const campo = () => screen.getByLabelText('Código o nombre del producto') as HTMLInputElement;

async function escanear(codigo: string) {
  fireEvent.change(campo(), { target: { value: codigo } });
  fireEvent.submit(campo().closest('form')!);
}

async function listo() {
  await waitFor(() => expect(llamadas.some((l) => l.cmd === 'listar_deducciones')).toBe(true));
}

const lineas = () => screen.queryAllByRole('listitem').filter((li) => li.classList.contains('qz-renglon'));
const unidadesDe = (nombre: string) => screen.getByLabelText(`Unidades de ${nombre}`) as HTMLInputElement;

describe('the order the till sends', () => {
  it('a cash sale: the computed lines, the method, no discount, the amount received', async () => {
    const props = abrir();
    await listo();
    await escanear(CAFE.codigo);
    await screen.findByText(CAFE.nombre);
    fireEvent.change(screen.getByLabelText('Importe recibido'), { target: { value: '200' } });
    fireEvent.submit(screen.getByLabelText('Importe recibido').closest('form')!);
    await screen.findByText('Comprobante');

    expect(ventas()).toStrictEqual([
      {
        pedido: {
          renglones: [
            {
              producto_id: 'cafe',
              codigo: '2000000000015',
              nombre: 'Café en grano 340 g',
              categoria_id: '',
              unidades: 1,
              precio_unitario: 18500,
              costo_unitario: 9200,
              iva_base10000: 2100,
              impuesto_ppm: 210000,
              otros_costos_base10000: 0,
              bruto: 18500,
              impuesto: 3211,
              gravado: 15289,
              costo_mercaderia: 9200,
              otros_costos: 0,
              ganancia: 6089,
            },
          ],
          medio: 'Efectivo',
          descuento_centavos: 0,
          descuento_nombre: '',
          cuotas: 0,
        },
        operacionId: expect.stringMatching(/^[0-9a-f]{32}$/),
        importeRecibidoCentavos: 20000,
      },
    ]);
    expect(props.onCobrando.mock.calls).toEqual([[true], [false]]);
  });

  it('a card sale: two units, a 10 % coupon, credit in three instalments, no amount received', async () => {
    const eventos: string[] = [];
    const oir = (e: Event) => eventos.push(e.type);
    window.addEventListener(EVENTO_COBRO_RESUELTO, oir);
    window.addEventListener(EVENTO_MOVIMIENTO, oir);
    abrir();
    await listo();
    await escanear(AGUA.codigo);
    await screen.findByText(AGUA.nombre);
    await escanear(AGUA.codigo);
    await waitFor(() => expect(unidadesDe(AGUA.nombre).value).toBe('2'));
    fireEvent.click(await screen.findByRole('button', { name: /^Promo/ }));
    fireEvent.keyDown(window, { key: 'F3' });
    fireEvent.click(await screen.findByRole('button', { name: /4242 4242 4242 4242/ }));
    const cuotas = await screen.findByLabelText('Cuotas');
    expect([...(cuotas as HTMLSelectElement).options].map((o) => o.value)).toEqual(['0', '3']);
    fireEvent.change(cuotas, { target: { value: '3' } });
    fireEvent.click(screen.getByRole('button', { name: 'Cobrar' }));
    await screen.findByText('Comprobante');

    expect(llamadas.find((l) => l.cmd === 'acercar_tarjeta')?.args).toStrictEqual({ clave: 'credito_ok' });
    expect(ventas()).toStrictEqual([
      {
        pedido: {
          renglones: [
            {
              producto_id: 'agua',
              codigo: '2000000000022',
              nombre: 'Agua mineral 500 ml',
              categoria_id: 'bebidas',
              unidades: 2,
              precio_unitario: 1800,
              costo_unitario: 1350,
              iva_base10000: 2100,
              impuesto_ppm: 210000,
              otros_costos_base10000: 250,
              bruto: 3600,
              impuesto: 625,
              gravado: 2975,
              costo_mercaderia: 2700,
              otros_costos: 90,
              ganancia: 185,
            },
          ],
          medio: 'Crédito',
          descuento_centavos: 360,
          descuento_nombre: 'Promo',
          cuotas: 3,
        },
        operacionId: expect.stringMatching(/^[0-9a-f]{32}$/),
        importeRecibidoCentavos: null,
      },
    ]);
    expect(eventos).toEqual([EVENTO_COBRO_RESUELTO, EVENTO_MOVIMIENTO]);
    window.removeEventListener(EVENTO_COBRO_RESUELTO, oir);
    window.removeEventListener(EVENTO_MOVIMIENTO, oir);
  });
});

describe('a retry after a failure', () => {
  it.each([
    ['a reader that did not answer (it may have charged) keeps the identifier', 'el lector no respondió a tiempo', true],
    ['a busy reader keeps the identifier', 'el simulador está ocupado', true],
    ['a refusal for lack of funds starts a new attempt', 'la tarjeta no tiene fondos suficientes', false],
    ['a refusal of the issuer starts a new attempt', 'el emisor rechazó la operación: tarjeta vencida', false],
  ])('%s', async (_caso, motivo, mismo) => {
    let intentos = 0;
    respuestas.registrar_venta = (a) => {
      if (intentos++ === 0) throw motivo;
      return cierreDe(a);
    };
    const resueltos: unknown[] = [];
    const oir = (e: Event) => resueltos.push((e as CustomEvent).detail);
    window.addEventListener(EVENTO_COBRO_RESUELTO, oir);
    abrir();
    await listo();
    await escanear(CAFE.codigo);
    await screen.findByText(CAFE.nombre);

    // The customer presents the card; after the failure, presents it again.
    act(() => avisar(EVENTO_TARJETA, TARJETAS[0]));
    await waitFor(() => expect(ventas()).toHaveLength(1));
    await waitFor(() => expect(resueltos).toEqual([{ aprobado: false, motivo }]));
    act(() => avisar(EVENTO_TARJETA, TARJETAS[0]));
    await screen.findByText('Comprobante');

    const [primera, segunda] = ventas();
    expect(segunda!.pedido).toStrictEqual(primera!.pedido);
    expect(segunda!.operacionId === primera!.operacionId).toBe(mismo);
    window.removeEventListener(EVENTO_COBRO_RESUELTO, oir);
  });

  it('changing the units in between starts a new attempt even after a doubtful failure', async () => {
    let intentos = 0;
    respuestas.registrar_venta = (a) => {
      if (intentos++ === 0) throw 'el lector no respondió a tiempo';
      return cierreDe(a);
    };
    abrir();
    await listo();
    await escanear(CAFE.codigo);
    await screen.findByText(CAFE.nombre);
    act(() => avisar(EVENTO_TARJETA, TARJETAS[0]));
    await waitFor(() => expect(ventas()).toHaveLength(1));
    fireEvent.click(screen.getByRole('button', { name: `Una unidad más de ${CAFE.nombre}` }));
    act(() => avisar(EVENTO_TARJETA, TARJETAS[0]));
    await screen.findByText('Comprobante');
    const [primera, segunda] = ventas();
    expect(segunda!.operacionId).not.toBe(primera!.operacionId);
  });
});

describe('a method is offered only with a terminal that can charge it', () => {
  it.each([
    ['QR on a card reader', 'simulador', 'F4', false],
    ['debit with the QR provider', 'mercadopago_qr', 'F2', false],
    ['credit with no terminal', 'ninguno', 'F3', false],
    ['QR with the QR provider', 'mercadopago_qr', 'F4', true],
    ['credit on the card provider’s reader, which is not simulated', 'stripe', 'F3', true],
  ])('%s', async (_caso, configurado, tecla, ofrecido) => {
    respuestas.estado_terminal = () => ({ configurado, simulado: false, tarjetas: [] });
    respuestas.registrar_venta = () => new Promise(() => {});
    const props = abrir();
    await listo();
    await escanear(CAFE.codigo);
    await screen.findByText(CAFE.nombre);
    fireEvent.keyDown(window, { key: tecla });
    fireEvent.click(screen.getByRole('button', { name: 'Cobrar' }));
    if (ofrecido) {
      await waitFor(() => expect(ventas()).toHaveLength(1));
      expect(screen.queryByText('Este equipo no tiene terminal de pago')).toBeNull();
    } else {
      screen.getByText('Este equipo no tiene terminal de pago');
      expect(props.onAnuncio).toHaveBeenCalledWith(
        expect.objectContaining({ tono: 'warn', titulo: 'Este equipo no tiene terminal de pago' }),
      );
      expect(ventas()).toHaveLength(0);
    }
  });
});

describe('the QR code', () => {
  const modulos = Array.from({ length: 441 }, (_, i) => i % 3 === 0);

  it.each([
    ['is drawn while the charge of that amount runs, and gone once it ends', 18500, true],
    ['of another amount (an order left over) is never drawn', 999, false],
  ])('%s', async (_caso, monto, dibujado) => {
    respuestas.estado_terminal = () => ({ configurado: 'mercadopago_qr', simulado: false, tarjetas: [] });
    respuestas.estado_qr = () => ({ esperando: true, monto_centavos: monto, ancho: 21, modulos });
    const venta = diferido();
    respuestas.registrar_venta = () => venta.promesa;
    abrir();
    await listo();
    await escanear(CAFE.codigo);
    await screen.findByText(CAFE.nombre);
    fireEvent.keyDown(window, { key: 'F4' });
    await waitFor(() => expect(llamadas.filter((l) => l.cmd === 'estado_qr').length).toBeGreaterThan(0));
    await act(async () => {});
    expect(screen.queryByRole('img', { name: 'QR' })).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: 'Cobrar' }));
    if (dibujado) await screen.findByRole('img', { name: 'QR' });
    else {
      await waitFor(() => expect(llamadas.filter((l) => l.cmd === 'estado_qr').length).toBeGreaterThan(1));
      await act(async () => {});
      expect(screen.queryByRole('img', { name: 'QR' })).toBeNull();
    }
    await act(async () => venta.rechazar('el cliente no pagó'));
    await screen.findByText('Cobrar');
    expect(screen.queryByRole('img', { name: 'QR' })).toBeNull();
  });
});

describe('the search field', () => {
  it('a second scan typed while the first is looked up keeps every character', async () => {
    const primera = diferido();
    respuestas.buscar_producto = (a) => (a.codigo === CAFE.codigo ? primera.promesa : AGUA);
    abrir();
    await listo();
    await escanear(CAFE.codigo);
    expect(campo().value).toBe('');
    fireEvent.change(campo(), { target: { value: '200000000002' } });
    await act(async () => primera.resolver(CAFE));
    await screen.findByText(CAFE.nombre);
    expect(campo().value).toBe('200000000002');
    fireEvent.change(campo(), { target: { value: AGUA.codigo } });
    fireEvent.submit(campo().closest('form')!);
    await screen.findByText(AGUA.nombre);
    expect(lineas()).toHaveLength(2);
  });
});

describe('editing a line’s units', () => {
  it('keeps the focus and the line while typing; an empty field takes the line out when editing ends', async () => {
    abrir();
    await listo();
    await escanear(CAFE.codigo);
    await screen.findByText(CAFE.nombre);
    // The scan hands the focus back to its field once the line is drawn; the editing starts after.
    await waitFor(() => expect(document.activeElement).toBe(campo()));
    const unidades = unidadesDe(CAFE.nombre);
    act(() => unidades.focus());
    fireEvent.change(unidades, { target: { value: '' } });
    expect(lineas()).toHaveLength(1);
    fireEvent.change(unidades, { target: { value: '12' } });
    await act(async () => {});
    expect(document.activeElement).toBe(unidades);
    expect(unidades.value).toBe('12');
    expect(screen.getByTestId('a-cobrar').textContent).toBe('$ 2.220,00');
    fireEvent.change(unidades, { target: { value: '' } });
    fireEvent.blur(unidades);
    await waitFor(() => expect(lineas()).toHaveLength(0));
  });
});

describe('Escape', () => {
  it('with the category panel open closes the panel and does nothing else', async () => {
    respuestas.listar_categorias = () => [{ id: 'bebidas', nombre: 'Bebidas', activa: true, momento: 1 }];
    const props = abrir();
    await listo();
    fireEvent.click(await screen.findByRole('button', { name: /Bebidas/ }));
    const panel = await screen.findByRole('dialog', { name: 'Bebidas' });
    within(panel).getByText(AGUA.nombre);
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(props.onSalir).not.toHaveBeenCalled();
  });

  it('during a charge does nothing', async () => {
    const venta = diferido();
    respuestas.registrar_venta = () => venta.promesa;
    const props = abrir();
    await listo();
    await escanear(CAFE.codigo);
    await screen.findByText(CAFE.nombre);
    fireEvent.click(screen.getByRole('button', { name: 'Importe exacto' }));
    fireEvent.click(screen.getByRole('button', { name: 'Cobrar' }));
    await screen.findByText('Verificando cobro…');
    fireEvent.keyDown(window, { key: 'Escape' });
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(lineas()).toHaveLength(1);
    expect(props.onSalir).not.toHaveBeenCalled();
    await act(async () => venta.rechazar('hay otra operación de escritura en curso'));
    expect(lineas()).toHaveLength(1);
  });
});

describe('the sale’s toast', () => {
  it.each([
    ['the receipt’s button', () => fireEvent.click(screen.getByRole('button', { name: 'Nueva venta' }))],
    ['Escape', () => fireEvent.keyDown(window, { key: 'Escape' })],
  ])('stays over the receipt and goes when the next sale starts with %s', async (_caso, siguiente) => {
    const props = abrir();
    await listo();
    await escanear(CAFE.codigo);
    await screen.findByText(CAFE.nombre);
    fireEvent.click(screen.getByRole('button', { name: 'Importe exacto' }));
    fireEvent.click(screen.getByRole('button', { name: 'Cobrar' }));
    await screen.findByText('Comprobante');
    expect(props.onAnuncio).toHaveBeenCalledWith(expect.objectContaining({ tono: 'ok', titulo: 'Venta cobrada' }));
    expect(props.onQuitarAnuncio).not.toHaveBeenCalled();

    siguiente();
    await screen.findByLabelText('Código o nombre del producto');
    expect(props.onQuitarAnuncio).toHaveBeenCalledTimes(1);
  });
});

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import type { EntornoLocal, MovimientoGuardado, Vinculo } from '../../puente';

const puente = vi.hoisted(() => ({
  listarMovimientos: vi.fn(),
  listarVinculos: vi.fn(),
  leerEstadoCentral: vi.fn(),
  leerEquipo: vi.fn(),
  aprobarVinculo: vi.fn(),
  rechazarVinculo: vi.fn(),
}));
vi.mock('../../puente', () => puente);

import { ProveedorIdioma } from '../../i18n';
import { Conexiones } from '.';
import { abreviado, agrupadoDeACuatro } from './identificador';

const PROPIO = 'c'.repeat(64);
const CAJA_2 = '0123456789abcdef'.repeat(4);
// Shares its first and last eight characters with CAJA_2.
const GEMELA = `01234567${'0'.repeat(48)}89abcdef`;

describe('identifiers', () => {
  it.each([
    [CAJA_2, '01234567…89abcdef'],
    ['x'.repeat(21), 'xxxxxxxx…xxxxxxxx'],
    ['y'.repeat(20), 'y'.repeat(20)],
    ['', ''],
  ])('%s is shortened to %s', (id, corto) => {
    expect(abreviado(id)).toBe(corto);
  });

  it('groups the whole identifier by four, so two tills with the same ends still differ', () => {
    expect(agrupadoDeACuatro(CAJA_2)).toBe('0123 4567 89ab cdef '.repeat(4).trim());
    expect(agrupadoDeACuatro('abcdef')).toBe('abcd ef');
    expect(abreviado(GEMELA)).toBe(abreviado(CAJA_2));
    expect(agrupadoDeACuatro(GEMELA)).not.toBe(agrupadoDeACuatro(CAJA_2));
  });
});

function mov(id: string, terminal_id: string, ocurrido_en = Date.now()): MovimientoGuardado {
  return { id, monto_centavos: 100, medio: 'Efectivo', origen: 'caja', ocurrido_en, registrado_en: ocurrido_en, terminal_id, terminal_nombre: '', moneda: '' };
}

function vinculo(terminal_id: string, estado: Vinculo['estado'], nombre = '', visto_en = 0): Vinculo {
  return { terminal_id, nombre, estado, motivo: '', momento: Date.now(), visto_en };
}

const CENTRAL = { escuchando: false, puerto: 7317, huella: '', direccion: '192.168.0.20', aprobadas: 1, pendientes: 1 };
const ENTORNO: EntornoLocal = { sistema: 'linux', version: '1.2.0', rutaDatos: '/datos/velkora', persistente: true, terminalId: PROPIO };

async function mostrar(entorno: EntornoLocal | null = ENTORNO) {
  const onAnuncio = vi.fn();
  render(
    <ProveedorIdioma leerEquipo={() => Promise.reject(new Error('sin sesión'))} actualizarEquipo={async () => ({})}>
      <Conexiones entorno={entorno} onAnuncio={onAnuncio} />
    </ProveedorIdioma>,
  );
  await act(async () => {});
  return onAnuncio;
}

beforeEach(() => {
  for (const f of Object.values(puente)) f.mockReset();
  puente.listarMovimientos.mockResolvedValue([mov('viejo', ''), mov('propio', PROPIO), mov('m2', CAJA_2), mov('m3', CAJA_2)]);
  puente.listarVinculos.mockResolvedValue([vinculo(CAJA_2, 'aprobado', 'Caja 2'), vinculo(GEMELA, 'pendiente', 'Depósito')]);
  puente.leerEstadoCentral.mockResolvedValue(CENTRAL);
  puente.leerEquipo.mockResolvedValue({ rol: 'central' });
});
afterEach(cleanup);

const fila = (nombre: string) => screen.getByText(nombre, { selector: '.qz-connection-row__name' }).closest('.qz-connection-row') as HTMLElement;

describe('connections', () => {
  it('counts movements without a station as this machine’s own, and each linked till’s apart', async () => {
    await mostrar();
    expect(within(fila('Caja de este equipo')).getByText(/^Registro local cifrado · 2 movimientos · último: /)).toBeTruthy();
    expect(within(fila('Caja 2')).getByText('01234567…89abcdef · 2 movimientos · última sincronización: nunca')).toBeTruthy();
  });

  it('the pending card shows the whole identifier, never the short form another till can share', async () => {
    await mostrar();
    const id = screen.getByTestId('identificador-pendiente');
    expect(id.textContent).toBe(agrupadoDeACuatro(GEMELA));
    expect(id.textContent!.replaceAll(' ', '')).toBe(GEMELA);
    expect(screen.getByText('1 sin responder')).toBeTruthy();
  });

  it.each([
    { boton: 'Aprobar', llamada: 'aprobarVinculo', args: [GEMELA], anuncio: { titulo: 'Depósito quedó vinculada', tono: 'ok' } },
    { boton: 'Rechazar', llamada: 'rechazarVinculo', args: [GEMELA, 'rechazada desde la central'], anuncio: { titulo: 'Vínculo rechazado', tono: 'warn' } },
  ] as const)('$boton resolves the link, reads everything again and says so', async ({ boton, llamada, args, anuncio }) => {
    puente[llamada].mockResolvedValue(vinculo(GEMELA, 'aprobado'));
    const onAnuncio = await mostrar();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: boton })));
    expect(puente[llamada]).toHaveBeenCalledWith(...args);
    expect(puente.listarVinculos).toHaveBeenCalledTimes(2);
    expect(onAnuncio).toHaveBeenCalledWith(expect.objectContaining(anuncio));
  });

  it('unlinking an approved till sends the same reason as rejecting', async () => {
    puente.rechazarVinculo.mockResolvedValue(vinculo(CAJA_2, 'rechazado'));
    await mostrar();
    await act(async () => fireEvent.click(within(fila('Caja 2')).getByRole('button', { name: 'Desvincular' })));
    expect(puente.rechazarVinculo).toHaveBeenCalledWith(CAJA_2, 'rechazada desde la central');
  });

  it('a refused approval shows the backend’s text and changes nothing', async () => {
    puente.aprobarVinculo.mockRejectedValue(new Error('hace falta ser gerente para esto'));
    const onAnuncio = await mostrar();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Aprobar' })));
    expect(onAnuncio).toHaveBeenCalledWith({ titulo: 'No se pudo resolver el vínculo', texto: 'hace falta ser gerente para esto', tono: 'bad' });
    expect(puente.listarVinculos).toHaveBeenCalledTimes(1);
    expect(screen.getByTestId('identificador-pendiente')).toBeTruthy();
  });

  it('the central card gives the address to type on the other tills and warns while stopped', async () => {
    await mostrar();
    expect(screen.getByText('192.168.0.20:7317')).toBeTruthy();
    expect(screen.getByText(/^Está detenida: ninguna caja puede sincronizar/)).toBeTruthy();
  });

  it.each(['terminal', 'sin-definir'])('on a station whose role is %s neither the pending nor the central card shows', async (rol) => {
    puente.leerEquipo.mockResolvedValue({ rol });
    puente.listarVinculos.mockResolvedValue([vinculo(GEMELA, 'pendiente', 'Depósito')]);
    await mostrar();
    expect(screen.queryByText('Cajas esperando aprobación')).toBeNull();
    expect(screen.queryByText('Caja central')).toBeNull();
    expect(screen.getByText('Todavía no hay otras cajas vinculadas')).toBeTruthy();
  });

  it('a read that fails half-way keeps what it had read before', async () => {
    puente.leerEstadoCentral.mockRejectedValue(new Error('sesión ocupada'));
    await mostrar();
    expect(fila('Caja 2')).toBeTruthy();
    // The role was never read: no central card.
    expect(screen.queryByText('Caja central')).toBeNull();
  });

  it.each([
    { entorno: ENTORNO, estado: 'Activa', texto: '/datos/velkora', tono: 'ok' },
    { entorno: null, estado: 'Solo en memoria', texto: 'Fuera de la ventana de escritorio no hay archivo: los datos viven en memoria.', tono: 'warn' },
  ])('this machine’s row reads $estado and shows where the record lives', async ({ entorno, estado, texto, tono }) => {
    const onAnuncio = await mostrar(entorno);
    expect(within(fila('Caja de este equipo')).getByText(estado)).toBeTruthy();
    fireEvent.click(within(fila('Caja de este equipo')).getByRole('button', { name: 'Ver ubicación' }));
    expect(onAnuncio).toHaveBeenCalledWith({ titulo: 'Registro local', texto, tono });
  });
});

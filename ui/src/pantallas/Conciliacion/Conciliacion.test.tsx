import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import type { EquipoLocal, MovimientoGuardado } from '../../puente';

const puente = vi.hoisted(() => ({
  listarMovimientos: vi.fn(),
  leerEquipo: vi.fn(),
  pendientesDeEnvio: vi.fn(),
  sincronizarConCentral: vi.fn(),
}));
vi.mock('../../puente', () => puente);

import { ProveedorIdioma } from '../../i18n';
import { Conciliacion } from '.';
import { agruparPorCaja } from './porCaja';

const A = 'a'.repeat(64);
const B = 'b'.repeat(64);

function mov(terminal_id: string, monto: number, ocurrido_en: number, terminal_nombre = ''): MovimientoGuardado {
  return { id: `${terminal_id.slice(0, 2)}${ocurrido_en}`, monto_centavos: monto, medio: 'Efectivo', origen: 'caja', ocurrido_en, registrado_en: ocurrido_en, terminal_id, terminal_nombre, moneda: '' };
}

const deLaCaja = (n: number) => `${n} movimientos de la caja`;

describe('grouping by till', () => {
  // The list as the backend gives it: the last stored first.
  const LIBRO = [
    mov(B, 300, 50, 'Caja B nueva'),
    mov('', 1000, 40),
    mov(A, 500, 30, 'Caja A'),
    mov(B, 200, 20, 'Caja B'),
    mov(A, 0, 60),
    mov('', 250, 10, 'Mostrador viejo'),
  ];

  it('adds each till’s cents and operations, keeps its latest time and the name of its first stored movement', () => {
    const r = agruparPorCaja(LIBRO, 'Mostrador', deLaCaja);
    expect(r.grupos.map(({ terminalId, nombre, operaciones, total, ultimo, propia }) => [terminalId.slice(0, 4), nombre, operaciones, total, ultimo, propia])).toEqual([
      ['esta', 'Mostrador viejo', 2, 1250n, 40, true],
      ['bbbb', 'Caja B', 2, 500n, 50, false],
      ['aaaa', 'Mostrador', 2, 500n, 60, false],
    ]);
    expect(r.total).toBe(2250n);
    expect(r.reportan).toBe(2);
  });

  it.each([
    { nombre: 'equal totals keep the order their groups first appeared', libro: [mov(A, 100, 2), mov(B, 100, 1)], orden: ['aaaa', 'bbbb'] },
    { nombre: 'a higher total goes first whatever its order', libro: [mov(A, 100, 2), mov(B, 101, 1)], orden: ['bbbb', 'aaaa'] },
  ])('$nombre', ({ libro, orden }) => {
    expect(agruparPorCaja(libro, '', deLaCaja).grupos.map((g) => g.terminalId.slice(0, 4))).toEqual(orden);
  });

  it('a till whose first stored movement has no name, on a station without one, is named by its count', () => {
    const r = agruparPorCaja([mov(A, 1, 3, 'Nombre posterior'), mov(A, 1, 2, 'Otro'), mov(A, 1, 1)], '', deLaCaja);
    expect(r.grupos[0]!.nombre).toBe('3 movimientos de la caja');
  });

  it('movements this station stored under its own identifier are an ordinary group', () => {
    const r = agruparPorCaja([mov(A, 1, 1, 'Mostrador')], 'Mostrador', deLaCaja);
    expect(r.grupos[0]!.propia).toBe(false);
    expect(r.reportan).toBe(1);
  });
});

const EQUIPO = { nombre: 'Mostrador', rol: 'central' } as EquipoLocal;

async function mostrar() {
  const onAnuncio = vi.fn();
  render(
    <ProveedorIdioma leerEquipo={() => Promise.reject(new Error('sin sesión'))} actualizarEquipo={async () => ({})}>
      <Conciliacion onAnuncio={onAnuncio} />
    </ProveedorIdioma>,
  );
  await act(async () => {});
  return onAnuncio;
}

beforeEach(() => {
  for (const f of Object.values(puente)) f.mockReset();
  puente.listarMovimientos.mockResolvedValue([]);
  puente.leerEquipo.mockResolvedValue(EQUIPO);
  puente.pendientesDeEnvio.mockResolvedValue(0);
});
afterEach(cleanup);

describe('central view', () => {
  it('with no movements: both cards at zero and the empty state', async () => {
    await mostrar();
    expect(screen.getByText('Lo que el sistema no resuelve solo.')).toBeTruthy();
    expect(screen.getByText('Total del local').nextElementSibling!.textContent).toBe('$ 0,00');
    expect(screen.getByText('Cajas que reportan').nextElementSibling!.textContent).toBe('0');
    expect(screen.getByText('Todavía no hay nada que conciliar')).toBeTruthy();
  });

  it('one row per till, this machine marked, amounts in the station’s currency', async () => {
    puente.listarMovimientos.mockResolvedValue([mov(B, 4500, 20, 'Caja 2'), { ...mov('', 125050, 10), moneda: 'USD' }]);
    await mostrar();
    const filas = screen.getAllByRole('row').slice(1);
    expect(filas.map((f) => [...f.querySelectorAll('td')].slice(0, 3).map((c) => c.textContent))).toEqual([
      ['Mostrador · esta máquina', '1', '$ 1.250,50'],
      ['Caja 2', '1', '$ 45,00'],
    ]);
    expect(screen.getByText('Total del local').nextElementSibling!.textContent).toBe('$ 1.295,50');
    expect(screen.getByText('Cajas que reportan').nextElementSibling!.textContent).toBe('1');
  });
});

describe('linked till view', () => {
  beforeEach(() => {
    puente.leerEquipo.mockResolvedValue({ ...EQUIPO, rol: 'terminal' });
  });

  const boton = () => screen.getByRole('button', { name: /Enviar ahora|Enviando/ }) as HTMLButtonElement;

  it.each([
    {
      nombre: 'some refused',
      envio: { enviados: 6, aceptados: 3, duplicados: 2, rechazados: 1, pendientes: 1 },
      anuncio: { titulo: '5 cobros en la central', texto: 'La central rechazó 1. Quedan pendientes para revisar.', tono: 'warn' },
    },
    {
      nombre: 'nothing pending',
      envio: { enviados: 0, aceptados: 0, duplicados: 0, rechazados: 0, pendientes: 0 },
      anuncio: { titulo: '0 cobros en la central', texto: '', tono: 'ok' },
    },
  ])('a send with $nombre says so and reads the pending number again', async ({ envio, anuncio }) => {
    puente.pendientesDeEnvio.mockResolvedValueOnce(6).mockResolvedValue(envio.pendientes);
    puente.sincronizarConCentral.mockResolvedValue(envio);
    const onAnuncio = await mostrar();
    expect(screen.getByText('Lo que esta caja le mandó a la central.')).toBeTruthy();
    expect(screen.getByText('Faltan 6 cobros por llegar a la central')).toBeTruthy();
    await act(async () => fireEvent.click(boton()));
    expect(onAnuncio).toHaveBeenCalledWith(anuncio);
    expect(screen.getByText('Cobros que no llegaron').nextElementSibling!.textContent).toBe(String(envio.pendientes));
  });

  it('runs one send at a time, and a failure shows its text and leaves the pending number', async () => {
    puente.pendientesDeEnvio.mockResolvedValue(4);
    let fallar!: (e: Error) => void;
    puente.sincronizarConCentral.mockImplementation(() => new Promise((_, r) => (fallar = r)));
    const onAnuncio = await mostrar();
    await act(async () => {
      fireEvent.click(boton());
      fireEvent.click(boton());
    });
    expect(boton().textContent).toBe('Enviando');
    expect(boton().disabled).toBe(true);
    expect(puente.sincronizarConCentral).toHaveBeenCalledTimes(1);
    await act(async () => fallar(new Error('la central no responde')));
    expect(onAnuncio).toHaveBeenCalledWith({ titulo: 'No se pudo enviar', texto: 'la central no responde', tono: 'bad' });
    expect(boton().disabled).toBe(false);
    expect(screen.getByText('Cobros que no llegaron').nextElementSibling!.textContent).toBe('4');
    expect(puente.pendientesDeEnvio).toHaveBeenCalledTimes(1);
  });

  it('the charged total adds every movement of this till', async () => {
    puente.listarMovimientos.mockResolvedValue([mov('', 1000, 2), mov(A, 250, 1)]);
    await mostrar();
    expect(within(screen.getByText('Cobrado en esta caja').parentElement!).getByText('$ 12,50')).toBeTruthy();
  });
});

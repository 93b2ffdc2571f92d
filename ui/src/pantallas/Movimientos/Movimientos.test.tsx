import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import type { MovimientoGuardado } from '../../puente';

const puente = vi.hoisted(() => ({ listarMovimientos: vi.fn() }));
vi.mock('../../puente', () => puente);

import { ProveedorIdioma } from '../../i18n';
import { EVENTO_MOVIMIENTO } from '../../componentes/useAlMovimiento';
import { Movimientos } from '.';
import { filtrar, mediosDe } from './filtros';

function mov(id: string, medio: string, origen: string, monto = 100, moneda = ''): MovimientoGuardado {
  return { id, monto_centavos: monto, medio, origen, ocurrido_en: 0, registrado_en: 0, terminal_id: '', terminal_nombre: '', moneda };
}

const LIBRO = [
  mov('9f2c41d07a3be8561c0d2e4f6a8b0c1d', 'Efectivo', 'caja'),
  mov('1a2b3c4d5e6f7a8b9c0d1e2f3a4b5c6d', 'Débito', 'caja'),
  mov('77aa00bb11cc22dd33ee44ff55aa66bb', 'QR', 'mostrador'),
  mov('0000111122223333444455556666cafe', 'Efectivo', 'ajuste manual'),
];

describe('filters', () => {
  it.each([
    { busqueda: 'EFECTIVO', medio: '', ids: ['9f2c', '0000'] },
    { busqueda: '   ', medio: '', ids: ['9f2c', '1a2b', '77aa', '0000'] },
    // Beyond the twelve characters the table shows.
    { busqueda: '6666cafe', medio: '', ids: ['0000'] },
    { busqueda: ' Mostrador ', medio: '', ids: ['77aa'] },
    { busqueda: 'caja', medio: 'Efectivo', ids: ['9f2c'] },
    { busqueda: '', medio: 'efectivo', ids: [] },
    { busqueda: 'deb', medio: '', ids: [] },
  ])('"$busqueda" with method "$medio"', ({ busqueda, medio, ids }) => {
    expect(filtrar(LIBRO, busqueda, medio).map((m) => m.id.slice(0, 4))).toEqual(ids);
  });

  it('offers each method once, in code-unit order', () => {
    expect(mediosDe([...LIBRO, mov('x', 'Crédito', 'caja'), mov('y', 'Efectivo', '')])).toEqual(['Crédito', 'Débito', 'Efectivo', 'QR']);
  });
});

async function mostrar() {
  render(
    <ProveedorIdioma leerEquipo={() => Promise.reject(new Error('sin sesión'))} actualizarEquipo={async () => ({})}>
      <Movimientos onIr={() => {}} />
    </ProveedorIdioma>,
  );
  await act(async () => {});
}

const resultado = () => screen.getByTestId('resultado').textContent;
const limpiar = () => screen.getByRole('button', { name: 'Limpiar' }) as HTMLButtonElement;

beforeEach(() => {
  puente.listarMovimientos.mockReset();
});
afterEach(cleanup);

describe('ledger', () => {
  it('counts and totals what is shown; one movement is singular, none plural', async () => {
    puente.listarMovimientos.mockResolvedValue([mov('a1', 'Efectivo', 'caja', 1050, 'ARS'), mov('b2', 'QR', 'caja', 250, 'USD')]);
    await mostrar();
    expect(resultado()).toBe('2 movimientos · $ 13,00');
    expect(screen.getByText('US$ 2,50')).toBeTruthy();
    expect(screen.getByText('2 de 2 registros guardados en este equipo')).toBeTruthy();
    expect(limpiar().disabled).toBe(true);

    fireEvent.change(screen.getByLabelText('Medio'), { target: { value: 'QR' } });
    expect(resultado()).toBe('1 movimiento · $ 2,50');
    expect(limpiar().disabled).toBe(false);

    fireEvent.change(screen.getByLabelText('Buscar'), { target: { value: 'zzz' } });
    expect(resultado()).toBe('0 movimientos · $ 0,00');
    expect(screen.getByText('Todavía no hay movimientos')).toBeTruthy();

    fireEvent.click(limpiar());
    expect(resultado()).toBe('2 movimientos · $ 13,00');
  });

  it('keeps the chosen method across a reload, even when no movement has it any more', async () => {
    puente.listarMovimientos.mockResolvedValueOnce([mov('a1', 'Efectivo', 'caja'), mov('b2', 'QR', 'caja')]);
    await mostrar();
    fireEvent.change(screen.getByLabelText('Medio'), { target: { value: 'QR' } });
    puente.listarMovimientos.mockResolvedValueOnce([mov('c3', 'QR', 'caja'), mov('a1', 'Efectivo', 'caja'), mov('b2', 'QR', 'caja')]);
    await act(async () => void window.dispatchEvent(new Event(EVENTO_MOVIMIENTO)));
    expect(resultado()).toMatch(/^2 movimientos/);

    puente.listarMovimientos.mockResolvedValueOnce([mov('a1', 'Efectivo', 'caja')]);
    await act(async () => void window.dispatchEvent(new Event(EVENTO_MOVIMIENTO)));
    expect(resultado()).toMatch(/^0 movimientos/);
    expect((screen.getByLabelText('Medio') as HTMLSelectElement).value).toBe('QR');
    expect(screen.getByText('Todavía no hay movimientos')).toBeTruthy();
  });

  it.each([
    { fallo: new Error('sesión ocupada'), texto: 'sesión ocupada' },
    { fallo: new Error(''), texto: 'No se pudo leer el registro local.' },
  ])('a failed read shows "$texto" above the filters, keeps the list, and the next read clears it', async ({ fallo, texto }) => {
    puente.listarMovimientos.mockResolvedValueOnce([mov('a1', 'Efectivo', 'caja')]).mockRejectedValueOnce(fallo);
    await mostrar();
    await act(async () => void window.dispatchEvent(new Event(EVENTO_MOVIMIENTO)));
    expect(screen.getByText(texto)).toBeTruthy();
    expect(resultado()).toMatch(/^1 movimiento /);

    puente.listarMovimientos.mockResolvedValueOnce([]);
    await act(async () => void window.dispatchEvent(new Event(EVENTO_MOVIMIENTO)));
    expect(screen.queryByText(texto)).toBeNull();
  });

  it('shows the reading note until the first read ends, then the empty state under a failure', async () => {
    let fallar!: (e: Error) => void;
    puente.listarMovimientos.mockImplementation(() => new Promise((_, r) => (fallar = r)));
    await mostrar();
    expect(screen.getByText('Leyendo el registro local.')).toBeTruthy();
    await act(async () => fallar(new Error('no hay sesión abierta en este equipo')));
    expect(screen.queryByText('Leyendo el registro local.')).toBeNull();
    expect(screen.getByText('no hay sesión abierta en este equipo')).toBeTruthy();
    expect(screen.getByText('Todavía no hay movimientos')).toBeTruthy();
  });

  it('rows of two tills that share a movement identifier stay apart through filtering', async () => {
    const a = { ...mov('0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f', 'Efectivo', 'caja', 100), terminal_id: 'a'.repeat(64) };
    const b = { ...mov('0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f', 'QR', 'mostrador', 200), terminal_id: 'b'.repeat(64) };
    puente.listarMovimientos.mockResolvedValue([a, b]);
    const avisos = vi.spyOn(console, 'error').mockImplementation(() => {});
    await mostrar();
    const importes = () => [...document.querySelectorAll('tbody tr')].map((tr) => tr.querySelectorAll('td')[3]!.textContent);
    expect(importes()).toEqual(['$ 1,00', '$ 2,00']);
    fireEvent.change(screen.getByLabelText('Medio'), { target: { value: 'QR' } });
    expect(importes()).toEqual(['$ 2,00']);
    fireEvent.change(screen.getByLabelText('Medio'), { target: { value: '' } });
    expect(importes()).toEqual(['$ 1,00', '$ 2,00']);
    // React reports rows it cannot tell apart (and may then drop or repeat one on the next change).
    expect(avisos.mock.calls.flat().join(' ')).not.toMatch(/same key/);
    avisos.mockRestore();
  });
});

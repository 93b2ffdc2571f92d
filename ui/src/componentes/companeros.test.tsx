// The till's companions: discounts, the number pad, the screen mode, the QR drawing and the photos.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, configure, fireEvent, render, screen, waitFor } from '@testing-library/react';
import type { Descuento } from '../puente';

const puente = vi.hoisted(() => ({
  leerImagen: vi.fn(),
  listarDescuentos: vi.fn(),
  buscarDescuento: vi.fn(),
  guardarDescuento: vi.fn(),
  eliminarDescuento: vi.fn(),
}));
vi.mock('../puente', async (original) => ({ ...(await original<typeof import('../puente')>()), ...puente }));

import { ProveedorIdioma } from '../i18n';
import { Cupones, totalConDescuento } from './Cupones';
import { BORRAR, aplicarModoPantalla, pulsar } from './Teclado';
import { CodigoQr } from './CodigoQr';
import { Foto } from './Foto';

// A loaded machine may take its time; these tests wait for what happens, never for how long.
configure({ asyncUtilTimeout: 8000 });
vi.setConfig({ testTimeout: 30000 });

const DESCUENTO: Descuento = {
  id: 'd1',
  nombre: 'Diez',
  tipo: 'porcentaje',
  valor: 100000,
  codigo: 'DIEZ',
  minimo_centavos: 0,
  activo: true,
  creado_por: '',
  momento: 1,
};

beforeEach(() => {
  for (const f of Object.values(puente)) f.mockReset();
  puente.listarDescuentos.mockResolvedValue([]);
});
afterEach(cleanup);

const conIdioma = (hijo: React.ReactNode) => (
  <ProveedorIdioma leerEquipo={() => Promise.reject(new Error('sin sesión'))} actualizarEquipo={async () => ({})}>
    {hijo}
  </ProveedorIdioma>
);

describe('totalConDescuento', () => {
  it.each([
    ['no discount', 1000n, null, 1000n],
    ['a fixed amount larger than the total', 1000n, { ...DESCUENTO, tipo: 'importe' as const, valor: 5000 }, 0n],
    ['10 % of 1005 (100.5 rounds to the even 100)', 1005n, DESCUENTO, 905n],
    ['10 % of 1015 (101.5 rounds to the even 102)', 1015n, DESCUENTO, 913n],
    ['an inactive discount', 1000n, { ...DESCUENTO, activo: false }, 1000n],
  ])('%s', (_caso, total, descuento, esperado) => {
    expect(totalConDescuento(total, descuento)).toBe(esperado);
  });
});

describe('the number pad', () => {
  it.each([
    ['a digit is appended', '12', '3', '123'],
    ['a second "." is ignored', '1.5', '.', '1.5'],
    ['the clear key takes the last character', '1.5', BORRAR, '1.'],
    ['the clear key on an empty text leaves it empty', '', BORRAR, ''],
  ])('%s', (_caso, valor, tecla, esperado) => {
    expect(pulsar(valor, tecla)).toBe(esperado);
  });
});

describe('aplicarModoPantalla', () => {
  it.each([
    ['"auto" with a fine pointer leaves no attribute', 'auto', false, undefined],
    ['"auto" with a coarse pointer sets touch', 'auto', true, 'si'],
    ['"no" stays "no" under a coarse pointer', 'no', true, 'no'],
    ['"si" stays "si" under a fine pointer', 'si', false, 'si'],
  ])('%s', (_caso, modo, grueso, esperado) => {
    document.documentElement.dataset.tactil = 'x';
    vi.stubGlobal('matchMedia', (q: string) => ({ matches: grueso && q === '(pointer: coarse)' }));
    aplicarModoPantalla(modo);
    expect(document.documentElement.dataset.tactil).toBe(esperado);
    vi.unstubAllGlobals();
  });
});

describe('CodigoQr', () => {
  it('draws nothing when the modules are not width × width', () => {
    const { container } = render(<CodigoQr ancho={21} modulos={Array(440).fill(true)} />);
    expect(container.innerHTML).toBe('');
  });

  it('draws a square of width + 8 modules, one dark square per true module, crisp, at the given side', () => {
    const modulos = Array.from({ length: 441 }, (_, i) => i === 0 || i === 440);
    render(<CodigoQr ancho={21} modulos={modulos} lado={140} />);
    const svg = screen.getByRole('img', { name: 'QR' });
    expect(svg.getAttribute('viewBox')).toBe('0 0 29 29');
    expect(svg.getAttribute('width')).toBe('140');
    expect(svg.getAttribute('shape-rendering')).toBe('crispEdges');
    expect(svg.querySelector('path')!.getAttribute('d')).toBe('M4 4h1v1h-1zM24 24h1v1h-1z');
  });
});

describe('Foto', () => {
  it('two photos of one product ask the backend once, and an empty answer shows the initial', async () => {
    puente.leerImagen.mockResolvedValue('');
    const { container } = render(
      <>
        <Foto id="a1" nombre=" yerba" />
        <Foto id="a1" nombre=" yerba" />
      </>,
    );
    await act(async () => {});
    render(<Foto id="a1" nombre="yerba" />);
    await act(async () => {});
    expect(puente.leerImagen).toHaveBeenCalledTimes(1);
    expect([...container.querySelectorAll('.qz-foto')].map((e) => e.textContent)).toEqual(['Y', 'Y']);
  });

  it('shows the photo as an image with an empty alternative, loaded lazily', async () => {
    puente.leerImagen.mockResolvedValue('data:image/png;base64,AAAA');
    const { container } = render(<Foto id="b2" nombre="Café" />);
    await waitFor(() => expect(container.querySelector('img')).not.toBeNull());
    const img = container.querySelector('img')!;
    expect(img.getAttribute('alt')).toBe('');
    expect(img.getAttribute('loading')).toBe('lazy');
  });
});

describe('Cupones', () => {
  function abrir(props: Partial<React.ComponentProps<typeof Cupones>> = {}) {
    const p = { total: 10000n, aplicado: null, onAplicar: vi.fn(), onQuitar: vi.fn(), onError: vi.fn(), ...props };
    const vista = render(conIdioma(<Cupones {...p} />));
    return { p, vista };
  }

  it.each([
    ['below the minimum it is disabled and shows the minimum', 4999n, true, 'Mínimo de compra $ 50,00'],
    ['at the minimum it is enabled and shows what it takes off', 5000n, false, '−$ 5,00'],
  ])('%s', async (_caso, total, deshabilitado, texto) => {
    puente.listarDescuentos.mockResolvedValue([{ ...DESCUENTO, minimo_centavos: 5000 }]);
    abrir({ total });
    const fila = await screen.findByRole('button', { name: /Diez/ });
    expect((fila as HTMLButtonElement).disabled).toBe(deshabilitado);
    expect(fila.textContent).toContain(texto);
  });

  it('a code of blanks does nothing; a code is sent as typed and an unknown one is reported', async () => {
    puente.buscarDescuento.mockResolvedValue(null);
    const { p } = abrir();
    const codigo = screen.getByLabelText('Código del cupón');
    fireEvent.change(codigo, { target: { value: '   ' } });
    fireEvent.submit(codigo.closest('form')!);
    expect(puente.buscarDescuento).not.toHaveBeenCalled();
    fireEvent.change(codigo, { target: { value: ' diez ' } });
    fireEvent.submit(codigo.closest('form')!);
    await waitFor(() => expect(p.onError).toHaveBeenCalledWith('No hay ningún cupón con ese código'));
    expect(puente.buscarDescuento).toHaveBeenCalledWith(' diez ');

    puente.buscarDescuento.mockResolvedValue(DESCUENTO);
    fireEvent.submit(codigo.closest('form')!);
    await waitFor(() => expect(p.onAplicar).toHaveBeenCalledWith(DESCUENTO));
    expect((codigo as HTMLInputElement).value).toBe('');
  });

  it('a list that cannot be read is told, and leaves the panel usable', async () => {
    puente.listarDescuentos.mockRejectedValue(new Error('Command listar_descuentos not found'));
    const { p } = abrir();
    await waitFor(() => expect(p.onError).toHaveBeenCalledWith('Command listar_descuentos not found'));
    screen.getByText('Todavía no hay descuentos cargados. Los define el local y los puede aplicar cualquier caja.');
    expect((screen.getByRole('button', { name: 'Buscar cupón' }) as HTMLButtonElement).disabled).toBe(false);
  });

  it('a new discount: 15 % is stored as 150000; switching to a fixed amount shows 10000', async () => {
    puente.guardarDescuento.mockResolvedValue(DESCUENTO);
    abrir();
    fireEvent.click(screen.getByRole('button', { name: 'Nuevo descuento' }));
    fireEvent.change(screen.getByLabelText('Nombre'), { target: { value: 'Quince' } });
    const valor = screen.getByLabelText('Valor (%)') as HTMLInputElement;
    expect(valor.value).toBe('10');
    fireEvent.change(valor, { target: { value: '15' } });
    fireEvent.submit(valor.closest('form')!);
    await waitFor(() => expect(puente.guardarDescuento).toHaveBeenCalledTimes(1));
    expect(puente.guardarDescuento.mock.calls[0]![0]).toMatchObject({ nombre: 'Quince', tipo: 'porcentaje', valor: 150000, minimo_centavos: 0, activo: true, id: '' });
    await waitFor(() => expect(puente.listarDescuentos).toHaveBeenCalledTimes(2));

    fireEvent.click(screen.getByRole('button', { name: 'Nuevo descuento' }));
    expect((screen.getByLabelText('Nombre') as HTMLInputElement).value).toBe('');
    fireEvent.change(screen.getByLabelText('Tipo'), { target: { value: 'importe' } });
    expect((screen.getByLabelText('Valor') as HTMLInputElement).value).toBe('10000');
  });

  it('deleting a discount reads the list again; with one applied, the list and its deletions are hidden', async () => {
    puente.listarDescuentos.mockResolvedValue([DESCUENTO]);
    puente.eliminarDescuento.mockResolvedValue(undefined);
    const { p, vista } = abrir({ puedeEliminar: true });
    fireEvent.click(await screen.findByRole('button', { name: 'Eliminar' }));
    await waitFor(() => expect(puente.listarDescuentos).toHaveBeenCalledTimes(2));
    expect(puente.eliminarDescuento).toHaveBeenCalledWith('d1');
    expect(p.onQuitar).not.toHaveBeenCalled();
    vista.unmount();

    const otra = abrir({ puedeEliminar: true, aplicado: DESCUENTO });
    expect(screen.queryByRole('button', { name: 'Eliminar' })).toBeNull();
    screen.getByText('Diez aplicado');
    otra.vista.unmount();
  });
});

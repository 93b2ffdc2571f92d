// The frame right after a sign-in, when the station record is not known yet: a linked till must never
// draw the business's view, not even until its record arrives.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, configure, render, screen, waitFor } from '@testing-library/react';
import type { EquipoLocal, EstadoAcceso } from './puente';

const puente = vi.hoisted(() => ({
  leerEstadoAcceso: vi.fn(),
  leerEquipo: vi.fn(),
  leerEntorno: vi.fn(),
  cerrarSesion: vi.fn(),
}));
vi.mock('./puente', async (original) => ({ ...(await original<typeof import('./puente')>()), ...puente }));

// Stand-in screens that remember having been drawn.
const montadas = vi.hoisted(() => [] as string[]);
vi.mock('./pantallas', async () => {
  const { useEffect } = await import('react');
  const vista = (id: string) =>
    function Vista() {
      useEffect(() => {
        montadas.push(id);
      }, []);
      return <p data-testid={`pantalla-${id}`}>{id}</p>;
    };
  return {
    BANCO: undefined,
    PANTALLAS: Object.fromEntries(['resumen', 'movimientos', 'caja', 'conciliacion', 'configuracion'].map((id) => [id, vista(id)])),
  };
});

import { App } from './App';
import { ProveedorIdioma } from './i18n';

configure({ asyncUtilTimeout: 8000 });
vi.setConfig({ testTimeout: 30000 });

const ABIERTO: EstadoAcceso = {
  configurado: true,
  abierto: true,
  usuario: { nombre: 'Ana Paz', usuario: 'ana', rol: 'gerente' } as EstadoAcceso['usuario'],
  real: true,
};

beforeEach(() => {
  montadas.length = 0;
  for (const f of Object.values(puente)) f.mockReset();
  // No splash: reduced motion.
  window.matchMedia = ((q: string) => ({ matches: q.includes('reduce'), addEventListener() {}, removeEventListener() {} })) as never;
  puente.leerEstadoAcceso.mockResolvedValue(ABIERTO);
  puente.leerEntorno.mockResolvedValue({ terminalId: '', persistente: true, rutaDatos: '' });
  puente.cerrarSesion.mockResolvedValue(undefined);
});
afterEach(cleanup);

describe('frame after a sign-in, before the station record is read', () => {
  it.each([
    ['a linked till shows the till alone', { rol: 'terminal' }, 'caja', false],
    ['a central station shows the summary in the frame', { rol: 'central' }, 'resumen', true],
    ['an unreadable record restricts nothing', null, 'resumen', true],
  ] as const)('%s', async (_caso, registro, esperada, conBarra) => {
    // The backend reads the station record only within a session: the read made before it fails.
    let responder: (e: Partial<EquipoLocal> | null) => void = () => {};
    puente.leerEquipo.mockRejectedValueOnce(new Error('no hay sesión abierta')).mockImplementation(
      () =>
        new Promise((ok, mal) => {
          responder = (e) => (e ? ok({ modo_pantalla: 'auto', ...e }) : mal(new Error('no se pudo leer')));
        }),
    );
    render(
      <ProveedorIdioma leerEquipo={() => Promise.reject(new Error('sin sesión'))} actualizarEquipo={async () => ({})}>
        <App />
      </ProveedorIdioma>,
    );
    await waitFor(() => expect(puente.leerEquipo).toHaveBeenCalledTimes(2));
    await act(async () => {});
    expect(montadas).toEqual([]);
    expect(screen.queryByRole('navigation')).toBeNull();

    await act(async () => responder(registro));
    await screen.findByTestId(`pantalla-${esperada}`);
    expect(montadas).toEqual([esperada]);
    expect(screen.queryByRole('navigation') !== null).toBe(conBarra);
  });
});

describe('page brought back by the window after its process died', () => {
  afterEach(() => window.history.replaceState(null, '', '/'));

  const abrir = (estado: EstadoAcceso, direccion: string) => {
    window.history.replaceState(null, '', direccion);
    puente.leerEstadoAcceso.mockResolvedValue(estado);
    puente.leerEquipo.mockResolvedValue({ rol: 'central', modo_pantalla: 'auto' });
    render(
      <ProveedorIdioma leerEquipo={() => Promise.reject(new Error('sin sesión'))} actualizarEquipo={async () => ({})}>
        <App />
      </ProveedorIdioma>,
    );
  };
  const AVISO = 'Se cerró por un fallo y se volvió a cargar. La sesión sigue abierta; lo escrito sin guardar puede faltar.';

  it('says so once the signed-in frame is up, and takes the mark off the address', async () => {
    abrir(ABIERTO, '/index.html?recuperada=1');
    await screen.findByTestId('pantalla-resumen');
    expect((await screen.findByRole('status')).textContent).toContain(AVISO);
    expect(window.location.search).toBe('');
    expect(window.location.pathname).toBe('/index.html');
  });

  it('says nothing on an ordinary load', async () => {
    abrir(ABIERTO, '/index.html');
    await screen.findByTestId('pantalla-resumen');
    await act(async () => {});
    expect(document.body.textContent).not.toContain(AVISO);
  });
});

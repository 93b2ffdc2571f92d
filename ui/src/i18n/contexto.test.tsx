import { act, cleanup, renderHook, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  ProveedorIdioma,
  useIdioma,
  useReleerIdioma,
  type CambioIdioma,
  type EquipoIdioma,
  type PropsProveedorIdioma,
} from './contexto';
import { useEtiquetasExpansion } from './expansion';

afterEach(cleanup);

/** A station record the test controls: each read answers the next queued value, or the last one. */
function estacion(...lecturas: (EquipoIdioma | Error)[]) {
  const guardados: CambioIdioma[] = [];
  let fallarEscritura = false;
  const leerEquipo = vi.fn(() => {
    const siguiente = lecturas.length > 1 ? lecturas.shift()! : lecturas[0];
    return siguiente instanceof Error ? Promise.reject(siguiente) : Promise.resolve(siguiente ?? {});
  });
  const actualizarEquipo = vi.fn(async (cambio: CambioIdioma) => {
    if (fallarEscritura) throw new Error('registro ocupado');
    guardados.push(cambio);
    return cambio;
  });
  return {
    leerEquipo,
    actualizarEquipo,
    guardados,
    fallar: () => {
      fallarEscritura = true;
    },
  };
}

function montar(equipo: Omit<PropsProveedorIdioma, 'children'>) {
  const envoltura = ({ children }: { children: ReactNode }) => (
    <ProveedorIdioma leerEquipo={equipo.leerEquipo} actualizarEquipo={equipo.actualizarEquipo}>
      {children}
    </ProveedorIdioma>
  );
  return renderHook(
    () => ({ ...useIdioma(), releer: useReleerIdioma(), etiquetas: useEtiquetasExpansion() }),
    { wrapper: envoltura },
  );
}

/** Lets pending reads settle. */
const asentar = () => act(async () => {});

describe('ProveedorIdioma', () => {
  it('refuses useIdioma outside the provider', () => {
    const silencio = vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => renderHook(() => useIdioma())).toThrow('useIdioma fuera del proveedor de idioma');
    silencio.mockRestore();
  });

  it('starts in Spanish with pesos and keeps them when the station cannot be read', async () => {
    const equipo = estacion(new Error('no hay sesión abierta'));
    const { result } = montar(equipo);
    await asentar();
    expect(equipo.leerEquipo).toHaveBeenCalled();
    expect(result.current).toMatchObject({ idioma: 'es', moneda: 'ARS', region: 'es-AR' });
    expect(result.current.t('fac.quedan', { n: 3 })).toBe('Quedan 3');
    expect(result.current.dinero(123456n)).toBe('$ 1.234,56');
    expect(document.documentElement.lang).toBe('es');
  });

  it('takes the station record’s language and currency, and follows it in every helper', async () => {
    const { result } = montar(estacion({ idioma: 'en', moneda: 'USD' }));
    await waitFor(() => expect(result.current.idioma).toBe('en'));
    expect(result.current).toMatchObject({ moneda: 'USD', region: 'en-US' });
    expect(result.current.t('fac.quedan', { n: 3 })).toBe('3 left');
    expect(result.current.montoPartido(123456n)).toEqual({ simbolo: 'US$', valor: '1,234.56' });
    expect(result.current.etiquetas).toEqual({ expandLabel: 'Expand', closeLabel: 'Close' });
    expect(document.documentElement.lang).toBe('en');
  });

  it.each<[string, EquipoIdioma, { idioma: string; moneda: string }]>([
    ['an unknown language', { idioma: 'fr', moneda: 'EUR' }, { idioma: 'en', moneda: 'EUR' }],
    ['an unknown currency', { idioma: 'es', moneda: 'BRL' }, { idioma: 'es', moneda: 'USD' }],
    ['neither field', {}, { idioma: 'en', moneda: 'USD' }],
    ['values of the wrong kind', { idioma: 1, moneda: null }, { idioma: 'en', moneda: 'USD' }],
  ])('on a new session, ignores %s and keeps what was in use', async (_caso, segunda, esperado) => {
    const { result } = montar(estacion({ idioma: 'en', moneda: 'USD' }, segunda));
    await waitFor(() => expect(result.current.idioma).toBe('en'));
    act(() => result.current.releer());
    await asentar();
    expect({ idioma: result.current.idioma, moneda: result.current.moneda }).toEqual(esperado);
  });

  it('writes money the language’s way, in the given currency or the business’s', async () => {
    const { result } = montar(estacion({ idioma: 'es', moneda: 'ARS' }));
    await asentar();
    const { dinero, montoPartido } = result.current;
    expect(montoPartido(123456n)).toEqual({ simbolo: '$', valor: '1.234,56' });
    expect(montoPartido(-5n)).toEqual({ simbolo: '-$', valor: '0,05' });
    expect(dinero(500n, 'EUR')).toBe('€ 5,00');
    expect(dinero(500n, '')).toBe('$ 5,00');
    expect(dinero(500n, undefined)).toBe('$ 5,00');
  });

  it('switches language and currency at once and stores only the changed field', async () => {
    const equipo = estacion({ idioma: 'es', moneda: 'ARS' });
    const { result } = montar(equipo);
    await asentar();

    let guardado: boolean | undefined;
    await act(async () => {
      const promesa = result.current.cambiarIdioma('en');
      guardado = await promesa;
    });
    expect(guardado).toBe(true);
    expect(result.current.t('nav.caja')).toBe('Till');
    expect(result.current.etiquetas.expandLabel).toBe('Expand');

    await act(async () => {
      guardado = await result.current.cambiarMoneda('EUR');
    });
    expect(guardado).toBe(true);
    expect(result.current.dinero(99n)).toBe('€ 0.99');
    expect(equipo.guardados).toEqual([{ idioma: 'en' }, { moneda: 'EUR' }]);
  });

  it('keeps a change in use when storing it fails, and says so', async () => {
    const equipo = estacion({ idioma: 'es', moneda: 'ARS' });
    const { result } = montar(equipo);
    await asentar();
    equipo.fallar();
    let guardado: boolean | undefined;
    await act(async () => {
      guardado = await result.current.cambiarIdioma('en');
    });
    expect(guardado).toBe(false);
    expect(result.current.idioma).toBe('en');
    await act(async () => {
      guardado = await result.current.cambiarMoneda('USD');
    });
    expect(guardado).toBe(false);
    expect(result.current.moneda).toBe('USD');
  });

  it('does not let a read that started before a change undo it', async () => {
    let responder!: (e: EquipoIdioma) => void;
    const leerEquipo = vi.fn(() => new Promise<EquipoIdioma>((r) => (responder = r)));
    const { result } = montar({ leerEquipo, actualizarEquipo: vi.fn(async () => ({})) });
    await act(async () => {
      await result.current.cambiarIdioma('en');
    });
    await act(async () => responder({ idioma: 'es', moneda: 'USD' }));
    // The language was chosen after the read began; the currency was not touched, so it applies.
    expect(result.current.idioma).toBe('en');
    expect(result.current.moneda).toBe('USD');
  });

  it('applies only the latest of two overlapping reads', async () => {
    const respuestas: ((e: EquipoIdioma) => void)[] = [];
    const leerEquipo = vi.fn(() => new Promise<EquipoIdioma>((r) => respuestas.push(r)));
    const { result } = montar({ leerEquipo, actualizarEquipo: vi.fn(async () => ({})) });
    act(() => result.current.releer());
    await act(async () => respuestas[respuestas.length - 1]({ idioma: 'en', moneda: 'EUR' }));
    await act(async () => respuestas[0]({ idioma: 'es', moneda: 'ARS' }));
    expect({ idioma: result.current.idioma, moneda: result.current.moneda }).toEqual({ idioma: 'en', moneda: 'EUR' });
  });

  it('writes dates and times in the region’s way on a 24-hour clock', async () => {
    const { result } = montar(estacion({ idioma: 'es' }));
    await asentar();
    // Built in local time, so the expected hour holds in any time zone.
    const medianoche = new Date(2026, 2, 5, 0, 7).getTime();
    const tarde = new Date(2026, 11, 9, 13, 5).getTime();
    expect(result.current.hora(tarde)).toBe('13:05');
    expect(result.current.hora(medianoche)).toBe('00:07');
    expect(result.current.momento(medianoche)).toMatch(/^05.?mar.*00:07$/);
    const periodo = { timeZone: 'UTC', day: undefined, hour: undefined, minute: undefined, month: 'long', year: 'numeric' } as const;
    expect(result.current.momento(Date.UTC(2026, 11, 9, 12), periodo)).toBe('diciembre de 2026');

    await act(async () => {
      await result.current.cambiarIdioma('en');
    });
    expect(result.current.momento(medianoche)).toMatch(/^Mar 05.*00:07$/);
    expect(result.current.momento(Date.UTC(2026, 11, 9, 12), periodo)).toBe('December 2026');
    expect(result.current.hora(tarde)).toBe('13:05');
  });
});

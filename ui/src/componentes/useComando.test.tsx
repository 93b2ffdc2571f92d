import { afterEach, describe, expect, it } from 'vitest';
import { act, cleanup, renderHook } from '@testing-library/react';
import { diferido } from './diferido';
import { useComando } from './useComando';

afterEach(cleanup);

describe('useComando', () => {
  it('the newest call wins over an older one that answers late', async () => {
    const vieja = diferido<string>();
    const nueva = diferido<string>();
    const cola = [vieja, nueva];
    const { result } = renderHook(() => useComando(() => cola.shift()!.promesa));

    let p1!: Promise<string | undefined>;
    let p2!: Promise<string | undefined>;
    act(() => {
      p1 = result.current.ejecutar();
      p2 = result.current.ejecutar();
    });
    expect(result.current.ocupado).toBe(true);
    await act(async () => nueva.resolver('nueva'));
    expect(result.current.valor).toBe('nueva');
    expect(result.current.ocupado).toBe(false);
    await act(async () => vieja.resolver('vieja'));
    expect(result.current.valor).toBe('nueva');
    expect(await p1).toBeUndefined();
    expect(await p2).toBe('nueva');
  });

  it('a failure keeps the backend text, a later success clears it, and a stale failure is ignored', async () => {
    const respuestas: Array<() => Promise<number>> = [
      () => Promise.reject(new Error('hace falta ser gerente para esto')),
      () => Promise.resolve(7),
    ];
    const { result } = renderHook(() => useComando(() => respuestas.shift()!()));
    await act(async () => {
      expect(await result.current.ejecutar()).toBeUndefined();
    });
    expect(result.current.error).toBe('hace falta ser gerente para esto');
    expect(result.current.ocupado).toBe(false);
    await act(async () => {
      await result.current.ejecutar();
    });
    expect(result.current.error).toBeNull();
    expect(result.current.valor).toBe(7);

    const lenta = diferido<number>();
    const rapida = diferido<number>();
    const cola = [lenta, rapida];
    respuestas.push(() => cola.shift()!.promesa, () => cola.shift()!.promesa);
    act(() => {
      void result.current.ejecutar();
      void result.current.ejecutar();
    });
    await act(async () => rapida.resolver(9));
    await act(async () => lenta.rechazar(new Error('tarde')));
    expect(result.current.error).toBeNull();
    expect(result.current.valor).toBe(9);
  });

  it('sets nothing after the screen is gone', async () => {
    const d = diferido<number>();
    const { result, unmount } = renderHook(() => useComando(() => d.promesa));
    let p!: Promise<number | undefined>;
    act(() => {
      p = result.current.ejecutar();
    });
    unmount();
    await act(async () => d.resolver(1));
    expect(await p).toBeUndefined();
  });
});

describe('intentar', () => {
  it('tells how the newest call ended, and nothing for one a newer call overtook', async () => {
    const cola = [diferido<string>(), diferido<string>(), diferido<string>()];
    const [vieja, fallida, buena] = cola;
    const llamadas = [...cola];
    const { result } = renderHook(() => useComando(() => llamadas.shift()!.promesa));
    let p1!: Promise<unknown>;
    let p2!: Promise<unknown>;
    act(() => {
      p1 = result.current.intentar();
      p2 = result.current.intentar();
    });
    await act(async () => fallida!.rechazar('el lector no respondió'));
    await act(async () => vieja!.resolver('tarde'));
    expect(await p1).toBeUndefined();
    expect(await p2).toStrictEqual({ ok: false, error: 'el lector no respondió' });
    expect(result.current.error).toBe('el lector no respondió');
    let p3!: Promise<unknown>;
    act(() => {
      p3 = result.current.intentar();
    });
    await act(async () => buena!.resolver('listo'));
    expect(await p3).toStrictEqual({ ok: true, valor: 'listo' });
    expect(result.current.error).toBeNull();
  });
});

// The window's command channel: the shell answers with the value's JSON text, which the page parses.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { enVentana, invocar } from './nucleo';

function conCanal(postMessage: (m: unknown) => Promise<unknown>) {
  vi.stubGlobal('webkit', { messageHandlers: { velkora: { postMessage } } });
}

afterEach(() => vi.unstubAllGlobals());

describe('the command channel', () => {
  it('parses the JSON text the window answers with', async () => {
    const enviado: unknown[] = [];
    conCanal(async (m) => {
      enviado.push(m);
      return '[{"id":"a","monto_centavos":375000},null,"é"]';
    });
    expect(enVentana()).toBe(true);
    await expect(invocar('listar_movimientos', { x: 1 })).resolves.toEqual([
      { id: 'a', monto_centavos: 375000 },
      null,
      'é',
    ]);
    expect(enviado).toEqual([{ cmd: 'listar_movimientos', args: { x: 1 } }]);
    conCanal(async () => 'null');
    await expect(invocar('cerrar_sesion')).resolves.toBeNull();
  });

  it.each([
    ['text that is not JSON', async () => '{"a":'],
    ['a value that is not text', async () => ({ a: 1 })],
  ])('refuses %s with the command named', async (_, respuesta) => {
    conCanal(respuesta);
    await expect(invocar('listar_ventas')).rejects.toThrow('respuesta no válida del comando listar_ventas');
  });

  it("passes the command's own error text on, and says when there is no channel", async () => {
    conCanal(async () => {
      throw new Error('ese código no abre esta caja');
    });
    await expect(invocar('abrir_sesion')).rejects.toThrow('ese código no abre esta caja');
    vi.unstubAllGlobals();
    expect(enVentana()).toBe(false);
    await expect(invocar('abrir_sesion')).rejects.toThrow('no hay canal de comandos en esta página');
  });
});

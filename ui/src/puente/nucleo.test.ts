// The window's command channel: the shell answers with the value's JSON text, which the page parses,
// or hands a long value over through a script call before it answers.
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
    expect(enviado).toEqual([{ cmd: 'listar_movimientos', args: { x: 1 }, entrega: expect.stringMatching(/^[0-9a-f]{16}-\d+$/) }]);
    conCanal(async () => 'null');
    await expect(invocar('cerrar_sesion')).resolves.toBeNull();
  });

  describe("a long value handed over by the window's script", () => {
    const entregar = (i: unknown, v: unknown) => (globalThis as unknown as { __velkoraEntrega: (e: unknown) => void }).__velkoraEntrega({ i, v });

    it('resolves each call with the value given under its own name', async () => {
      const nombres: string[] = [];
      conCanal(async (m) => {
        const { entrega, args } = m as { entrega: string; args: { n: number } };
        nombres.push(entrega);
        entregar(entrega, [args.n, 'é']);
        return `#${entrega}`;
      });
      await expect(invocar('listar_ventas', { n: 1 })).resolves.toEqual([1, 'é']);
      await expect(invocar('listar_ventas', { n: 2 })).resolves.toEqual([2, 'é']);
      expect(new Set(nombres).size).toBe(2);
    });

    it('joins a long list given in parts, in the order they came', async () => {
      const parte = (i: unknown, p: unknown) => (globalThis as unknown as { __velkoraEntrega: (e: unknown) => void }).__velkoraEntrega({ i, p });
      const grande = Array.from({ length: 200_000 }, (_, k) => k);
      conCanal(async (m) => {
        const { entrega } = m as { entrega: string };
        parte(entrega, [{ a: 1 }, 'é']);
        parte(`${entrega}0`, ['ajena']);
        parte(entrega, grande);
        parte(entrega, [null]);
        return `#${entrega}`;
      });
      const lista = await invocar<unknown[]>('listar_ventas');
      expect(lista.slice(0, 3)).toEqual([{ a: 1 }, 'é', 0]);
      expect(lista.length).toBe(200_003);
      expect(lista.at(-2)).toBe(199_999);
      expect(lista.at(-1)).toBeNull();
    });

    it.each([
      ['under another name', (nombre: string) => entregar(`${nombre}0`, 1)],
      ['never', () => {}],
      ['in a shape of its own', () => (globalThis as unknown as { __velkoraEntrega: (e: unknown) => void }).__velkoraEntrega(null)],
    ])('refuses the reply when the value came %s', async (_, dar) => {
      conCanal(async (m) => {
        const { entrega } = m as { entrega: string };
        dar(entrega);
        return `#${entrega}`;
      });
      await expect(invocar('listar_ventas')).rejects.toThrow('respuesta no válida del comando listar_ventas');
    });

    it('keeps nothing of a value given for a call that has ended', async () => {
      let anterior = '';
      conCanal(async (m) => {
        anterior = (m as { entrega: string }).entrega;
        return '1';
      });
      await invocar('entorno');
      conCanal(async (m) => {
        entregar(anterior, 'tarde');
        return `#${(m as { entrega: string }).entrega}`;
      });
      await expect(invocar('entorno')).rejects.toThrow('respuesta no válida del comando entorno');
    });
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

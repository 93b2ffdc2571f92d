// The shell's script module: the only code that talks to the desktop window's command channel.
// It is loaded as a chunk of its own so the bridge can test for the window once per page.

interface CanalVelkora {
  postMessage(mensaje: { cmd: string; args: Record<string, unknown>; entrega: string }): Promise<unknown>;
}

function canal(): CanalVelkora | undefined {
  const w = globalThis as unknown as {
    webkit?: { messageHandlers?: { velkora?: CanalVelkora } };
  };
  return w.webkit?.messageHandlers?.velkora;
}

/** True only inside the program's own window, where the command channel exists. */
export function enVentana(): boolean {
  return typeof canal()?.postMessage === 'function';
}

// A long answer reaches the page as a script that calls this function with the call's name and the
// value (the window's engine would otherwise hold its thread for seconds turning it into a string
// and copying it across); the reply then says "#" and the name. This page's names start with a
// random part, so an answer meant for an earlier load of the page is never taken for one of its own.
// A long list comes in parts, each script with a run of its elements (`p`) that this page appends
// to the ones before: the window then never holds more than a part twice.
const FUNCION_ENTREGA = '__velkoraEntrega';
const PAGINA = Array.from(crypto.getRandomValues(new Uint8Array(8)), (b) => b.toString(16).padStart(2, '0')).join('');
let llamadas = 0;
const pendientes = new Set<string>();
const entregadas = new Map<string, unknown>();

Object.defineProperty(globalThis, FUNCION_ENTREGA, {
  value: (entrega: { i?: unknown; v?: unknown; p?: unknown } | null) => {
    const id = entrega?.i;
    if (typeof id !== 'string' || !pendientes.has(id)) return;
    const parte = entrega!.p;
    if (!Array.isArray(parte)) {
      entregadas.set(id, entrega!.v);
      return;
    }
    const lista = entregadas.get(id);
    if (Array.isArray(lista)) {
      // One by one: spreading a part of many thousand elements as arguments can overflow the stack.
      for (const x of parte) lista.push(x);
    } else {
      entregadas.set(id, parte);
    }
  },
});

/**
 * Calls one backend command; resolves with its JSON value or rejects with its error text. The window
 * answers with the value's JSON text (one string crosses into the page far faster than a large tree
 * of objects), parsed here, or hands a long one over beforehand (above).
 */
export async function invocar<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const c = canal();
  if (!c) throw new Error('no hay canal de comandos en esta página');
  const entrega = `${PAGINA}-${++llamadas}`;
  pendientes.add(entrega);
  try {
    const texto = await c.postMessage({ cmd, args, entrega });
    if (typeof texto !== 'string') throw new Error(`respuesta no válida del comando ${cmd}`);
    if (texto === `#${entrega}`) {
      if (!entregadas.has(entrega)) throw new Error(`respuesta no válida del comando ${cmd}`);
      return entregadas.get(entrega) as T;
    }
    try {
      return JSON.parse(texto) as T;
    } catch {
      throw new Error(`respuesta no válida del comando ${cmd}`);
    }
  } finally {
    pendientes.delete(entrega);
    entregadas.delete(entrega);
  }
}

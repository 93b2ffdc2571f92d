// The shell's script module: the only code that talks to the desktop window's command channel.
// It is loaded as a chunk of its own so the bridge can test for the window once per page.

interface CanalVelkora {
  postMessage(mensaje: { cmd: string; args: Record<string, unknown> }): Promise<unknown>;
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

/**
 * Calls one backend command; resolves with its JSON value or rejects with its error text. The window
 * answers with the value's JSON text (one string crosses into the page far faster than a large tree
 * of objects), parsed here.
 */
export async function invocar<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const c = canal();
  if (!c) throw new Error('no hay canal de comandos en esta página');
  const texto = await c.postMessage({ cmd, args });
  if (typeof texto !== 'string') throw new Error(`respuesta no válida del comando ${cmd}`);
  try {
    return JSON.parse(texto) as T;
  } catch {
    throw new Error(`respuesta no válida del comando ${cmd}`);
  }
}

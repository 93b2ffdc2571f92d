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

/** Calls one backend command; resolves with its JSON value or rejects with its error text. */
export function invocar<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const c = canal();
  if (!c) return Promise.reject(new Error('no hay canal de comandos en esta página'));
  return c.postMessage({ cmd, args }) as Promise<T>;
}

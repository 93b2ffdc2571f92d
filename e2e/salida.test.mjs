// The program ending while practice mode is on: the practice folder goes with it, whether the
// program is asked to end by a signal or its window is closed.
import assert from 'node:assert/strict';
import { mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { describe, it } from 'node:test';
import { pidDelPrograma } from './tienda.mjs';
import { CODIGO_GERENTE, abrirVentana, esperarPagina, valor } from './ventana.mjs';

const esperar = (ms) => new Promise((r) => setTimeout(r, ms));

// Sends WM_DELETE_WINDOW to the window given in hexadecimal, through libX11 (no other X tool here does).
const CERRAR_VENTANA = `
import ctypes, sys
x = ctypes.cdll.LoadLibrary('libX11.so.6')
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
class Mensaje(ctypes.Structure):
    _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong), ('send_event', ctypes.c_int),
                ('display', ctypes.c_void_p), ('window', ctypes.c_ulong), ('message_type', ctypes.c_ulong),
                ('format', ctypes.c_int), ('l', ctypes.c_long * 5)]
class Evento(ctypes.Union):
    _fields_ = [('xclient', Mensaje), ('relleno', ctypes.c_long * 24)]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(Evento)]
d = x.XOpenDisplay(None)
w = int(sys.argv[1], 16)
e = Evento()
e.xclient.type = 33
e.xclient.window = w
e.xclient.message_type = x.XInternAtom(d, b'WM_PROTOCOLS', 0)
e.xclient.format = 32
e.xclient.l[0] = x.XInternAtom(d, b'WM_DELETE_WINDOW', 0)
x.XSendEvent(d, w, 0, 0, ctypes.byref(e))
x.XSync(d, 0)
`;

const ensayos = (carpeta) => readdirSync(carpeta).filter((n) => /^velkora-prueba-[0-9a-f]{24}$/.test(n));

function sigueVivo(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

// A window with its own temporary directory, configured and in practice mode; gives the window,
// the folder and the program's pid.
async function enPrueba() {
  const temporal = mkdtempSync(path.join(tmpdir(), 'velkora-salida-'));
  const v = await abrirVentana({ entornoExtra: { TMPDIR: temporal } });
  await v.vigilar('salida-prueba', async (d) => {
    await esperarPagina(d);
    await valor(d, 'configurar_equipo', { negocio: 'Kiosco', nombre: 'Ana Paz', usuario: 'ana', contrasena: CODIGO_GERENTE });
    await valor(d, 'entrar_en_prueba');
    assert.equal(await valor(d, 'en_prueba'), true);
  });
  assert.equal(ensayos(temporal).length, 1, 'practice mode made no folder');
  return { v, temporal, pid: pidDelPrograma(v) };
}

describe('ending the program in practice mode', () => {
  for (const senal of ['SIGTERM', 'SIGINT']) {
    it(`leaves no practice folder when the program gets ${senal}`, async () => {
      const { v, temporal, pid } = await enPrueba();
      try {
        process.kill(pid, senal);
        const hasta = Date.now() + 15_000;
        while (sigueVivo(pid) && Date.now() < hasta) await esperar(50);
        assert.equal(sigueVivo(pid), false, `the program did not end on ${senal}`);
        assert.deepEqual(ensayos(temporal), []);
      } finally {
        await v.cerrar();
        rmSync(temporal, { recursive: true, force: true });
      }
    });
  }

  it('leaves no practice folder when its window is closed', async () => {
    const { v, temporal, pid } = await enPrueba();
    try {
      // What a window manager's close button sends: WM_DELETE_WINDOW to the program's window.
      const arbol = await v.x11('xwininfo', ['-root', '-tree']);
      const ventana = arbol.match(/^\s*(0x[0-9a-f]+) "VELKORA"/m)?.[1];
      assert.ok(ventana, `no window named VELKORA:\n${arbol}`);
      await v.x11('python3', ['-c', CERRAR_VENTANA, ventana]);
      const hasta = Date.now() + 15_000;
      while (sigueVivo(pid) && Date.now() < hasta) await esperar(50);
      assert.equal(sigueVivo(pid), false, 'the program did not end with its window');
      assert.deepEqual(ensayos(temporal), []);
    } finally {
      await v.cerrar();
      rmSync(temporal, { recursive: true, force: true });
    }
  });
});

// Start-up of the real program: the data directory and the failures that keep the window from opening.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { chmodSync, mkdirSync, mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { PROGRAMA, abrirPantalla, abrirVentana, esperarPagina, matarGrupo } from './ventana.mjs';

// Runs the program to its end (it must end by itself: a failed start opens no window).
function correr(entorno) {
  return new Promise((resolver) => {
    execFile(PROGRAMA, [], { env: entorno, timeout: 30_000 }, (error, stdout, stderr) => {
      resolver({ estado: error ? error.code : 0, stderr });
    });
  });
}

describe('start-up', () => {
  let tmp;
  let pantalla;
  let xvfb;
  before(async () => {
    tmp = mkdtempSync(path.join(tmpdir(), 'velkora-arranque-'));
    ({ xvfb, pantalla } = await abrirPantalla());
  });
  after(async () => {
    await matarGrupo(xvfb);
    rmSync(tmp, { recursive: true, force: true });
  });

  const entornoBase = () => {
    const e = { ...process.env, DISPLAY: pantalla, GDK_BACKEND: 'x11', NO_AT_BRIDGE: '1' };
    delete e.WAYLAND_DISPLAY;
    delete e.VELKORA_AUTOMATIZACION;
    return e;
  };

  it('ends without a window when the data directory cannot be resolved', async () => {
    const e = entornoBase();
    delete e.XDG_DATA_HOME;
    delete e.HOME;
    const r = await correr(e);
    assert.equal(r.estado, 1);
    assert.match(r.stderr, /^no se pudo iniciar VELKORA: sin directorio de datos: .+/m);
  });

  it('ends with the system error when the data directory cannot be made', async () => {
    const archivo = path.join(tmp, 'un-archivo');
    writeFileSync(archivo, '');
    const r = await correr({ ...entornoBase(), LC_ALL: 'C', XDG_DATA_HOME: path.join(archivo, 'datos') });
    assert.equal(r.estado, 1);
    assert.match(r.stderr, /^no se pudo iniciar VELKORA: Not a directory$/m);
  });

  it('ends when there is no display to open', async () => {
    const e = { ...entornoBase(), XDG_DATA_HOME: path.join(tmp, 'sin-pantalla') };
    delete e.DISPLAY;
    const r = await correr(e);
    assert.equal(r.estado, 1);
    assert.match(r.stderr, /^no se pudo iniciar VELKORA: /m);
  });

  it('restricts an existing data directory to its owner', async () => {
    const datos = path.join(tmp, 'datos');
    const dir = path.join(datos, 'com.harlume.velkora');
    mkdirSync(dir, { recursive: true });
    chmodSync(dir, 0o755);
    const v = await abrirVentana({ entornoExtra: { XDG_DATA_HOME: datos } });
    try {
      await v.vigilar('directorio', (d) => esperarPagina(d));
      assert.equal(statSync(dir).mode & 0o777, 0o700);
    } finally {
      await v.cerrar();
    }
  });
});

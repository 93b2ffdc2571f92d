// scripts/run stopped with SIGTERM leaves nothing behind: no program, Xvfb, D-Bus or WebKit process,
// and no temporary folder; with a display of its own and with one given to it. Its output holds
// no line of xauth or the session bus.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { describe, it } from 'node:test';
import { RAIZ, abrirPantalla, matarGrupo } from './ventana.mjs';

const esperar = (ms) => new Promise((r) => setTimeout(r, ms));

// Every process whose environment holds the mark, by name. Children inherit the environment, so
// this finds what the script started however it detached it.
function marcados(marca) {
  const hallados = [];
  for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      if (readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0').includes(marca)) {
        hallados.push(readFileSync(`/proc/${pid}/comm`, 'latin1').trim());
      }
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  return hallados;
}

async function hasta(condicion, ms, texto) {
  const fin = Date.now() + ms;
  while (Date.now() < fin) {
    const valor = condicion();
    if (valor) return valor;
    await esperar(100);
  }
  throw new Error(texto());
}

const CASOS = [
  { nombre: 'without a display it starts its own', pantalla: false, esperados: ['Xvfb', 'dbus-daemon', 'velkora', 'WebKitWebProces'] },
  { nombre: 'on a display it is given', pantalla: true, esperados: ['velkora', 'WebKitWebProces'] },
];

describe('scripts/run stopped with SIGTERM', () => {
  for (const caso of CASOS) {
    it(`leaves nothing behind: ${caso.nombre}`, async () => {
      const tmp = mkdtempSync(path.join(tmpdir(), 'velkora-run-'));
      const temporales = path.join(tmp, 'tmp');
      const marca = `VELKORA_MARCA_RUN=${path.basename(tmp)}`;
      const entorno = {
        ...process.env,
        TMPDIR: temporales,
        XDG_DATA_HOME: path.join(tmp, 'datos'),
        XDG_CACHE_HOME: path.join(tmp, 'cache'),
        XDG_CONFIG_HOME: path.join(tmp, 'config'),
        [marca.split('=')[0]]: marca.split('=')[1],
      };
      delete entorno.DISPLAY;
      delete entorno.WAYLAND_DISPLAY;
      delete entorno.VELKORA_AUTOMATIZACION;
      let pantalla;
      let script;
      try {
        mkdirSync(temporales);
        if (caso.pantalla) {
          // The display is the test's, not the script's: it does not carry the mark.
          pantalla = await abrirPantalla(process.env);
          entorno.DISPLAY = pantalla.pantalla;
        }
        script = spawn(path.join(RAIZ, 'scripts', 'run'), [], { env: entorno, stdio: ['ignore', 'pipe', 'pipe'], detached: true });
        let salida = '';
        script.stdout.on('data', (d) => (salida += d));
        script.stderr.on('data', (d) => (salida += d));
        const terminado = new Promise((r) => script.once('exit', (codigo, senal) => r({ codigo, senal })));

        await hasta(
          () => caso.esperados.every((n) => marcados(marca).includes(n)),
          90_000,
          () => `not everything started: ${marcados(marca).join(', ')}\n${salida}`,
        );
        process.kill(script.pid, 'SIGTERM');
        const fin = await terminado;
        assert.notEqual(fin.codigo, 0, 'a stopped run does not report success');
        // A run where nothing went wrong says nothing of the display's cookies or the session bus.
        assert.doesNotMatch(salida, /^(xauth|dbus-daemon\[\d+\]|SpiRegistry)/m);

        // The program's children may take a moment to notice; nothing may remain after that.
        await hasta(
          () => marcados(marca).length === 0,
          10_000,
          () => `left behind: ${marcados(marca).join(', ')}`,
        );
        assert.deepEqual(readdirSync(temporales), [], 'temporary folders left behind');
      } finally {
        if (script) await matarGrupo(script);
        if (pantalla) await matarGrupo(pantalla.xvfb);
        rmSync(tmp, { recursive: true, force: true });
      }
    });
  }
});

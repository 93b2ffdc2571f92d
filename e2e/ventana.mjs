// Opens the real program in a window of its own for a test: a private X display (Xvfb), the
// WebKit WebDriver under a private D-Bus session, fresh XDG folders, and VELKORA started by the
// driver with automation on. Everything started here runs in process groups of its own and is
// killed by `cerrar()`, whatever state the test left it in.
import { spawn, execFile } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { Builder } from 'selenium-webdriver';

const aqui = path.dirname(fileURLToPath(import.meta.url));
export const RAIZ = path.resolve(aqui, '..');
export const PROGRAMA = process.env.VELKORA_PROGRAMA ?? path.join(RAIZ, 'build', 'velkora');
export const ARTEFACTOS = path.join(aqui, 'artefactos');
export const PAGINA = 'velkora://app/index.html';

const LIMITE_SESION_MS = 30_000;
const LIMITE_ARRANQUE_MS = 10_000;

const esperar = (ms) => new Promise((r) => setTimeout(r, ms));

function conLimite(promesa, ms, texto) {
  let reloj;
  const limite = new Promise((_, rechazar) => {
    reloj = setTimeout(() => rechazar(new Error(texto)), ms);
  });
  return Promise.race([promesa, limite]).finally(() => clearTimeout(reloj));
}

// A started process whose output is kept for error messages.
function lanzar(programa, args, opciones) {
  const hijo = spawn(programa, args, { detached: true, ...opciones });
  hijo.salida = '';
  for (const flujo of [hijo.stdout, hijo.stderr]) {
    flujo?.on('data', (d) => {
      hijo.salida = (hijo.salida + d).slice(-8000);
    });
  }
  hijo.on('error', (e) => {
    hijo.salida += `\n${programa}: ${e.message}`;
  });
  return hijo;
}

function vivo(hijo) {
  return hijo && hijo.exitCode === null && hijo.signalCode === null;
}

export async function matarGrupo(hijo) {
  if (!hijo?.pid) return;
  for (const senal of ['SIGTERM', 'SIGKILL']) {
    try {
      process.kill(-hijo.pid, senal);
    } catch {
      return; // the group is gone
    }
    for (let i = 0; i < 20 && vivo(hijo); i++) await esperar(25);
    if (!vivo(hijo)) {
      // The leader is gone; make sure nothing else of its group is left.
      try {
        process.kill(-hijo.pid, 'SIGKILL');
      } catch {}
      return;
    }
  }
}

async function puertoLibre() {
  return new Promise((resolver, rechazar) => {
    const s = net.createServer();
    s.once('error', rechazar);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolver(port));
    });
  });
}

/** Starts a private X display; gives `{ xvfb, pantalla }` (kill the group of `xvfb` when done). */
export async function abrirPantalla(entorno = process.env) {
  const xvfb = lanzar('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'], {
    env: entorno,
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
  });
  const pantalla = await conLimite(
    new Promise((resolver, rechazar) => {
      let texto = '';
      xvfb.stdio[3].on('data', (d) => {
        texto += d;
        if (texto.includes('\n')) resolver(`:${texto.trim()}`);
      });
      xvfb.once('exit', () => rechazar(new Error(`Xvfb ended at start:\n${xvfb.salida}`)));
    }),
    LIMITE_ARRANQUE_MS,
    'Xvfb did not report a display',
  );
  return { xvfb, pantalla };
}

async function esperarDriver(puerto, driver) {
  const hasta = Date.now() + LIMITE_ARRANQUE_MS;
  while (Date.now() < hasta) {
    if (!vivo(driver)) throw new Error(`WebKitWebDriver ended at start:\n${driver.salida}`);
    try {
      const r = await fetch(`http://127.0.0.1:${puerto}/status`);
      if (r.ok && (await r.json()).value?.ready) return;
    } catch {}
    await esperar(20);
  }
  throw new Error(`WebKitWebDriver did not get ready:\n${driver.salida}`);
}

/**
 * Starts VELKORA (or `programa`, a build of it) and returns `{ driver, entorno, inicioMs, cerrar, captura, vigilar }`.
 * `entorno` is the environment the program runs with (its XDG folders are temporary).
 */
export async function abrirVentana({ entornoExtra = {}, programa = PROGRAMA } = {}) {
  const tmp = mkdtempSync(path.join(tmpdir(), 'velkora-e2e-'));
  const carpeta = (nombre) => {
    const p = path.join(tmp, nombre);
    mkdirSync(p, { mode: 0o700 });
    return p;
  };
  const entorno = {
    ...process.env,
    XDG_CACHE_HOME: carpeta('cache'),
    XDG_CONFIG_HOME: carpeta('config'),
    XDG_DATA_HOME: carpeta('datos'),
    XDG_RUNTIME_DIR: carpeta('runtime'),
    GDK_BACKEND: 'x11',
    NO_AT_BRIDGE: '1',
    VELKORA_AUTOMATIZACION: '1',
    ...entornoExtra,
  };
  delete entorno.WAYLAND_DISPLAY;

  const procesos = [];
  let driver;
  const cerrar = async () => {
    if (driver) {
      await conLimite(driver.quit(), 5000, 'quit').catch(() => {});
      driver = undefined;
    }
    for (const p of procesos.reverse()) await matarGrupo(p);
    rmSync(tmp, { recursive: true, force: true });
  };

  try {
    const { xvfb, pantalla } = await abrirPantalla(entorno);
    procesos.push(xvfb);
    entorno.DISPLAY = pantalla;

    const puerto = await puertoLibre();
    const webdriver = lanzar('dbus-run-session', ['--', 'WebKitWebDriver', `--port=${puerto}`], {
      env: entorno,
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    procesos.push(webdriver);
    await esperarDriver(puerto, webdriver);

    const inicioMs = Date.now();
    const sesion = new Builder()
      .usingServer(`http://127.0.0.1:${puerto}`)
      .withCapabilities({
        browserName: 'velkora',
        'webkitgtk:browserOptions': { binary: programa, args: [] },
      })
      .build();
    driver = await conLimite(
      sesion.getSession().then(() => sesion),
      LIMITE_SESION_MS,
      'no WebDriver session within the time limit (is automation on in the program?)',
    ).catch((e) => {
      e.message += `\n--- driver and program output ---\n${webdriver.salida}`;
      throw e;
    });

    const captura = async (nombre) => {
      if (!driver) return;
      mkdirSync(ARTEFACTOS, { recursive: true });
      const png = await driver.takeScreenshot();
      writeFileSync(path.join(ARTEFACTOS, `${nombre.replace(/[^\w.-]+/g, '_')}.png`), png, 'base64');
    };
    // Runs one check and keeps a screenshot of the window if it fails.
    const vigilar = async (nombre, fn) => {
      try {
        return await fn(driver);
      } catch (e) {
        await captura(nombre).catch(() => {});
        throw e;
      }
    };
    const x11 = async (programa, args) =>
      (await promisify(execFile)(programa, args, { env: entorno })).stdout;

    return { driver, entorno, inicioMs, grupo: webdriver.pid, cerrar, captura, vigilar, x11, salida: () => webdriver.salida };
  } catch (e) {
    await cerrar();
    throw e;
  }
}

/** Waits until the page from the embedded table has rendered its root. */
export async function esperarPagina(driver, limiteMs = 15_000) {
  await driver.wait(
    async () =>
      driver.executeScript(
        "return document.readyState === 'complete' && !!document.querySelector('#raiz')?.childElementCount",
      ),
    limiteMs,
    'the page did not render',
  );
}

/** Calls a command through the page's own command module; gives `{ ok, valor }` or `{ ok: false, error }`. */
export async function invocar(driver, cmd, args = {}) {
  return driver.executeAsyncScript(
    `const [cmd, args, listo] = arguments;
     import('/assets/core-DhEqZVGG.js')
       .then((m) => m.invocar(cmd, args))
       .then((valor) => listo({ ok: true, valor }), (e) => listo({ ok: false, error: String(e?.message ?? e) }));`,
    cmd,
    args,
  );
}

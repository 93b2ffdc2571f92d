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

/** A TCP port nobody listens on now, for a server a test starts. */
export async function puertoLibre() {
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
 * With `aparte` the program is started here rather than by the driver, which reaches it at its
 * inspector server: a driver kills the program it started when WebKit ends its session, as it
 * does when the page's process dies, and `retomar()` then opens a new session on the same program.
 */
export async function abrirVentana({ entornoExtra = {}, programa = PROGRAMA, aparte = false } = {}) {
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

    // A driver and its session: one that starts the program, or one on the running program's
    // inspector server (`--target`), after WebKit ended the first session.
    const nuevaSesion = async (destino) => {
      const puerto = await puertoLibre();
      const args = ['--', 'WebKitWebDriver', `--port=${puerto}`, ...(destino ? [`--target=${destino}`] : [])];
      const webdriver = lanzar('dbus-run-session', args, { env: entorno, stdio: ['ignore', 'pipe', 'pipe'] });
      procesos.push(webdriver);
      await esperarDriver(puerto, webdriver);
      const inicio = Date.now();
      const sesion = new Builder()
        .usingServer(`http://127.0.0.1:${puerto}`)
        .withCapabilities({
          browserName: 'velkora',
          ...(destino ? {} : { 'webkitgtk:browserOptions': { binary: programa, args: [] } }),
        })
        .build();
      const nuevo = await conLimite(
        sesion.getSession().then(() => sesion),
        LIMITE_SESION_MS,
        'no WebDriver session within the time limit (is automation on in the program?)',
      ).catch((e) => {
        e.message += `\n--- driver and program output ---\n${webdriver.salida}`;
        throw e;
      });
      return { webdriver, nuevo, inicio };
    };

    let destino = null;
    let lanzador = null;
    if (aparte) {
      const puerto = await puertoLibre();
      destino = `127.0.0.1:${puerto}`;
      lanzador = lanzar('dbus-run-session', ['--', programa], {
        env: { ...entorno, WEBKIT_INSPECTOR_SERVER: destino },
        stdio: ['ignore', 'pipe', 'pipe'],
      });
      procesos.push(lanzador);
      const hasta = Date.now() + LIMITE_ARRANQUE_MS;
      while (!(await new Promise((r) => net.connect(puerto, '127.0.0.1').once('connect', function () { this.destroy(); r(true); }).once('error', () => r(false))))) {
        if (!vivo(lanzador) || Date.now() > hasta) throw new Error(`the program did not open its inspector server:\n${lanzador.salida}`);
        await esperar(50);
      }
    }
    const primera = await nuevaSesion(destino);
    let driverActual = primera.webdriver;
    const inicioMs = primera.inicio;
    const webdriver = lanzador ?? primera.webdriver;
    driver = primera.nuevo;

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

    const ventana = { driver, aparte, entorno, inicioMs, grupo: webdriver.pid, cerrar, captura, vigilar, x11, salida: () => webdriver.salida };
    /** A new session on the same program (started `aparte`), after its page died. */
    ventana.retomar = async () => {
      if (!destino) throw new Error('only a program started apart can be taken over');
      await conLimite(driver.quit(), 5000, 'quit').catch(() => {});
      // The old driver keeps its connection to the program's inspector, and with it the old session.
      await matarGrupo(driverActual);
      const otra = await nuevaSesion(destino);
      driverActual = otra.webdriver;
      driver = otra.nuevo;
      ventana.driver = driver;
      return driver;
    };
    return ventana;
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

/** The page's command module, at its fixed path in the embedded table. */
export const MODULO_COMANDOS = '/assets/core-DhEqZVGG.js';

/** Calls a command through the page's own command module; gives `{ ok, valor }` or `{ ok: false, error }`. */
export async function invocar(driver, cmd, args = {}) {
  return driver.executeAsyncScript(
    `const [cmd, args, listo] = arguments;
     import('${MODULO_COMANDOS}')
       .then((m) => m.invocar(cmd, args))
       .then((valor) => listo({ ok: true, valor }), (e) => listo({ ok: false, error: String(e?.message ?? e) }));`,
    cmd,
    args,
  );
}

// ---- helpers on the page, shared by every window test ----

// A scope for the lookups below: a CSS selector, or the whole page.
const RAIZ_DE = `const raiz = arguments[1] ? document.querySelector(arguments[1]) : document;`;

/** The control a visible label names (the kit ties each label to its control), or the one with that aria-label. */
export function campo(d, etiqueta, { dentro = null, limiteMs = 10_000 } = {}) {
  return d.wait(
    () =>
      d.executeScript(
        `${RAIZ_DE}
         if (!raiz) return null;
         return [...raiz.querySelectorAll('label')].find((l) => l.textContent.trim() === arguments[0])?.control
           ?? [...raiz.querySelectorAll('input, select, textarea')].find((c) => c.getAttribute('aria-label') === arguments[0])
           ?? null`,
        etiqueta,
        dentro,
      ),
    limiteMs,
    `no field labelled ${etiqueta}`,
  );
}

/** An enabled button by its text or its aria-label. */
export function boton(d, texto, { dentro = null, limiteMs = 10_000 } = {}) {
  return d.wait(
    () =>
      d.executeScript(
        `${RAIZ_DE}
         if (!raiz) return null;
         return [...raiz.querySelectorAll('button')].find((b) => !b.disabled &&
           (b.textContent.trim() === arguments[0] || b.getAttribute('aria-label') === arguments[0])) ?? null`,
        texto,
        dentro,
      ),
    limiteMs,
    `no button ${texto}`,
  );
}

export async function pulsar(d, texto, opciones) {
  const b = await boton(d, texto, opciones);
  try {
    await b.click();
  } catch (e) {
    // A toast lying over the button for its few seconds: pressed beneath it.
    if (!/ClickIntercepted|NotInteractable/.test(e.name)) throw e;
    await d.executeScript('arguments[0].click()', b);
  }
}

export function esperarTexto(d, texto, limiteMs = 15_000) {
  return d.wait(
    () => d.executeScript('return document.body.innerText.includes(arguments[0])', texto),
    limiteMs,
    `no text ${texto}`,
  );
}

/** The first element matching a selector, once there is one. */
export function esperarElemento(d, selector, limiteMs = 15_000) {
  return d.wait(() => d.executeScript('return document.querySelector(arguments[0])', selector), limiteMs, `no ${selector}`);
}

export function esperarSin(d, selector, limiteMs = 15_000) {
  return d.wait(
    () => d.executeScript('return !document.querySelector(arguments[0])', selector),
    limiteMs,
    `${selector} stayed`,
  );
}

export async function escribir(elemento, texto) {
  await elemento.clear();
  await elemento.sendKeys(texto);
}

/** A command's value through the page, failing the test with the backend's text when it is refused. */
export async function valor(d, cmd, args) {
  const r = await invocar(d, cmd, args);
  if (!r.ok) throw new Error(`${cmd}: ${r.error}`);
  return r.valor;
}

/** A key pressed on the window, as a keyboard does it (the till's keys listen there). */
export function tecla(d, key) {
  return d.executeScript('window.dispatchEvent(new KeyboardEvent("keydown", { key: arguments[0], bubbles: true }))', key);
}

// Waits until the page has painted what it holds now, so that a screenshot shows it.
export function pintado(d) {
  return d.executeAsyncScript('const listo = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => listo()));');
}

export const CODIGO_GERENTE = '482915730461';

/** The first setup of a fresh station through the access screens, as its owner does it. */
export async function configurarPorPantalla(
  d,
  { negocio = 'Almacén del Puerto', nombre = 'Ana Paz', usuario = 'ana', codigo = CODIGO_GERENTE } = {},
) {
  await (await campo(d, 'Nombre del negocio')).sendKeys(negocio);
  await (await campo(d, 'Su nombre y apellido')).sendKeys(nombre);
  await (await campo(d, 'Nombre de acceso')).sendKeys(usuario);
  await (await campo(d, 'Código de acceso')).sendKeys(codigo);
  await (await campo(d, 'Repetir el código')).sendKeys(codigo);
  await pulsar(d, 'Configurar el equipo');
  // Deriving the key from the code takes a while on a busy machine.
  await esperarElemento(d, '[data-testid="codigo-recuperacion"]', 30_000);
  await pulsar(d, 'Lo anoté, continuar');
  await boton(d, 'Cerrar sesión');
}

/** Signs in with the manager's code on the sign-in screen; waits for the frame. */
export async function ingresar(d, codigo = CODIGO_GERENTE) {
  await (await campo(d, 'Código de acceso')).sendKeys(codigo);
  await esperarElemento(d, '.qz-sidebar');
}

/** The station's language, set through the backend and shown after a reload. */
async function ponerIdioma(d, idioma) {
  const equipo = await valor(d, 'leer_equipo');
  await valor(d, 'guardar_equipo', { nuevo: { ...equipo, idioma } });
  await d.navigate().refresh();
  await esperarPagina(d);
}

const TEXTOS_CAJA = {
  es: { abrir: 'Abrir Caja', campo: 'Código o nombre del producto', exacto: 'Importe exacto', recibido: 'Importe recibido', nueva: 'Nueva venta' },
  en: { abrir: 'Open Till', campo: 'Product code or name', exacto: 'Exact amount', recibido: 'Amount received', nueva: 'New sale' },
};

/** The till's lines as [code, units], in the order they were added. */
function renglonesDeCaja(d) {
  return d.executeScript(
    `return [...document.querySelectorAll('.qz-renglon')].map((r) =>
       [r.querySelector('.qz-renglon__producto .qz-mono').textContent, Number(r.querySelector('.qz-renglon__unidades').value)])`,
  );
}

/** Opens the till and scans the codes one after the other, as a reader types them. */
export async function escanearEnCaja(d, codigos, idioma = 'es') {
  const x = TEXTOS_CAJA[idioma];
  await pulsar(d, x.abrir);
  await esperarElemento(d, '.qz-facturador');
  const busqueda = await campo(d, x.campo);
  for (const c of codigos) await busqueda.sendKeys(c, '\uE007');
  // A code scanned again adds a unit to its line rather than a second line.
  const esperados = [...new Set(codigos)].map((c) => [c, codigos.filter((o) => o === c).length]);
  await d.wait(
    async () => JSON.stringify(await renglonesDeCaja(d)) === JSON.stringify(esperados),
    10_000,
    `the till's lines are not ${JSON.stringify(esperados)}`,
  );
}

/**
 * One cash sale of the codes through the till, the exact amount received; gives the receipt's text
 * and leaves the till. `alPaso` is called with "caja", "cobro" and "recibo" as each is on screen.
 */
export async function venderEnEfectivo(d, codigos, { idioma = 'es', alPaso = async () => {} } = {}) {
  const x = TEXTOS_CAJA[idioma];
  await escanearEnCaja(d, codigos, idioma);
  await alPaso('caja');
  await pulsar(d, x.exacto);
  await esperarElemento(d, '.qz-facturador__cambio');
  await alPaso('cobro');
  // Confirmed from the keyboard, as at the counter: the previous sale's toast may still cover the
  // charge button for a moment.
  await (await campo(d, x.recibido)).sendKeys('\uE007');
  const ticket = await esperarElemento(d, '.qz-ticket');
  await alPaso('recibo');
  const texto = await ticket.getText();
  await pulsar(d, x.nueva);
  await esperarElemento(d, '.qz-facturador');
  await tecla(d, 'Escape');
  await esperarSin(d, '.qz-facturador');
  return texto;
}

/** The two window sizes every screen is looked at. */
const TAMANOS = [
  [1024, 640],
  [1920, 1080],
];

/** Runs `fn(idioma, ancho, alto)` in each language (the page reloaded) at each window size. */
export async function enCadaIdiomaYTamano(d, fn, tamanos = TAMANOS) {
  for (const idioma of ['es', 'en']) {
    await ponerIdioma(d, idioma);
    for (const [ancho, alto] of tamanos) {
      await d.manage().window().setRect({ width: ancho, height: alto });
      await fn(idioma, ancho, alto);
    }
  }
}

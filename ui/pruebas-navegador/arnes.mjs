// Shared harness of the browser tests: serves the test build on 127.0.0.1 with a free port, launches
// Debian's chromium through playwright-core and stops both at the end. Each test file calls `iniciar`
// once (in `before`) and `cerrar` (in `after`). A screen test is one more `*.test.mjs` file here that
// opens the real page with `entorno.abrir('/')`; `npm run test:navegador` builds and runs them all.
import { createServer } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import { extname, join, normalize, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const CONSTRUIDO = fileURLToPath(new URL('./.construido', import.meta.url));

const TIPOS = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.ico': 'image/x-icon',
  '.woff': 'font/woff',
  '.woff2': 'font/woff2',
};

export const ARGUMENTOS_CHROMIUM = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

// Answers like the program does: a path without an extension that names no file gets the page, a
// missing file with an extension gets 404.
async function responder(pedido, respuesta) {
  const ruta = decodeURIComponent(new URL(pedido.url, 'http://x').pathname);
  let archivo = normalize(join(CONSTRUIDO, ruta));
  if (archivo !== CONSTRUIDO && !archivo.startsWith(CONSTRUIDO + sep)) {
    respuesta.writeHead(403).end();
    return;
  }
  const datos = await stat(archivo).catch(() => null);
  if (datos?.isDirectory()) archivo = join(archivo, 'index.html');
  else if (!datos && extname(archivo) === '') archivo = join(CONSTRUIDO, 'index.html');
  try {
    const cuerpo = await readFile(archivo);
    respuesta.writeHead(200, {
      'content-type': TIPOS[extname(archivo)] ?? 'application/octet-stream',
      'cache-control': 'no-store',
    });
    respuesta.end(cuerpo);
  } catch {
    respuesta.writeHead(404).end();
  }
}

function servir() {
  return new Promise((resolver, rechazar) => {
    const servidor = createServer((pedido, respuesta) => {
      responder(pedido, respuesta).catch(() => respuesta.writeHead(500).end());
    });
    servidor.once('error', rechazar);
    servidor.listen(0, '127.0.0.1', () => resolver(servidor));
  });
}

/**
 * Starts the server and the browser. `abrir(ruta)` gives a page of a fresh browser context (its own
 * storage, so nothing leaks between tests) once the page has loaded.
 */
export async function iniciar() {
  await stat(join(CONSTRUIDO, 'index.html')).catch(() => {
    throw new Error('falta la construcción de prueba: correr "npm run test:navegador" en ui/');
  });
  const servidor = await servir();
  const { port } = servidor.address();
  const base = `http://127.0.0.1:${port}`;
  let navegador;
  try {
    // Playwright gives every launch a fresh temporary user-data-dir of its own.
    navegador = await chromium.launch({
      executablePath: '/usr/bin/chromium',
      headless: true,
      args: ARGUMENTOS_CHROMIUM,
    });
  } catch (e) {
    servidor.close();
    throw e;
  }
  const contextos = [];

  return {
    base,
    navegador,
    async abrir(ruta = '/') {
      const contexto = await navegador.newContext();
      contextos.push(contexto);
      const pagina = await contexto.newPage();
      const errores = [];
      pagina.on('pageerror', (e) => errores.push(e));
      pagina.errores = errores;
      await pagina.goto(base + ruta);
      return pagina;
    },
    async cerrar() {
      for (const c of contextos) await c.close().catch(() => {});
      await navegador.close().catch(() => {});
      servidor.closeAllConnections?.();
      await new Promise((r) => servidor.close(() => r()));
    },
  };
}

/** Opens the test page that puts the bridge on window, and waits until it is there. */
export async function abrirPuente(entorno) {
  const pagina = await entorno.abrir('/pruebas-navegador/paginas/puente.html');
  await pagina.waitForFunction(() => 'puente' in window);
  return pagina;
}

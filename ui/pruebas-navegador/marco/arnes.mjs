// Serves the interface with Vite (browser mode of the bridge) and drives it in Debian's chromium.
// With `conPantallas`, the frame mounts stand-in screens so navigation can be exercised before the real ones exist.

import { mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { createServer } from 'vite';
import { chromium } from 'playwright-core';
import { ARGUMENTOS_CHROMIUM } from '../arnes.mjs';

const aqui = path.dirname(fileURLToPath(import.meta.url));
export const UI = path.resolve(aqui, '../..');
export const ARTEFACTOS = path.join(UI, 'pruebas-navegador', 'artefactos');
const FICTICIAS = path.join(aqui, 'pantallas.tsx');

function pantallasFicticias() {
  return {
    name: 'pantallas-ficticias',
    enforce: 'pre',
    resolveId(fuente, importador) {
      if (fuente === './pantallas' && importador && importador.replaceAll('\\', '/').endsWith('/src/App.tsx')) {
        return FICTICIAS;
      }
      return null;
    },
  };
}

/** `plugins`: further Vite plugins, for a test that swaps a module of its own in. */
export async function servir({ conPantallas, plugins = [] }) {
  // Each server optimises its dependencies into its own folder: test files run side by side, and two
  // servers rewriting one shared cache leave a page waiting on modules that were just replaced.
  const cache = mkdtempSync(path.join(tmpdir(), 'velkora-vite-'));
  const servidor = await createServer({
    configFile: path.join(UI, 'vite.config.ts'),
    root: UI,
    cacheDir: cache,
    logLevel: 'error',
    server: { port: 0, host: '127.0.0.1', strictPort: false, hmr: false },
    plugins: [...(conPantallas ? [pantallasFicticias()] : []), ...plugins],
  });
  await servidor.listen();
  const direccion = servidor.httpServer.address();
  return {
    url: `http://127.0.0.1:${direccion.port}/`,
    cerrar: async () => {
      await servidor.close();
      rmSync(cache, { recursive: true, force: true });
    },
  };
}

export async function navegador() {
  const datos = mkdtempSync(path.join(tmpdir(), 'velkora-chromium-'));
  // A fresh profile folder per run; Playwright takes it as the persistent context's directory.
  const contexto = await chromium.launchPersistentContext(datos, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1280, height: 800 },
    args: ['--headless', ...ARGUMENTOS_CHROMIUM],
  });
  return {
    contexto,
    cerrar: async () => {
      await contexto.close();
      rmSync(datos, { recursive: true, force: true });
    },
  };
}

export async function captura(page, nombre) {
  mkdirSync(ARTEFACTOS, { recursive: true });
  await page.screenshot({ path: path.join(ARTEFACTOS, `${nombre}.png`) });
}

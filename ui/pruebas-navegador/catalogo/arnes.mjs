// The catalog, users and payment-settings tests: the real page in browser mode, with the browser
// memory extended (memoria-ampliada.ts) so that what the browser mode leaves to the desktop window can
// be exercised too.
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { navegador, servir } from '../marco/arnes.mjs';

const aqui = path.dirname(fileURLToPath(import.meta.url));
const AMPLIADA = path.join(aqui, 'memoria-ampliada.ts');
export const CODIGO = '482915736104';

const esPuente = (id) => id?.replaceAll('\\', '/').split('?')[0].endsWith('/src/puente/index.ts');

export function memoriaAmpliada() {
  return {
    name: 'memoria-ampliada',
    enforce: 'pre',
    resolveId(fuente, importador) {
      if (fuente === './memoria' && esPuente(importador)) return AMPLIADA;
      return null;
    },
    // The bridge hands the window-only functions of the memory no arguments (they only refuse); here
    // they do the work, so each one gets the command's arguments, in their order.
    transform(codigo, id) {
      if (!esPuente(id)) return null;
      return codigo.replace(
        /ejecutar\(\s*('[a-z_]+'),\s*(\{[^{}]*\}),\s*memoria\.(\w+)(?=[,)\s])/g,
        (_, cmd, args, f) => `ejecutar(${cmd}, ${args}, () => memoria.${f}(...Object.values(${args}))`,
      );
    },
  };
}

export async function iniciar() {
  const [servidor, chromium] = await Promise.all([servir({ conPantallas: false, plugins: [memoriaAmpliada()] }), navegador()]);
  return {
    servidor,
    chromium,
    async cerrar() {
      await chromium.cerrar();
      await servidor.cerrar();
    },
  };
}

/** A page without entry animations at the given size, signed in as a manager (the browser mode's sample user). */
export async function entrar(entorno, { ancho = 1280, alto = 800, antes } = {}) {
  const page = await entorno.chromium.contexto.newPage();
  await page.setViewportSize({ width: ancho, height: alto });
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await page.goto(entorno.servidor.url);
  await page.waitForFunction(() => '__prueba' in window);
  if (antes) await page.evaluate(antes);
  await page.getByLabel('Nombre del negocio').fill('Almacén Prueba');
  await page.getByLabel('Su nombre y apellido').fill('Ana Paz');
  await page.getByLabel('Nombre de acceso').fill('ana');
  await page.getByLabel('Código de acceso').fill(CODIGO);
  await page.getByLabel('Repetir el código').fill(CODIGO);
  await page.getByRole('button', { name: 'Configurar el equipo' }).click();
  await page.getByRole('button', { name: 'Lo anoté, continuar' }).click();
  await page.getByRole('navigation').waitFor();
  return page;
}

/** Calls a bridge function from the page, as a screen would. */
export function puente(page, nombre, ...args) {
  return page.evaluate(
    async ([n, a]) => {
      const p = await import('/src/puente/index.ts');
      return p[n](...a);
    },
    [nombre, args],
  );
}

export const llamadas = (page, nombre) =>
  page.evaluate((n) => window.__prueba.llamadas.filter(([f]) => f === n).map(([, a]) => a), nombre);

export async function ir(page, nombre) {
  await page.getByRole('navigation').getByRole('button', { name: nombre }).click();
}

/** The toast on screen: its title and text. */
export async function aviso(page) {
  const toast = page.locator('.qz-toast');
  await toast.waitFor();
  return {
    titulo: (await toast.locator('.qz-toast__title').textContent()) ?? '',
    texto: (await toast.locator('.qz-toast__text').textContent().catch(() => '')) ?? '',
    tono: (await toast.getAttribute('class')).match(/qz-toast--(\w+)/)?.[1] ?? 'ok',
  };
}

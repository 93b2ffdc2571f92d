// Shared steps of the till's browser tests and its benchmark: the real page in browser mode, a
// station set up, the demo products loaded and the till open.
import { navegador, servir } from '../marco/arnes.mjs';

export { captura } from '../marco/arnes.mjs';

export async function arrancar() {
  const [servidor, chromium] = await Promise.all([servir({ conPantallas: false }), navegador()]);
  return {
    servidor,
    chromium,
    async cerrar() {
      await chromium.cerrar();
      await servidor.cerrar();
    },
  };
}

/** The bridge of the page itself (the same modules the screens use). */
export const puente = (page, fn, ...args) =>
  page.evaluate(
    async ([cuerpo, resto]) => {
      const p = await import('/src/puente/index.ts');
      const m = await import('/src/puente/memoria.ts');
      return new Function('p', 'm', 'args', `return (${cuerpo})(p, m, ...args)`)(p, m, resto);
    },
    [fn.toString(), args],
  );

/** Sets the station up through the first-run screen and signs in. */
export async function configurar(page) {
  // The first page of a run waits for the development server to prepare every module.
  await page.getByLabel('Nombre del negocio').waitFor({ timeout: 120_000 });
  await page.getByLabel('Nombre del negocio').fill('Almacén Prueba');
  await page.getByLabel('Su nombre y apellido').fill('Ana Paz');
  await page.getByLabel('Nombre de acceso').fill('ana');
  await page.getByLabel('Código de acceso').fill('482915736104');
  await page.getByLabel('Repetir el código').fill('482915736104');
  await page.getByRole('button', { name: 'Configurar el equipo' }).click();
  await page.getByRole('button', { name: 'Lo anoté, continuar' }).click();
  await page.getByRole('navigation').waitFor();
}

/**
 * A page signed in with the demo products loaded and the till open. `antes` runs in the page before
 * anything of it loads (for instance to watch the print call).
 */
export async function abrirCaja(entorno, { ancho = 1280, alto = 800, antes, idioma = 'es' } = {}) {
  const page = await entorno.chromium.contexto.newPage();
  await page.setViewportSize({ width: ancho, height: alto });
  await page.emulateMedia({ reducedMotion: 'reduce' });
  if (antes) await page.addInitScript(antes);
  await page.goto(entorno.servidor.url);
  await configurar(page);
  await puente(page, async (p) => {
    await p.cargarDemostracion();
    await p.guardarEquipo({ ...(await p.leerEquipo()), nombre: 'Caja 1' });
  });
  if (idioma === 'en') {
    // The language is read again when a session opens; a reload would empty the browser's memory.
    await puente(page, async (p) => p.guardarEquipo({ ...(await p.leerEquipo()), idioma: 'en' }));
    await page.getByRole('button', { name: 'Cerrar sesión' }).click();
    await page.getByLabel('Código de acceso').fill('482915736104');
    await page.getByRole('button', { name: 'Sign out' }).waitFor();
  }
  await page.getByRole('button', { name: idioma === 'en' ? 'Open Till' : 'Abrir Caja' }).click();
  await page.locator('.qz-facturador').waitFor();
  return page;
}

/** The demo products' codes, in catalog order of creation. */
export const codigos = (page) => puente(page, async (p) => (await p.codigosDemostracion()).map(([c]) => c));

// Counts the print calls instead of opening the dialog, and keeps every 16-byte identifier drawn.
export function vigilar() {
  window.__impresiones = [];
  window.print = () => window.__impresiones.push(performance.now());
  window.__ids = [];
  const original = Crypto.prototype.getRandomValues;
  Crypto.prototype.getRandomValues = function (arreglo) {
    const r = original.call(this, arreglo);
    if (arreglo.length === 16) window.__ids.push([...arreglo].map((b) => b.toString(16).padStart(2, '0')).join(''));
    return r;
  };
}

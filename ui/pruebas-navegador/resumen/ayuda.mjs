// Shared by the browser tests of the summary, movements, reconciliation and connections screens:
// the real page served by Vite in the browser mode, and a signed-in page with a seeded history.
import { after, before } from 'node:test';
import { navegador, servir } from '../marco/arnes.mjs';

export { captura } from '../marco/arnes.mjs';

const CODIGO = '482915736104';
let servidor;
let chromium;

/** Starts the page server and the browser for the calling test file, and stops them after it. */
export function prepararNavegador() {
  before(async () => {
    [servidor, chromium] = await Promise.all([servir({ conPantallas: false }), navegador()]);
  });
  after(async () => {
    await chromium?.cerrar();
    await servidor?.cerrar();
  });
}

/**
 * Signs in on a fresh page, the station record set first (language, role, name), with reduced
 * motion so nothing is caught mid-animation. `mes` seeds a month of sales, `otraCaja` two movements
 * a linked till sent, `vinculos` the central station's links, `pendientes` the unsent count.
 */
export async function entrar({ ancho = 1280, alto = 800, idioma = 'es', rol = 'sin-definir', mes = false, otraCaja = false, vinculos = false, pendientes = 0 } = {}) {
  const page = await chromium.contexto.newPage();
  const errores = [];
  page.on('pageerror', (e) => errores.push(e));
  page.errores = errores;
  await page.setViewportSize({ width: ancho, height: alto });
  await page.emulateMedia({ reducedMotion: 'reduce' });
  if (rol === 'terminal') {
    // Not even for a moment may a linked till draw the business's summary.
    await page.addInitScript(() => {
      new MutationObserver(() => {
        if (document.querySelector('.qz-page--resumen')) window.resumenDibujado = true;
      }).observe(document, { subtree: true, childList: true });
    });
  }
  await page.goto(servidor.url);
  await page.evaluate(
    async ({ idioma, rol, mes, otraCaja, vinculos, pendientes }) => {
      const memoria = await import('/src/puente/memoria.ts');
      const semilla = await import('/pruebas-navegador/resumen/semilla.ts');
      const equipo = await memoria.leerEquipo();
      await memoria.guardarEquipo({ ...equipo, idioma, rol, nombre: 'Mostrador' });
      const ahora = Date.now();
      const ventas = mes ? semilla.mesDeVentas(ahora, { sinEvidencia: true }) : { movimientos: [], ventas: [] };
      memoria.sembrar({
        movimientos: [...ventas.movimientos, ...(otraCaja ? semilla.deOtraCaja(ahora) : [])],
        ventas: ventas.ventas,
        vinculos: vinculos ? semilla.vinculosDePrueba(ahora) : [],
        pendientes,
      });
    },
    { idioma, rol, mes, otraCaja, vinculos, pendientes },
  );
  await page.getByLabel('Nombre del negocio').fill('Almacén Prueba');
  await page.getByLabel('Su nombre y apellido').fill('Ana Paz');
  await page.getByLabel('Nombre de acceso').fill('ana');
  await page.getByLabel('Código de acceso').fill(CODIGO);
  await page.getByLabel('Repetir el código').fill(CODIGO);
  await page.getByRole('button', { name: 'Configurar el equipo' }).click();
  await page.getByRole('button', { name: 'Lo anoté, continuar' }).click();
  if (rol === 'terminal') {
    // A linked till opens on the till alone: the summary it would open on is not shown there.
    await page.getByRole('search').waitFor();
    if (await page.getByRole('navigation').count()) throw new Error('a side bar behind the till');
    if (await page.evaluate(() => window.resumenDibujado)) throw new Error('the summary drawn on a linked till');
  } else {
    await page.getByRole('navigation').waitFor();
  }
  return page;
}

export const ir = async (page, nombre) => {
  await page.getByRole('navigation').getByRole('button', { name: nombre }).click();
};

/** From the till of a linked till, which has no side bar, the shortcut is the way to its reconciliation. */
export const conciliacionDesdeLaCaja = async (page) => {
  await page.keyboard.press('Control+5');
  await page.getByRole('navigation').waitFor();
};

/** What the page's memory holds, summed by the test itself (plain numbers: the amounts are small). */
export const historial = (page) =>
  page.evaluate(async () => {
    const memoria = await import('/src/puente/memoria.ts');
    const movimientos = await memoria.listarMovimientos();
    const ahora = new Date();
    const inicioMes = new Date(ahora.getFullYear(), ahora.getMonth(), 1).getTime();
    const inicioHoy = new Date(ahora.getFullYear(), ahora.getMonth(), ahora.getDate()).getTime();
    const suma = (lista) => lista.reduce((s, m) => s + m.monto_centavos, 0);
    const delMes = movimientos.filter((m) => m.ocurrido_en >= inicioMes);
    return {
      todos: movimientos.length,
      total: suma(movimientos),
      mes: suma(delMes),
      cantidadMes: delMes.length,
      hoy: suma(delMes.filter((m) => m.ocurrido_en >= inicioHoy)),
      porMedio: Object.fromEntries(['Efectivo', 'Débito', 'Crédito', 'QR'].map((x) => [x, movimientos.filter((m) => m.medio === x)])),
    };
  });

// Written by the platform's number formatting, not by the money package under test.
export const pesos = (centavos) => `$ ${new Intl.NumberFormat('es-AR', { minimumFractionDigits: 2 }).format(centavos / 100)}`;
export const tarjeta = (page, titulo) => page.getByRole('button', { name: `Ampliar: ${titulo}` });

// Screenshots of the configuration screen and the test bench in both languages at the two window
// sizes the program is used at, for a person to look at; each also checks nothing spills sideways.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { captura } from '../marco/arnes.mjs';
import { abrirConfiguracion, entrar, iniciar, preparar } from './arnes.mjs';

let entorno;
before(async () => {
  entorno = await iniciar();
});
after(async () => {
  await entorno?.cerrar();
});

const DATOS = {
  alertas: [
    { clave: 'neto.sin_tasas', nivel: 'aviso', detalle: '' },
    { clave: 'equipos.detectados', nivel: 'bien', detalle: 'USB 0c2e:0b61 Honeywell, ttyUSB0' },
    { clave: 'lector.sin_elegir', nivel: 'falta', detalle: '' },
    { clave: 'papel.sin_definir', nivel: 'aviso', detalle: '' },
  ],
  respaldos: [
    { id: '5f0c9a13e2b74d81', creado_en: Date.UTC(2026, 11, 14, 21, 4), creado_por: 'ana', terminal_id: '', cantidad_archivos: 12, bytes: '482113', integridad: 'verificada', verificado_en: Date.UTC(2026, 11, 14, 21, 5) },
    { id: '0a7e33b1c9d24f60', creado_en: Date.UTC(2026, 11, 10, 9, 30), creado_por: 'ana', terminal_id: '', cantidad_archivos: 11, bytes: '401877', integridad: 'pendiente', verificado_en: null },
  ],
  cierres: [
    { operacion_id: 'op1', paso_actual: 'stock_intencion', bruto_centavos: 12345, moneda: 'USD', usuario_nombre: 'Ana Paz', terminal_nombre: 'Caja 1', iniciado_en: Date.UTC(2026, 11, 15, 18, 5) },
  ],
};

const SECCIONES = {
  es: ['General', 'Equipo y red', 'Alertas', 'Seguridad', 'Respaldos', 'Guía'],
  en: ['General', 'Machine and network', 'Alerts', 'Security', 'Backups', 'Guide'],
};

const TAMANOS = [
  [1024, 640],
  [1920, 1080],
];

async function sinDesborde(page, nombre) {
  const ancho = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
  assert.ok(ancho <= 0, `${nombre}: the page is ${ancho}px wider than the window`);
}

describe('configuration screenshots', () => {
  for (const [ancho, alto] of TAMANOS) {
    for (const idioma of ['es', 'en']) {
      it(`${idioma} at ${ancho}x${alto}`, async () => {
        const page = await entrar(entorno, { ancho, alto });
        await preparar(page, DATOS);
        await abrirConfiguracion(page);
        if (idioma === 'en') {
          await page.getByLabel('Idioma de la interfaz').selectOption('en');
          await page.getByRole('heading', { name: 'How this machine works.' }).waitFor();
        }
        if (idioma === 'en') {
          await page.getByRole('button', { name: 'Machine and network', exact: true }).click();
          await page.getByLabel('Card reader').selectOption('stripe');
        } else {
          await page.getByRole('button', { name: 'Equipo y red', exact: true }).click();
          await page.getByLabel('Lector de tarjetas').selectOption('mercadopago_qr');
        }
        for (const seccion of SECCIONES[idioma]) {
          await page.getByRole('button', { name: seccion, exact: true }).click();
          await page.waitForTimeout(250);
          await sinDesborde(page, seccion);
          await captura(page, `configuracion-${idioma}-${ancho}x${alto}-${seccion.replaceAll(' ', '-').toLowerCase()}`);
        }
        await page.getByRole('button', { name: SECCIONES[idioma][1], exact: true }).click();
        await page.getByRole('button', { name: idioma === 'es' ? 'Banco de pruebas' : 'Test bench' }).click();
        await page.locator('[data-prueba="lector"]').waitFor();
        await page.getByRole('button', { name: idioma === 'es' ? 'Cargar productos de prueba' : 'Load test products' }).click();
        await page.waitForTimeout(300);
        await page.locator('.qz-banco').evaluate((b) => b.scrollTo(0, 0));
        await sinDesborde(page, 'banco');
        await captura(page, `banco-${idioma}-${ancho}x${alto}`);
      });
    }
  }
});

// What the cashier needs to finish a sale is in view and uncovered, in the browser mode in Debian's
// chromium, at the smallest window and a common laptop's, in both languages.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { abrirCaja, arrancar, captura, codigos } from './comun.mjs';

let entorno;
before(async () => {
  entorno = await arrancar();
});
after(async () => {
  await entorno?.cerrar();
});

const TEXTOS = {
  es: { campo: 'Código o nombre del producto', cobrar: 'Cobrar', nueva: 'Nueva venta', recibido: 'Importe recibido' },
  en: { campo: 'Product code or name', cobrar: 'Charge', nueva: 'New sale', recibido: 'Amount received' },
};

async function escanear(page, tx, codigo) {
  await page.getByLabel(tx.campo, { exact: true }).fill(codigo);
  await page.getByLabel(tx.campo, { exact: true }).press('Enter');
}

/**
 * Where the element is, and whether a click at its centre reaches it: the element the page finds at
 * that point is the element or inside it, not a toast, a bar or a panel laid over it.
 */
function aLaVista(page, selector) {
  return page.evaluate((s) => {
    const el = document.querySelector(s);
    if (!el) return null;
    const r = el.getBoundingClientRect();
    const x = r.left + r.width / 2;
    const y = r.top + r.height / 2;
    const dentro = x >= 0 && y >= 0 && x < innerWidth && y < innerHeight;
    const arriba = dentro ? document.elementFromPoint(x, y) : null;
    return {
      top: r.top,
      bottom: r.bottom,
      width: r.width,
      enVista: r.top >= 0 && r.bottom <= innerHeight && r.left >= 0 && r.right <= innerWidth,
      alcanzable: arriba !== null && el.contains(arriba),
      encima: arriba && !el.contains(arriba) ? arriba.outerHTML.slice(0, 100) : '',
    };
  }, selector);
}

async function pagina(ancho, alto) {
  const page = await entorno.chromium.contexto.newPage();
  await page.setViewportSize({ width: ancho, height: alto });
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await page.goto(entorno.servidor.url);
  return page;
}

const TAMANOS = [
  [1024, 640],
  [1280, 800],
];

describe('the till keeps its controls in view and uncovered', () => {
  for (const idioma of ['es', 'en']) {
    for (const [ancho, alto] of TAMANOS) {
      it(`${idioma} at ${ancho}x${alto}: the next sale's charge button right after a sale`, async () => {
        const tx = TEXTOS[idioma];
        const page = await abrirCaja(entorno, { ancho, alto, idioma, antes: () => (window.print = () => {}) });
        const [cafe, agua, cargador] = await codigos(page);
        for (const c of [cafe, agua, cargador]) await escanear(page, tx, c);
        await page.locator('.qz-renglon').nth(2).waitFor();
        await page.getByLabel(tx.recibido, { exact: true }).fill('5000');
        await page.getByRole('button', { name: tx.cobrar, exact: true }).click();
        await page.locator('.qz-ticket').waitFor();
        assert.equal(await page.locator('.qz-toast').count(), 1, 'the sale is told while its receipt shows');
        await page.getByRole('button', { name: tx.nueva, exact: true }).click();
        await escanear(page, tx, agua);
        await page.locator('.qz-renglon').first().waitFor();
        await page.getByRole('button', { name: tx.cobrar, exact: true }).isEnabled();
        const cobrar = await aLaVista(page, '.qz-facturador__cobrar');
        assert.ok(cobrar.enVista, `the charge button is in view: ${JSON.stringify(cobrar)}`);
        assert.ok(cobrar.alcanzable, `nothing lies over the charge button: ${cobrar.encima}`);
        assert.equal(await page.locator('.qz-toast').count(), 0, 'the last sale’s toast went with it');
        await captura(page, `vista-${idioma}-${ancho}x${alto}-siguiente`);
        await page.close();
      });
    }
  }
});

// The first setup is always in Spanish: the language is a setting of the station it creates.
describe('the first setup keeps its button in view', () => {
  for (const [ancho, alto] of TAMANOS) {
    it(`at ${ancho}x${alto}, and an empty submit says what is missing beside it`, async () => {
      const page = await pagina(ancho, alto);
      await page.getByLabel('Nombre del negocio').waitFor({ timeout: 120_000 });
      const boton = '.qz-acceso__acciones button[type="submit"]';
      const antes = await aLaVista(page, boton);
      assert.ok(antes.enVista && antes.alcanzable, `the button is in view: ${JSON.stringify(antes)}`);
      await page.getByRole('button', { name: 'Configurar el equipo' }).click();
      await page.getByText('Falta completar: Nombre del negocio, Su nombre y apellido, Nombre de acceso, Código de acceso, Repetir el código.').waitFor();
      const nota = await aLaVista(page, '.qz-acceso__acciones .qz-acceso__error');
      assert.ok(nota.enVista && nota.alcanzable, `what is missing is in view: ${JSON.stringify(nota)}`);
      const despues = await aLaVista(page, boton);
      assert.ok(despues.enVista && despues.alcanzable, `the button stays in view: ${JSON.stringify(despues)}`);
      await captura(page, `vista-es-${ancho}x${alto}-primera-configuracion`);
      await page.close();
    });
  }
});

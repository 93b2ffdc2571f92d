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
  es: {
    campo: 'Código o nombre del producto',
    cobrar: 'Cobrar',
    nueva: 'Nueva venta',
    recibido: 'Importe recibido',
    nuevoDescuento: 'Nuevo descuento',
    volver: 'Volver',
    configuracion: 'Configuración',
    equipo: 'Equipo y red',
    banco: 'Banco de pruebas',
    caja: 'Caja',
  },
  en: {
    campo: 'Product code or name',
    cobrar: 'Charge',
    nueva: 'New sale',
    recibido: 'Amount received',
    nuevoDescuento: 'New discount',
    volver: 'Back',
    configuracion: 'Settings',
    equipo: 'Machine and network',
    banco: 'Test bench',
    caja: 'Till',
  },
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
      it(`${idioma} at ${ancho}x${alto}: the change with cash typed, the discount form's button, and the next sale's charge button right after a sale`, async () => {
        const tx = TEXTOS[idioma];
        const page = await abrirCaja(entorno, { ancho, alto, idioma, antes: () => (window.print = () => {}) });
        const [cafe, agua, cargador] = await codigos(page);
        for (const c of [cafe, agua, cargador]) await escanear(page, tx, c);
        await page.locator('.qz-renglon').nth(2).waitFor();
        await page.getByLabel(tx.recibido, { exact: true }).fill('5000');
        await page.locator('.qz-facturador__cambio').waitFor();
        const cambio = await aLaVista(page, '.qz-facturador__cambio');
        assert.ok(cambio.enVista, `the change is in view: ${JSON.stringify(cambio)}`);
        assert.ok(cambio.alcanzable, `nothing lies over the change: ${cambio.encima}`);
        for (const s of ['[data-testid="a-cobrar"]', '.qz-pay-methods', '.qz-facturador__recibido', '.qz-facturador__cobrar']) {
          const v = await aLaVista(page, s);
          assert.ok(v.enVista && v.alcanzable, `${s} is in view and uncovered: ${JSON.stringify(v)}`);
        }
        await captura(page, `vista-${idioma}-${ancho}x${alto}-cambio`);

        // The new-discount form scrolls inside the account panel, clear of the charge bar.
        await page.getByRole('button', { name: tx.nuevoDescuento, exact: true }).click();
        const guardar = page.locator('.qz-cupones__alta button[type="submit"]');
        await guardar.scrollIntoViewIfNeeded();
        const g = await aLaVista(page, '.qz-cupones__alta button[type="submit"]');
        assert.ok(g.enVista && g.alcanzable, `the discount's save button can be reached: ${JSON.stringify(g)}`);
        await page.getByRole('button', { name: tx.volver, exact: true }).click();

        await page.getByRole('button', { name: tx.cobrar, exact: true }).click();
        await page.locator('.qz-ticket').waitFor();
        assert.equal(await page.locator('.qz-toast').count(), 1, 'the sale is told while its receipt shows');
        // A value without a space to break at (a long name, a reader's code) wraps inside the paper.
        const dentroDelPapel = await page.evaluate(() => {
          const dd = document.querySelector('.qz-ticket__datos dd');
          const antes = dd.textContent;
          dd.textContent = 'Q'.repeat(120);
          const t = document.querySelector('.qz-ticket');
          const cabe = t.scrollWidth <= t.clientWidth && dd.getBoundingClientRect().right <= t.getBoundingClientRect().right;
          dd.textContent = antes;
          return cabe;
        });
        assert.ok(dentroDelPapel, 'a long value stays within the receipt');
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

describe('the till beside the open test bench', () => {
  for (const idioma of ['es', 'en']) {
    for (const [ancho, alto] of TAMANOS) {
      it(`${idioma} at ${ancho}x${alto}: every cart line's name keeps at least 120 px, and the charge button stays uncovered`, async () => {
        const tx = TEXTOS[idioma];
        const page = await abrirCaja(entorno, { ancho, alto, idioma });
        const [cafe, agua, cargador] = await codigos(page);
        await page.keyboard.press('Escape');
        await page.getByRole('navigation').getByRole('button', { name: tx.configuracion }).click();
        await page.getByRole('button', { name: tx.equipo, exact: true }).click();
        await page.getByRole('button', { name: tx.banco, exact: true }).click();
        await page.locator('.qz-banco').waitFor();
        await page.getByRole('navigation').getByRole('button', { name: tx.caja, exact: true }).click();
        await page.locator('.qz-facturador').waitFor();
        for (const c of [cafe, agua, cargador]) await escanear(page, tx, c);
        await page.locator('.qz-renglon').nth(2).waitFor();
        const anchos = await page.locator('.qz-renglon__nombre').evaluateAll((els) => els.map((e) => e.getBoundingClientRect().width));
        assert.equal(anchos.length, 3);
        for (const a of anchos) assert.ok(a >= 120, `a line's name is ${a} px wide`);
        const cobrar = await aLaVista(page, '.qz-facturador__cobrar');
        assert.ok(cobrar.enVista && cobrar.alcanzable, `the charge button: ${JSON.stringify(cobrar)}`);
        const sinDesborde = await page.evaluate(() => document.querySelector('.qz-facturador').scrollWidth <= document.querySelector('.qz-facturador').clientWidth);
        assert.ok(sinDesborde, 'nothing of the till spills sideways under the bench');
        await captura(page, `vista-${idioma}-${ancho}x${alto}-banco`);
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

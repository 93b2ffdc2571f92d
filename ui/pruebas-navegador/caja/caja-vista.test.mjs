// The till as a cashier sees it, in the browser mode in Debian's chromium: the till, the card panel,
// touch mode and the receipt in both languages at two window sizes, kept as screenshots, with the
// total and the charge button in view and every touch target at least 44 px.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { abrirCaja, arrancar, captura, codigos, vigilar } from './comun.mjs';

let entorno;
before(async () => {
  entorno = await arrancar();
});
after(async () => {
  await entorno?.cerrar();
});

const campo = (page) => page.getByLabel(/^(Código o nombre del producto|Product code or name)$/);

async function escanear(page, codigo) {
  await campo(page).fill(codigo);
  await campo(page).press('Enter');
}

describe('the till as a cashier sees it', () => {
  const TAMANOS = [
    [1024, 640],
    [1920, 1080],
  ];
  for (const idioma of ['es', 'en']) {
    for (const [ancho, alto] of TAMANOS) {
      it(`${idioma} at ${ancho}x${alto}: till, card panel and receipt, nothing cut off`, async () => {
        const page = await abrirCaja(entorno, { ancho, alto, idioma, antes: vigilar });
        const nombre = (que) => `caja-${idioma}-${ancho}x${alto}-${que}`;
        await captura(page, nombre('vacia'));
        const [cafe, agua, cargador] = await codigos(page);
        for (const c of [cafe, agua, agua, cargador]) await escanear(page, c);
        await page.locator('.qz-renglon').nth(2).waitFor();
        await page.getByRole('button', { name: idioma === 'es' ? 'Importe exacto' : 'Exact amount' }).click();
        await captura(page, nombre('efectivo'));

        // The total and the charge button stay in view; nothing spills out of the window sideways.
        const medidas = await page.evaluate(() => {
          const caja = (s) => document.querySelector(s).getBoundingClientRect();
          return {
            total: caja('[data-testid="a-cobrar"]'),
            cobrar: caja('.qz-facturador__cobrar'),
            ancho: document.documentElement.scrollWidth,
          };
        });
        assert.ok(medidas.total.top >= 0 && medidas.total.bottom <= alto, 'the total is in view');
        assert.ok(medidas.cobrar.bottom <= alto && medidas.cobrar.height >= 44, 'the charge button is in view and large');
        assert.ok(medidas.ancho <= ancho, 'no sideways overflow');

        await page.keyboard.press('F2');
        await captura(page, nombre('tarjeta'));
        if (ancho === 1024) {
          // Touch mode: every control of the till at least 44 px high, and the number pad for cash.
          await page.evaluate(() => (document.documentElement.dataset.tactil = 'si'));
          await page.keyboard.press('F1');
          await page.locator('.qz-teclado').waitFor();
          const bajos = await page.evaluate(() =>
            [...document.querySelectorAll('.qz-facturador :is(button, input, select, summary)')]
              .filter((e) => e.getClientRects().length > 0 && e.getBoundingClientRect().height < 44)
              .map((e) => e.outerHTML.slice(0, 80)),
          );
          assert.deepEqual(bajos, [], 'touch targets under 44 px');
          await captura(page, nombre('tactil'));
          await page.evaluate(() => (document.documentElement.dataset.tactil = 'no'));
        }
        await page.keyboard.press('F1');
        await page.getByRole('button', { name: idioma === 'es' ? 'Importe exacto' : 'Exact amount' }).click();
        await page.getByRole('button', { name: idioma === 'es' ? 'Cobrar' : 'Charge' }).click();
        await page.locator('.qz-ticket').waitFor();
        await page.waitForFunction(() => window.__impresiones.length === 1);
        await captura(page, nombre('recibo'));
        await page.close();
      });
    }
  }
});

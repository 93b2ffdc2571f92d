// A day at the till must not pile up in the page: sale after sale, leaving the till and visiting the
// lists between them, the page keeps the same DOM nodes and event listeners once the garbage is
// collected (Chromium's own counters, read through its protocol).
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { abrirCaja, arrancar, codigos, vigilar } from './comun.mjs';

let entorno;
before(async () => {
  entorno = await arrancar();
});
after(async () => {
  await entorno?.cerrar();
});

describe('the page over many sales', () => {
  it('keeps its DOM nodes and listeners from the tenth sale to the twentieth', async () => {
    const page = await abrirCaja(entorno, { antes: vigilar });
    const cdp = await page.context().newCDPSession(page);
    const contar = async () => {
      await cdp.send('HeapProfiler.collectGarbage');
      const { nodes, jsEventListeners, documents } = await cdp.send('Memory.getDOMCounters');
      return { nodes, jsEventListeners, documents };
    };
    const [cafe, agua] = await codigos(page);
    const campo = page.getByLabel('Código o nombre del producto');
    const venta = async () => {
      if ((await page.locator('.qz-facturador').count()) === 0) await page.getByRole('button', { name: 'Abrir Caja' }).click();
      for (const c of [cafe, agua]) {
        await campo.fill(c);
        await campo.press('Enter');
      }
      await page.getByLabel('Unidades de Agua mineral 500 ml').waitFor();
      await page.getByRole('button', { name: 'Importe exacto' }).click();
      await page.getByRole('button', { name: 'Cobrar' }).click();
      await page.getByRole('button', { name: 'Nueva venta' }).click();
      // Right after the sale, with its toast still showing: the till's own button takes it away.
      await page.getByRole('button', { name: /^Salir de Caja/ }).click({ timeout: 2000 });
      await page.locator('.qz-facturador').waitFor({ state: 'detached', timeout: 2000 });
      for (const s of ['Movimientos', 'Resumen']) await page.getByRole('navigation').getByText(s, { exact: true }).click();
    };
    // The summary's lists of recent sales fill up over the first sales; from then on nothing may grow.
    for (let i = 0; i < 10; i++) await venta();
    const antes = await contar();
    for (let i = 0; i < 10; i++) await venta();
    assert.deepEqual(await contar(), antes);
    await page.close();
  });
});

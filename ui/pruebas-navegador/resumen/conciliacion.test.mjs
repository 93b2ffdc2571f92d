// The reconciliation and connections screens in the browser mode, in Debian's chromium: each with an
// empty history and with a month of sales, on a central station and on a linked till.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { conciliacionDesdeLaCaja, entrar, historial, ir, pesos, prepararNavegador } from './ayuda.mjs';

prepararNavegador();

describe('reconciliation', () => {
  it('central view with an empty history: both cards at zero and the empty state', async () => {
    const page = await entrar({ rol: 'central' });
    await ir(page, 'Conciliación');
    await page.getByText('Todavía no hay nada que conciliar').waitFor();
    assert.equal(await page.locator('.qz-metric__value').first().textContent(), '$ 0,00');
    assert.equal(await page.locator('.qz-metric__value').nth(1).textContent(), '0');
    await page.close();
  });

  it('central view with a month of sales and a linked till: one row per till, the biggest first', async () => {
    const page = await entrar({ rol: 'central', mes: true, otraCaja: true });
    const h = await historial(page);
    await ir(page, 'Conciliación');
    await page.getByText('Por caja').waitFor();
    const filas = await page.locator('tbody tr').evaluateAll((trs) => trs.map((tr) => [...tr.cells].slice(0, 3).map((c) => c.textContent)));
    const otra = 4500_00 + 1250_50;
    assert.deepEqual(filas, [
      ['Mostrador · esta máquina', String(h.todos - 2), pesos(h.total - otra)],
      ['Caja 2', '2', pesos(otra)],
    ]);
    assert.equal(await page.locator('.qz-metric__value').first().textContent(), pesos(h.total));
    assert.equal(await page.locator('.qz-metric__value').nth(1).textContent(), '1');
    await page.close();
  });

  it('linked till: what is still to send, in the warning colour, and a send that cannot leave the browser', async () => {
    const page = await entrar({ rol: 'terminal', mes: true, pendientes: 3 });
    await conciliacionDesdeLaCaja(page);
    const etiquetas = await page.getByRole('navigation').getByRole('button').allTextContents();
    assert.deepEqual(etiquetas.map((e) => e.trim()), ['Caja', 'Conciliación', 'Configuración']);
    await page.getByText('Faltan 3 cobros por llegar a la central').waitFor();
    const pendiente = page.locator('.qz-metric--warning .qz-metric__value');
    assert.equal(await pendiente.textContent(), '3');
    assert.equal(await pendiente.evaluate((e) => getComputedStyle(e).color), 'rgb(245, 196, 81)');
    await page.getByRole('button', { name: 'Enviar ahora' }).click();
    await page.getByRole('alert').getByText('No se pudo enviar').waitFor();
    assert.match(await page.getByRole('alert').textContent(), /Esto solo funciona dentro de la ventana de escritorio\./);
    await page.close();
  });

  it('linked till with nothing pending says the central machine has everything', async () => {
    const page = await entrar({ rol: 'terminal' });
    await conciliacionDesdeLaCaja(page);
    await page.getByText('La central tiene todo lo que cobró esta caja').waitFor();
    const cero = page.locator('.qz-metric--positive .qz-metric__value');
    assert.equal(await cero.textContent(), '0');
    assert.equal(await cero.evaluate((e) => getComputedStyle(e).color), 'rgb(49, 209, 124)');
    await page.close();
  });
});

describe('connections', () => {
  it('with an empty history on a station without a role: this machine alone and no other till', async () => {
    const page = await entrar();
    await ir(page, 'Conexiones');
    await page.getByText('Todavía no hay otras cajas vinculadas').waitFor();
    assert.match(await page.locator('.qz-connection-row').first().textContent(), /0 movimientos · último: nunca.*Solo en memoria/);
    assert.equal(await page.getByText('Cajas esperando aprobación').count(), 0);
    await page.close();
  });

  it('central station with a month of sales: the linked till, the whole identifier of the one waiting', async () => {
    const page = await entrar({ rol: 'central', mes: true, otraCaja: true, vinculos: true });
    const h = await historial(page);
    await ir(page, 'Conexiones');
    await page.getByText('Cajas esperando aprobación').waitFor();
    const filas = page.locator('.qz-connection-row');
    assert.match(await filas.first().textContent(), new RegExp(`${h.todos - 2} movimientos`));
    assert.match(await filas.nth(1).textContent(), /Caja 2.*a3f1c09e…c3d2e1f0 · 2 movimientos/);
    const ids = await page.getByTestId('identificador-pendiente').allTextContents();
    assert.deepEqual(
      ids.map((t) => t.replaceAll(' ', '')),
      ['a3f1c09e' + '7'.repeat(48) + 'c3d2e1f0', 'e'.repeat(64)],
    );
    assert.ok(ids.every((t) => t.split(' ').every((g) => g.length === 4)));
    await page.getByText('2 sin responder').waitFor();
    await page.getByText('sin determinar:7317').waitFor();

    await page.getByRole('button', { name: 'Aprobar' }).first().click();
    await page.getByRole('alert').getByText('No se pudo resolver el vínculo').waitFor();
    assert.equal(await page.getByTestId('identificador-pendiente').count(), 2);
    await page.close();
  });
});

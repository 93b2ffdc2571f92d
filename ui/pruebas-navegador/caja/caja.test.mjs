// The till in the browser mode, in Debian's chromium: scanning, a cash sale to the receipt and its
// print, a declined card, a retry that keeps its operation and a sale made with the keyboard alone.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { abrirCaja, arrancar, codigos, puente, vigilar } from './comun.mjs';

let entorno;
before(async () => {
  entorno = await arrancar();
});
after(async () => {
  await entorno?.cerrar();
});

const campo = (page) => page.getByLabel(/^(Código o nombre del producto|Product code or name)$/);
const lineas = (page) => page.locator('.qz-renglon');
const ventas = (page) => puente(page, (p) => p.listarVentas());
const aviso = (page) => page.locator('.qz-toast');

async function escanear(page, codigo) {
  await campo(page).fill(codigo);
  await campo(page).press('Enter');
}

describe('the till in the browser', () => {
  it('scanning the same code twice gives one line of 2 units', async () => {
    const page = await abrirCaja(entorno);
    const [cafe] = await codigos(page);
    // A scanner types fast and confirms by itself; the second code arrives before the first answer.
    await campo(page).pressSequentially(`${cafe}\n${cafe}\n`, { delay: 0 });
    await page.getByLabel('Unidades de Café en grano 340 g').waitFor();
    await page.waitForFunction(() => document.querySelector('.qz-renglon__unidades')?.value === '2');
    assert.equal(await lineas(page).count(), 1);
    assert.equal(await campo(page).inputValue(), '');
    // The test bench's scanner sends the code as a window event.
    await page.evaluate((c) => window.dispatchEvent(new CustomEvent('velkora:escaneo', { detail: c })), cafe);
    await page.waitForFunction(() => document.querySelector('.qz-renglon__unidades')?.value === '3');
    await page.close();
  });

  it('exact cash gives the receipt, and one print call 250 ms after it shows', async () => {
    const page = await abrirCaja(entorno, { antes: vigilar });
    const [cafe, agua] = await codigos(page);
    await escanear(page, cafe);
    await escanear(page, agua);
    await page.getByLabel('Unidades de Agua mineral 500 ml').waitFor();
    await page.getByRole('button', { name: 'Importe exacto' }).click();
    assert.equal(await page.getByLabel('Importe recibido').inputValue(), '203.00');
    await page.getByRole('button', { name: 'Cobrar' }).click();
    const ticket = page.locator('.qz-ticket');
    await ticket.waitFor();
    const mostrado = await page.evaluate(() => performance.now());
    assert.equal(await page.evaluate(() => window.__impresiones.length), 0);
    await page.waitForFunction(() => window.__impresiones.length === 1);
    await page.waitForTimeout(600);
    const impresiones = await page.evaluate(() => window.__impresiones);
    assert.equal(impresiones.length, 1);
    assert.ok(impresiones[0] >= mostrado, 'the print came after the receipt showed');

    const texto = await ticket.innerText();
    for (const parte of ['Comprobante', 'Atendió', 'Caja 1', 'Café en grano 340 g', 'Agua mineral 500 ml', '$ 203,00', 'Efectivo', 'Gracias por su compra']) {
      assert.ok(texto.includes(parte), `the receipt shows ${parte}`);
    }
    const [venta] = await ventas(page);
    assert.equal(venta.bruto, 20300);
    assert.equal(venta.importe_recibido_centavos, 20300);
    assert.equal(venta.cambio_centavos, 0);
    assert.ok(texto.includes(venta.operacion_id));
    assert.match(await aviso(page).innerText(), /Venta cobrada[\s\S]*\$ 203,00 por efectivo\./);

    // Printing again opens the dialog again.
    await page.getByRole('button', { name: 'Imprimir' }).click();
    assert.equal(await page.evaluate(() => window.__impresiones.length), 2);
    await page.getByRole('button', { name: 'Nueva venta' }).click();
    await campo(page).waitFor();
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'Código o nombre del producto');
    // The next sale starts without the last one's toast.
    assert.equal(await aviso(page).count(), 0);

    // Leaving the empty till while a toast still shows takes the till's page away whole.
    await escanear(page, cafe);
    await page.getByLabel('Unidades de Café en grano 340 g').waitFor();
    await page.getByLabel('Importe recibido').fill('10');
    await page.getByRole('button', { name: 'Cobrar' }).click();
    await aviso(page).getByText('El efectivo no alcanza').waitFor();
    // The toast lies over the top of the search field; a click there still reaches the field.
    const caja = await campo(page).boundingBox();
    const tapa = await aviso(page).boundingBox();
    assert.ok(tapa.y + tapa.height > caja.y + 4, 'the toast reaches over the field');
    await campo(page).click({ position: { x: 30, y: 3 }, timeout: 2000 });
    await page.keyboard.press('Escape');
    await lineas(page).first().waitFor({ state: 'detached' });
    assert.equal(await aviso(page).count(), 1);
    await page.keyboard.press('Escape');
    await page.getByRole('navigation').waitFor();
    await page.locator('.qz-facturador').waitFor({ state: 'detached', timeout: 2000 });
    await page.close();
  });

  it('a declined card records nothing and keeps the cart', async () => {
    const page = await abrirCaja(entorno);
    const [cafe] = await codigos(page);
    await escanear(page, cafe);
    await page.getByLabel('Unidades de Café en grano 340 g').waitFor();
    await page.keyboard.press('F2');
    await page.getByRole('button', { name: /Débito sin fondos/ }).click();
    await page.getByText('Débito sin fondos apoyada en el lector').waitFor();
    await page.getByRole('button', { name: 'Cobrar' }).click();
    await aviso(page).getByText('la tarjeta no tiene fondos suficientes').waitFor();
    assert.match(await aviso(page).innerText(), /No se pudo registrar/);
    assert.equal(await lineas(page).count(), 1);
    assert.deepEqual(await ventas(page), []);
    assert.equal(await page.getByText('apoyada en el lector').count(), 0);
    await page.close();
  });

  it('a retry after a failure that is not a decline keeps its operation identifier', async () => {
    const page = await abrirCaja(entorno, { antes: vigilar });
    const [cafe] = await codigos(page);
    await escanear(page, cafe);
    await page.getByLabel('Unidades de Café en grano 340 g').waitFor();
    await page.keyboard.press('F2');
    const tarjeta = page.getByRole('button', { name: /Débito con fondos/ });
    await tarjeta.click();
    await page.getByText('Débito con fondos apoyada en el lector').waitFor();
    // The reader loses the card without an answer: nobody can tell whether it was charged.
    await puente(page, (_p, m) => m.retirarTarjeta());
    const antes = await page.evaluate(() => window.__ids.length);
    await page.getByRole('button', { name: 'Cobrar' }).click();
    await aviso(page).getByText('no se acercó ninguna tarjeta al lector').waitFor();
    const [primero, ...otros] = await page.evaluate((n) => window.__ids.slice(n), antes);
    assert.deepEqual(otros, [], 'one identifier drawn for the attempt');

    await tarjeta.click();
    await page.getByText('Débito con fondos apoyada en el lector').waitFor();
    await page.getByRole('button', { name: 'Cobrar' }).click();
    await page.locator('.qz-ticket').waitFor();
    const [venta] = await ventas(page);
    assert.equal(venta.operacion_id, primero);
    assert.equal(venta.medio, 'Débito');
    await page.close();
  });

  it('a whole sale with the keyboard alone', async () => {
    const page = await abrirCaja(entorno);
    const [, agua] = await codigos(page);
    await page.keyboard.type(agua);
    await page.keyboard.press('Enter');
    await page.getByLabel('Unidades de Agua mineral 500 ml').waitFor();
    await page.keyboard.press('F1');
    let llegó = false;
    for (let i = 0; i < 40 && !llegó; i++) {
      await page.keyboard.press('Tab');
      llegó = await page.evaluate(() => document.activeElement?.classList.contains('qz-facturador__recibido'));
    }
    assert.ok(llegó, 'the cash field is reached with Tab');
    await page.keyboard.type('50');
    await page.getByText('Cambio a entregar').waitFor();
    assert.match(await page.locator('.qz-facturador__cambio').innerText(), /\$ 32,00/);
    await page.keyboard.press('Enter');
    await page.locator('.qz-ticket').waitFor();
    const [venta] = await ventas(page);
    assert.equal(venta.importe_recibido_centavos, 5000);
    assert.equal(venta.cambio_centavos, 3200);

    await page.keyboard.press('Escape');
    await campo(page).waitFor();
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'Código o nombre del producto');
    await page.keyboard.press('Escape');
    await page.getByRole('navigation').waitFor();
    await page.close();
  });
});

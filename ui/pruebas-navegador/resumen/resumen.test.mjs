// The summary and movements screens in the browser mode, in Debian's chromium: each with an empty
// history and with a month of sales seeded into the bridge's memory.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { entrar, historial, ir, pesos, prepararNavegador, tarjeta } from './ayuda.mjs';

prepararNavegador();

describe('summary', () => {
  it('with an empty history: zero totals, no chart, the empty state and no record status', async () => {
    const page = await entrar();
    await page.getByText('El panel arranca vacío a propósito').waitFor();
    assert.equal(await page.getByTestId('total-mes').textContent(), '$ 0,00');
    for (const t of ['Hoy', 'En efectivo', 'Electrónico']) assert.match(await tarjeta(page, t).textContent(), /\$ 0,00/);
    assert.match(await tarjeta(page, 'Evolución diaria').textContent(), /Sin actividad registrada\./);
    assert.match(await tarjeta(page, 'Últimos movimientos').textContent(), /Sin registros/);
    assert.equal(await page.getByText('Estado del registro').count(), 0);
    assert.equal(await page.locator('.qz-chart').count(), 0);
    assert.deepEqual(page.errores, []);
    await page.close();
  });

  it('with a month of sales: the figures of the memory, a drawn chart to browse, and the missing evidence', async () => {
    const page = await entrar({ mes: true });
    const h = await historial(page);
    await page.getByText('Estado del registro').waitFor();
    assert.equal(await page.getByTestId('total-mes').textContent(), pesos(h.mes));
    assert.match(await tarjeta(page, 'Hoy').textContent(), new RegExp(pesos(h.hoy).replace(/[$.]/g, '\\$&')));
    await page.getByText('Hay cobros electrónicos sin evidencia externa').waitFor();

    const linea = await page.locator('.qz-chart__line').getAttribute('d');
    assert.equal(linea.split(' L').length, 30);

    // The pointer at the right edge picks today; the keyboard walks back to the first day.
    const area = page.getByRole('group', { name: /Evolución diaria/ });
    const caja = await area.boundingBox();
    await page.mouse.move(caja.x + caja.width - 2, caja.y + caja.height / 2);
    const hoy = new Intl.DateTimeFormat('es-AR', { day: '2-digit', month: 'short', year: 'numeric' }).format(new Date());
    assert.match(await page.locator('.qz-grafico__tooltip').textContent(), new RegExp(hoy));
    await area.focus();
    await page.keyboard.press('Home');
    const vivo = page.locator('.qz-grafico [aria-live="polite"]');
    const primero = new Intl.DateTimeFormat('es-AR', { day: '2-digit', month: 'short', year: 'numeric' }).format(
      new Date(new Date().getFullYear(), new Date().getMonth(), new Date().getDate() - 29),
    );
    assert.match(await vivo.textContent(), new RegExp(`^${primero}.*\\. \\$ .*\\. 3 operaciones\\.$`));

    // Expanded: the tiles and one row per day, each day with its three sales.
    await tarjeta(page, 'Evolución diaria').click();
    const dialogo = page.getByRole('dialog');
    await dialogo.getByText('Total del período').waitFor();
    assert.equal(await dialogo.locator('.qz-chart-day').count(), 30);
    assert.match(await dialogo.locator('.qz-grafico__resumen').textContent(), new RegExp(pesos(h.total).replace(/[$.]/g, '\\$&')));
    // The charger sells at a loss: its days show the profit in the negative colour.
    const perdida = dialogo.locator('.qz-monto--negativo').first();
    assert.match(await perdida.textContent(), /^-\$ /);
    assert.equal(await perdida.evaluate((e) => getComputedStyle(e).color), 'rgb(255, 93, 82)');
    await page.keyboard.press('Escape');

    await tarjeta(page, 'Registrado en el período').click();
    assert.equal(await page.getByRole('dialog').locator('.qz-detalle-fila').count(), h.cantidadMes);
    await page.keyboard.press('Escape');
    assert.deepEqual(page.errores, []);
    await page.close();
  });

  it('reads again when a sale announces itself', async () => {
    const page = await entrar();
    await page.getByText('El panel arranca vacío a propósito').waitFor();
    await page.evaluate(async () => {
      const memoria = await import('/src/puente/memoria.ts');
      await memoria.registrarMovimiento(123456, 'QR', 'caja');
      window.dispatchEvent(new Event('velkora:movimiento'));
    });
    await page.getByText('Estado del registro').waitFor();
    assert.equal(await page.getByTestId('total-mes').textContent(), '$ 1.234,56');
    await page.close();
  });
});

describe('movements', () => {
  it('with an empty history shows the empty ledger', async () => {
    const page = await entrar();
    await ir(page, 'Movimientos');
    await page.getByText('Todavía no hay movimientos').waitFor();
    assert.equal(await page.getByTestId('resultado').textContent(), '0 movimientos · $ 0,00');
    assert.equal(await page.getByRole('button', { name: 'Limpiar' }).isDisabled(), true);
    await page.close();
  });

  it('with a month of sales: count and total of what the filters leave, and the footer against all', async () => {
    const page = await entrar({ mes: true });
    const h = await historial(page);
    await ir(page, 'Movimientos');
    const resultado = page.getByTestId('resultado');
    await page.getByRole('table').waitFor();
    assert.equal(await resultado.textContent(), `${h.todos} movimientos · ${pesos(h.total)}`);

    const qr = h.porMedio.QR;
    await page.getByLabel('Medio').selectOption('QR');
    assert.equal(await resultado.textContent(), `${qr.length} movimientos · ${pesos(qr.reduce((s, m) => s + m.monto_centavos, 0))}`);
    assert.equal(await page.locator('tbody tr').count(), qr.length);
    assert.match(await page.locator('tfoot').textContent(), new RegExp(`${qr.length} de ${h.todos} registros guardados en este equipo`));

    await page.getByLabel('Medio').selectOption('');
    await page.getByLabel('Buscar').fill('  EFECTIVO ');
    assert.equal(await page.locator('tbody tr').count(), h.porMedio.Efectivo.length);

    // An identifier is found by a part beyond what the table shows of it.
    const id = h.porMedio.Débito[0].id;
    await page.getByLabel('Buscar').fill(id.slice(20));
    assert.equal(await resultado.textContent(), `1 movimiento · ${pesos(h.porMedio.Débito[0].monto_centavos)}`);
    assert.equal(await page.locator('tbody tr td').last().textContent(), id.slice(0, 12));

    await page.getByRole('button', { name: 'Limpiar' }).click();
    assert.equal(await page.getByLabel('Buscar').inputValue(), '');
    assert.equal(await resultado.textContent(), `${h.todos} movimientos · ${pesos(h.total)}`);
    await page.close();
  });
});

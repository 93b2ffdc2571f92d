// The summary, movements, reconciliation and connections screens in the browser mode, in Debian's
// chromium: each with an empty history and with a month of sales seeded into the bridge's memory.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { captura, navegador, servir } from '../marco/arnes.mjs';

const CODIGO = '482915736104';
let servidor;
let chromium;

before(async () => {
  [servidor, chromium] = await Promise.all([servir({ conPantallas: false }), navegador()]);
});
after(async () => {
  await chromium?.cerrar();
  await servidor?.cerrar();
});

/**
 * Signs in on a fresh page, the station record set first (language, role, name), with reduced
 * motion so nothing is caught mid-animation. `mes` seeds a month of sales, `otraCaja` two movements
 * a linked till sent, `vinculos` the central station's links, `pendientes` the unsent count.
 */
async function entrar({ ancho = 1280, alto = 800, idioma = 'es', rol = 'sin-definir', mes = false, otraCaja = false, vinculos = false, pendientes = 0 } = {}) {
  const page = await chromium.contexto.newPage();
  const errores = [];
  page.on('pageerror', (e) => errores.push(e));
  page.errores = errores;
  await page.setViewportSize({ width: ancho, height: alto });
  await page.emulateMedia({ reducedMotion: 'reduce' });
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
  await page.getByRole('navigation').waitFor();
  return page;
}

const ir = async (page, nombre) => {
  await page.getByRole('navigation').getByRole('button', { name: nombre }).click();
};

/** What the page's memory holds, summed by the test itself (plain numbers: the amounts are small). */
const historial = (page) =>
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
const pesos = (centavos) => `$ ${new Intl.NumberFormat('es-AR', { minimumFractionDigits: 2 }).format(centavos / 100)}`;
const tarjeta = (page, titulo) => page.getByRole('button', { name: `Ampliar: ${titulo}` });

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
    await ir(page, 'Conciliación');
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
    await ir(page, 'Conciliación');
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

describe('screenshots', () => {
  const PANTALLAS = {
    es: ['Resumen', 'Movimientos', 'Conciliación', 'Conexiones'],
    en: ['Overview', 'Movements', 'Reconciliation', 'Connections'],
  };
  for (const [ancho, alto] of [
    [1024, 640],
    [1920, 1080],
  ]) {
    for (const idioma of ['es', 'en']) {
      it(`each screen with a month of sales at ${ancho}x${alto}, ${idioma}`, async () => {
        const tam = `${ancho}x${alto}`;
        const page = await entrar({ ancho, alto, idioma, rol: 'central', mes: true, otraCaja: true, vinculos: true });
        const [resumen, movimientos, conciliacion, conexiones] = PANTALLAS[idioma];
        await page.locator('.qz-chart__line').waitFor();
        await captura(page, `resumen-${idioma}-${tam}-resumen`);
        await page.getByRole('button', { name: new RegExp(`: ${idioma === 'es' ? 'Evolución diaria' : 'Daily trend'}$`) }).click();
        await page.locator('.qz-chart-day').first().waitFor();
        await captura(page, `resumen-${idioma}-${tam}-resumen-grafico`);
        await page.keyboard.press('Escape');
        await ir(page, movimientos);
        await page.getByRole('table').waitFor();
        await captura(page, `resumen-${idioma}-${tam}-movimientos`);
        await ir(page, conciliacion);
        await page.getByRole('table').waitFor();
        await captura(page, `resumen-${idioma}-${tam}-conciliacion`);
        await ir(page, conexiones);
        await page.getByTestId('identificador-pendiente').first().waitFor();
        await captura(page, `resumen-${idioma}-${tam}-conexiones`);
        await ir(page, resumen);
        assert.deepEqual(page.errores, []);
        await page.close();

        const caja = await entrar({ ancho, alto, idioma, rol: 'terminal', mes: true, pendientes: 3 });
        await ir(caja, conciliacion);
        await caja.locator('.qz-metric--warning').waitFor();
        await captura(caja, `resumen-${idioma}-${tam}-conciliacion-caja`);
        await caja.close();

        const vacia = await entrar({ ancho, alto, idioma });
        await vacia.locator('.qz-empty').waitFor();
        await captura(vacia, `resumen-${idioma}-${tam}-resumen-vacio`);
        await vacia.close();
      });
    }
  }
});

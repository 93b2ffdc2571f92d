// The summary, movements and reconciliation screens in the real window, through the real backend:
// after three cash sales made at the till, each screen shows the figures that `listar_ventas` and
// `listar_movimientos` give. Screenshots of the four screens in both languages at two window sizes.
//
// Needs the till screen and the sale, movement and central commands in the program. Rename to
// resumen.test.mjs once they are in.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { abrirVentana, esperarPagina, invocar } from './ventana.mjs';

const CODIGO = '482915730461';
const TAMANOS = [
  [1024, 640],
  [1920, 1080],
];

async function esperarTexto(d, texto, limite = 10000) {
  await d.wait(() => d.executeScript('return document.body.innerText.includes(arguments[0])', texto), limite, `no text ${texto}`);
}

// The control a visible label names (the kit ties each label to its control).
function campo(d, etiqueta) {
  return d.wait(
    () =>
      d.executeScript(
        `return [...document.querySelectorAll('label')].find((l) => l.textContent.trim() === arguments[0])?.control ?? null`,
        etiqueta,
      ),
    10000,
    `no field labelled ${etiqueta}`,
  );
}

function boton(d, texto) {
  return d.wait(
    () =>
      d.executeScript(
        `return [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === arguments[0] && !b.disabled) ?? null`,
        texto,
      ),
    10000,
    `no button ${texto}`,
  );
}

async function ir(d, nombre) {
  const b = await d.wait(
    () =>
      d.executeScript(
        `return [...document.querySelectorAll('nav button')].find((b) => b.textContent.trim() === arguments[0]) ?? null`,
        nombre,
      ),
    10000,
    `no side-bar entry ${nombre}`,
  );
  await b.click();
}

const texto = (d, selector) => d.executeScript('return document.querySelector(arguments[0])?.textContent ?? null', selector);

// Written by the platform's number formatting, not by the money package the screens use.
const pesos = (centavos) => `$ ${new Intl.NumberFormat('es-AR', { minimumFractionDigits: 2 }).format(centavos / 100)}`;

function valor(r) {
  assert.equal(r.ok, true, r.error);
  return r.valor;
}

describe('summary, movements and reconciliation in the window', () => {
  let v;
  before(async () => {
    v = await abrirVentana();
    await v.vigilar('resumen-pagina', (d) => esperarPagina(d));
  });
  after(async () => {
    await v?.cerrar();
  });

  it('three cash sales at the till show the same figures on every screen as the backend lists', () =>
    v.vigilar('resumen-ventas', async (d) => {
      await (await campo(d, 'Nombre del negocio')).sendKeys('Almacén del Puerto');
      await (await campo(d, 'Su nombre y apellido')).sendKeys('Ana Paz');
      await (await campo(d, 'Nombre de acceso')).sendKeys('ana');
      await (await campo(d, 'Código de acceso')).sendKeys(CODIGO);
      await (await campo(d, 'Repetir el código')).sendKeys(CODIGO);
      await (await boton(d, 'Configurar el equipo')).click();
      await (await boton(d, 'Lo anoté, continuar')).click();
      await esperarTexto(d, 'El panel arranca vacío a propósito');

      valor(await invocar(d, 'cargar_demostracion'));
      const codigos = valor(await invocar(d, 'codigos_demostracion'));
      assert.equal(codigos.length, 3);

      // Each sale: the product's code in the search field, the exact amount in cash, charge, close
      // the receipt and leave the till (Escape twice).
      for (const [codigo] of codigos) {
        await (await boton(d, 'Abrir Caja')).click();
        const busqueda = await campo(d, 'Código o nombre del producto');
        await busqueda.sendKeys(codigo, '\uE007');
        await (await boton(d, 'Importe exacto')).click();
        await (await boton(d, 'Cobrar')).click();
        await esperarTexto(d, 'Venta cobrada', 30000);
        await d.actions().sendKeys('\uE00C').perform();
        await d.actions().sendKeys('\uE00C').perform();
        await esperarTexto(d, 'Lo que este equipo registró.');
      }
      // A cash withdrawal has no screen and no command: a movement is always money coming in
      // (its amount is above zero), so the ledger has nothing to take out.

      const ventas = valor(await invocar(d, 'listar_ventas'));
      const movimientos = valor(await invocar(d, 'listar_movimientos'));
      assert.equal(ventas.length, 3);
      assert.equal(movimientos.length, 3);
      assert.deepEqual(
        movimientos.map((m) => m.id).sort(),
        ventas.map((x) => x.movimiento_id).sort(),
      );
      const total = movimientos.reduce((s, m) => s + m.monto_centavos, 0);
      assert.equal(
        total,
        ventas.reduce((s, x) => s + x.bruto - x.descuento_centavos, 0),
      );

      await d.wait(async () => (await texto(d, '[data-testid="total-mes"]')) === pesos(total), 10000, 'summary total');
      await esperarTexto(d, 'Sin cobros electrónicos pendientes');
      const feed = await d.executeScript(
        `return [...document.querySelectorAll('.qz-feed__monto')].map((e) => e.textContent)`,
      );
      assert.deepEqual(feed, movimientos.map((m) => pesos(m.monto_centavos)));

      await ir(d, 'Movimientos');
      await d.wait(
        async () => (await texto(d, '[data-testid="resultado"]')) === `3 movimientos · ${pesos(total)}`,
        10000,
        'ledger result',
      );
      const ids = await d.executeScript(
        `return [...document.querySelectorAll('tbody tr')].map((tr) => tr.cells[4].textContent)`,
      );
      assert.deepEqual(ids, movimientos.map((m) => m.id.slice(0, 12)));

      await ir(d, 'Conciliación');
      await esperarTexto(d, 'Por caja');
      const filas = await d.executeScript(
        `return [...document.querySelectorAll('tbody tr')].map((tr) => [...tr.cells].slice(1, 3).map((c) => c.textContent))`,
      );
      assert.deepEqual(filas, [['3', pesos(total)]]);
      await ir(d, 'Resumen');
    }));

  it('screenshots of each screen in both languages at 1024x640 and 1920x1080', () =>
    v.vigilar('resumen-capturas', async (d) => {
      const equipo = valor(await invocar(d, 'leer_equipo'));
      for (const idioma of ['es', 'en']) {
        valor(await invocar(d, 'guardar_equipo', { nuevo: { ...equipo, idioma } }));
        await d.navigate().refresh();
        await esperarPagina(d);
        const nombres =
          idioma === 'es'
            ? ['Resumen', 'Movimientos', 'Conciliación', 'Conexiones']
            : ['Overview', 'Movements', 'Reconciliation', 'Connections'];
        await esperarTexto(d, nombres[0]);
        for (const [ancho, alto] of TAMANOS) {
          await d.manage().window().setRect({ width: ancho, height: alto });
          for (const nombre of nombres) {
            await ir(d, nombre);
            await d.sleep(400);
            await v.captura(`resumen-${idioma}-${ancho}x${alto}-${nombre}`);
          }
        }
      }
    }));
});

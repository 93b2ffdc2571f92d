// The till in the real window, through the real backend: a whole cash sale from the first sign-in
// to the receipt with the demo products loaded, the sale read back with listar_ventas, and
// screenshots of the till, the card panel and the receipt in both languages at two window sizes.
// It needs the sales, catalog and demo commands in the backend; rename it to caja.test.mjs once
// they are in the command table.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { Key } from 'selenium-webdriver';
import { abrirVentana, esperarPagina, invocar } from './ventana.mjs';

const CODIGO = '482915730461';
const TAMANOS = [
  [1024, 640],
  [1920, 1080],
];

async function campo(d, etiqueta) {
  return d.wait(
    () =>
      d.executeScript(
        `return [...document.querySelectorAll('label')].find((l) => l.textContent.trim() === arguments[0])?.control
           ?? document.querySelector('[aria-label="' + arguments[0] + '"]')`,
        etiqueta,
      ),
    10000,
    `no field labelled ${etiqueta}`,
  );
}

async function boton(d, texto) {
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

async function esperar(d, selector) {
  return d.wait(() => d.executeScript('return document.querySelector(arguments[0])', selector), 15000, `no ${selector}`);
}

async function valor(d, cmd, args) {
  const r = await invocar(d, cmd, args);
  assert.equal(r.ok, true, `${cmd}: ${r.error}`);
  return r.valor;
}

const TEXTOS = {
  es: { abrir: 'Abrir Caja', campo: 'Código o nombre del producto', exacto: 'Importe exacto', cobrar: 'Cobrar', nueva: 'Nueva venta' },
  en: { abrir: 'Open Till', campo: 'Product code or name', exacto: 'Exact amount', cobrar: 'Charge', nueva: 'New sale' },
};

describe('the till in the window', () => {
  let v;
  before(async () => {
    v = await abrirVentana();
    await v.vigilar('caja-pagina', (d) => esperarPagina(d));
  });
  after(async () => {
    await v?.cerrar();
  });

  /** One cash sale of the given codes through the screen; gives the receipt's text. */
  async function vender(d, idioma, codigos, nombre) {
    const x = TEXTOS[idioma];
    await (await boton(d, x.abrir)).click();
    await esperar(d, '.qz-facturador');
    const busqueda = await campo(d, x.campo);
    for (const c of codigos) await busqueda.sendKeys(c, Key.ENTER);
    await d.wait(() => d.executeScript('return document.querySelectorAll(".qz-renglon").length === arguments[0]', codigos.length), 10000);
    if (nombre) await v.captura(`${nombre}-caja`);
    if (nombre) {
      await d.executeScript('window.dispatchEvent(new KeyboardEvent("keydown", { key: "F2" }))');
      await esperar(d, '.qz-tarjeta');
      await v.captura(`${nombre}-tarjeta`);
      await d.executeScript('window.dispatchEvent(new KeyboardEvent("keydown", { key: "F1" }))');
    }
    await (await boton(d, x.exacto)).click();
    await (await boton(d, x.cobrar)).click();
    const ticket = await esperar(d, '.qz-ticket');
    if (nombre) await v.captura(`${nombre}-recibo`);
    const texto = await ticket.getText();
    await (await boton(d, x.nueva)).click();
    await esperar(d, '.qz-facturador');
    await d.executeScript('window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }))');
    await d.wait(() => d.executeScript('return !document.querySelector(".qz-facturador")'), 10000);
    return texto;
  }

  it('sells the demo products for cash from the first sign-in to the receipt, and reads the sale back', () =>
    v.vigilar('caja-venta', async (d) => {
      await (await campo(d, 'Nombre del negocio')).sendKeys('Almacén del Puerto');
      await (await campo(d, 'Su nombre y apellido')).sendKeys('Ana Paz');
      await (await campo(d, 'Nombre de acceso')).sendKeys('ana');
      await (await campo(d, 'Código de acceso')).sendKeys(CODIGO);
      await (await campo(d, 'Repetir el código')).sendKeys(CODIGO);
      await (await boton(d, 'Configurar el equipo')).click();
      await (await boton(d, 'Lo anoté, continuar')).click();
      await boton(d, 'Cerrar sesión');

      const demo = await valor(d, 'cargar_demostracion');
      assert.equal(demo.creados, 3);
      const codigos = (await valor(d, 'codigos_demostracion')).map(([c]) => c);
      const productos = await valor(d, 'listar_productos');
      const precio = (c) => productos.find((p) => p.codigo === c).precio_centavos;

      const texto = await vender(d, 'es', [codigos[0], codigos[1], codigos[1]]);
      const [venta, ...otras] = await valor(d, 'listar_ventas');
      assert.deepEqual(otras, []);
      assert.equal(venta.medio, 'Efectivo');
      assert.equal(venta.bruto, precio(codigos[0]) + 2 * precio(codigos[1]));
      assert.equal(venta.importe_recibido_centavos, venta.bruto);
      assert.equal(venta.cambio_centavos, 0);
      assert.deepEqual(
        venta.renglones.map((r) => [r.codigo, r.unidades]),
        [
          [codigos[0], 1],
          [codigos[1], 2],
        ],
      );
      assert.match(venta.operacion_id, /^[0-9a-f]{32}$/);
      assert.ok(texto.includes(venta.operacion_id), 'the receipt shows the operation');
      const movimientos = await valor(d, 'listar_movimientos');
      assert.equal(movimientos[0].id, venta.operacion_id);
      assert.equal(movimientos[0].monto_centavos, venta.bruto);
    }));

  it('shows the till, the card panel and the receipt in both languages at both sizes', () =>
    v.vigilar('caja-capturas', async (d) => {
      const codigos = (await valor(d, 'codigos_demostracion')).map(([c]) => c);
      for (const idioma of ['es', 'en']) {
        const equipo = await valor(d, 'leer_equipo');
        await valor(d, 'guardar_equipo', { nuevo: { ...equipo, idioma } });
        await d.navigate().refresh();
        await esperarPagina(d);
        await boton(d, TEXTOS[idioma].abrir);
        for (const [ancho, alto] of TAMANOS) {
          await d.manage().window().setRect({ width: ancho, height: alto });
          await vender(d, idioma, codigos, `caja-${idioma}-${ancho}x${alto}`);
        }
      }
    }));
});

// What a cashier and a new shop must reach is in view and uncovered in the real window, at its
// smallest size and a common laptop's: the first setup's button, the change due with cash typed,
// the next sale's charge button right after a sale (no toast of the last one over it), and cart
// lines wide enough to read beside the open test bench, in both languages.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { Key } from 'selenium-webdriver';
import {
  abrirVentana,
  boton,
  campo,
  configurarPorPantalla,
  enCadaIdiomaYTamano,
  esperarElemento,
  esperarPagina,
  esperarSin,
  pintado,
  pulsar,
  tecla,
  valor,
} from './ventana.mjs';

const TAMANOS = [
  [1024, 640],
  [1280, 800],
];

const TEXTOS = {
  es: {
    abrir: 'Abrir Caja',
    campo: 'Código o nombre del producto',
    recibido: 'Importe recibido',
    exacto: 'Importe exacto',
    cobrar: 'Cobrar',
    nueva: 'Nueva venta',
    vaciar: 'Vaciar',
    cambio: 'Cambio a entregar',
    // 1000 received for 185 + 18 + 120.
    importeCambio: '$ 677,00',
    configuracion: 'Configuración',
    equipo: 'Equipo y red',
    banco: 'Banco de pruebas',
    caja: 'Caja',
    cerrar: 'Cerrar',
  },
  en: {
    abrir: 'Open Till',
    campo: 'Product code or name',
    recibido: 'Amount received',
    exacto: 'Exact amount',
    cobrar: 'Charge',
    nueva: 'New sale',
    vaciar: 'Empty',
    cambio: 'Change due',
    importeCambio: '$ 677.00',
    configuracion: 'Settings',
    equipo: 'Machine and network',
    banco: 'Test bench',
    caja: 'Till',
    cerrar: 'Close',
  },
};

/**
 * Where the element is and what lies on it: whether its box is inside the window, whether the
 * element the page finds at its centre is the element or inside it, and any toast whose box
 * overlaps it (a toast lets clicks through on the till, so the point alone cannot see one that
 * only hides the element).
 */
function aLaVista(d, elemento) {
  return d.executeScript(
    `const el = arguments[0];
     const r = el.getBoundingClientRect();
     const x = r.left + r.width / 2;
     const y = r.top + r.height / 2;
     const arriba = x >= 0 && y >= 0 && x < innerWidth && y < innerHeight ? document.elementFromPoint(x, y) : null;
     const tostadas = [...document.querySelectorAll('.qz-toast')].filter((t) => {
       const s = t.getBoundingClientRect();
       return s.left < r.right && s.right > r.left && s.top < r.bottom && s.bottom > r.top;
     });
     return {
       enVista: r.top >= 0 && r.bottom <= innerHeight && r.left >= 0 && r.right <= innerWidth,
       propio: arriba !== null && el.contains(arriba),
       encima: arriba && !el.contains(arriba) ? arriba.outerHTML.slice(0, 120) : '',
       tostadas: tostadas.map((t) => t.textContent.slice(0, 80)),
     };`,
    elemento,
  );
}

const descubierto = { enVista: true, propio: true, encima: '', tostadas: [] };

async function tamano(d, ancho, alto) {
  await d.manage().window().setRect({ width: ancho, height: alto });
  await d.wait(
    () => d.executeScript('return innerWidth === arguments[0] && innerHeight === arguments[1]', ancho, alto),
    5000,
    `the window did not become ${ancho}x${alto}`,
  );
}

async function escanear(d, tx, codigos) {
  const busqueda = await campo(d, tx.campo);
  for (const c of codigos) await busqueda.sendKeys(c, Key.ENTER);
  await d.wait(
    () => d.executeScript('return document.querySelectorAll(".qz-renglon").length === arguments[0]', new Set(codigos).size),
    10_000,
    `the till does not show ${codigos.length} lines`,
  );
}

async function salirDeCaja(d, tx) {
  await pulsar(d, tx.vaciar);
  await esperarSin(d, '.qz-renglon');
  await tecla(d, 'Escape');
  await esperarSin(d, '.qz-facturador');
}

describe('the till and the first setup in view in the window', () => {
  let v;
  let codigos;
  before(async () => {
    v = await abrirVentana();
    await v.vigilar('vista-pagina', (d) => esperarPagina(d));
  });
  after(async () => {
    await v?.cerrar();
  });

  it('shows the first setup’s button uncovered without scrolling at both sizes', () =>
    v.vigilar('vista-configurar', async (d) => {
      for (const [ancho, alto] of TAMANOS) {
        await tamano(d, ancho, alto);
        await campo(d, 'Nombre del negocio');
        const b = await boton(d, 'Configurar el equipo');
        await pintado(d);
        assert.deepEqual(await aLaVista(d, b), descubierto, `at ${ancho}x${alto}`);
        await v.captura(`vista-es-${ancho}x${alto}-configurar`);
      }
      await configurarPorPantalla(d);
      await valor(d, 'cargar_demostracion');
      codigos = (await valor(d, 'codigos_demostracion')).map(([c]) => c);
    }));

  it('with cash typed shows the change due, and right after a sale leaves the next charge button uncovered', () =>
    v.vigilar('vista-caja', (d) =>
      enCadaIdiomaYTamano(
        d,
        async (idioma, ancho, alto) => {
          const tx = TEXTOS[idioma];
          const nombre = `vista-${idioma}-${ancho}x${alto}`;
          for (const p of await valor(d, 'listar_productos')) await valor(d, 'reponer_stock', { id: p.id, unidades: 10 });
          await pulsar(d, tx.abrir);
          await esperarElemento(d, '.qz-facturador');
          await escanear(d, tx, codigos);
          // More than any total of the demo products, so there is change to give.
          await (await campo(d, tx.recibido)).sendKeys('1000');
          const cambio = await esperarElemento(d, '.qz-facturador__cambio');
          assert.deepEqual(
            await d.executeScript('return [...arguments[0].children].map((e) => e.textContent)', cambio),
            [tx.cambio, tx.importeCambio],
          );
          await pintado(d);
          assert.deepEqual(await aLaVista(d, cambio), descubierto, `the change due at ${ancho}x${alto}`);
          await v.captura(`${nombre}-cambio`);

          await (await boton(d, tx.cobrar)).click();
          await esperarElemento(d, '.qz-ticket', 30_000);
          await (await boton(d, tx.nueva)).click();
          await escanear(d, tx, [codigos[1]]);
          const cobrar = await boton(d, tx.cobrar);
          assert.deepEqual(await aLaVista(d, cobrar), descubierto, `the next charge button at ${ancho}x${alto}`);
          await pintado(d);
          await v.captura(`${nombre}-siguiente`);
          await salirDeCaja(d, tx);
        },
        TAMANOS,
      ),
    ));

  it('beside the open test bench keeps every cart line’s name at least 120 px wide', () =>
    v.vigilar('vista-banco', (d) =>
      enCadaIdiomaYTamano(
        d,
        async (idioma, ancho, alto) => {
          const tx = TEXTOS[idioma];
          await pulsar(d, tx.configuracion, { dentro: 'nav' });
          await pulsar(d, tx.equipo);
          await pulsar(d, tx.banco);
          await esperarElemento(d, '.qz-banco');
          await pulsar(d, tx.caja, { dentro: 'nav' });
          await esperarElemento(d, '.qz-facturador');
          await escanear(d, tx, codigos);
          const anchos = await d.executeScript(
            `return [...document.querySelectorAll('.qz-renglon__nombre')].map((e) => e.getBoundingClientRect().width)`,
          );
          assert.equal(anchos.length, codigos.length);
          for (const a of anchos) assert.ok(a >= 120, `a line's name is ${a} px wide at ${ancho}x${alto}`);
          assert.deepEqual(await aLaVista(d, await boton(d, tx.cobrar)), descubierto, `the charge button at ${ancho}x${alto}`);
          await pintado(d);
          await v.captura(`vista-${idioma}-${ancho}x${alto}-banco`);
          await salirDeCaja(d, tx);
          await pulsar(d, tx.cerrar, { dentro: '.qz-banco' });
          await esperarSin(d, '.qz-banco');
          assert.equal(await valor(d, 'en_prueba'), false);
        },
        TAMANOS,
      ),
    ));
});

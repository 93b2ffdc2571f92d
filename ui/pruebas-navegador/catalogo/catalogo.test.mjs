// The catalog screen in the browser mode, in Debian's chromium.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { aviso, entrar, iniciar, ir, llamadas, puente } from './arnes.mjs';
import { captura } from '../marco/arnes.mjs';

let entorno;
before(async () => {
  entorno = await iniciar();
});
after(async () => {
  await entorno?.cerrar();
});

const PRODUCTO = {
  id: '',
  codigo: '',
  nombre: '',
  categoria_id: '',
  precio_centavos: 0,
  costo_centavos: 0,
  iva_base10000: 2100,
  impuesto_ppm: 210000,
  otros_costos_base10000: 0,
  stock: 0,
  activo: true,
  orden: 0,
  momento: 0,
};

/** Stores a product through the bridge, with the next order number's code. */
async function guardar(page, cambios) {
  const orden = await puente(page, 'proximoOrden');
  const codigo = `200${String(orden).padStart(9, '0')}`;
  const suma = [...codigo].reduce((s, d, i) => s + Number(d) * (i % 2 ? 3 : 1), 0);
  return puente(page, 'guardarProducto', { ...PRODUCTO, orden, codigo: codigo + ((10 - (suma % 10)) % 10), ...cambios });
}

const fila = (page, nombre) => page.locator('.qz-catalogo__lista tbody tr', { hasText: nombre });
const tarjeta = (page) => page.locator('.qz-catalogo__edicion');
const campo = (page, etiqueta) => tarjeta(page).getByLabel(etiqueta, { exact: true });
const ultimoGuardado = async (page) => (await llamadas(page, 'guardarProducto')).at(-1)[0];

async function alCatalogo(page) {
  await ir(page, 'Catálogo');
  await page.getByRole('heading', { name: 'Qué vende y qué deja.' }).waitFor();
}

describe('catalog screen', () => {
  it('creates a product from the empty catalog with the first in-store code, and shows what it leaves', async () => {
    const page = await entrar(entorno);
    page.on('dialog', (d) => assert.fail(`the page opened a ${d.type()} dialog`));
    await alCatalogo(page);
    await page.getByText('El catálogo está vacío').waitFor();
    await page.getByRole('button', { name: 'Nuevo producto' }).first().click();
    await tarjeta(page).getByRole('img', { name: '2000000000015' }).waitFor();

    await campo(page, 'Nombre').fill('Yerba mate 1 kg');
    await campo(page, 'Precio de venta').fill('12100');
    assert.equal(await campo(page, 'Precio de venta').inputValue(), '$ 121,00');
    await campo(page, 'Precio de venta').press('End');
    await campo(page, 'Precio de venta').press('Backspace');
    assert.equal(await campo(page, 'Precio de venta').inputValue(), '$ 12,10');
    await campo(page, 'Precio de venta').fill('12100');
    await campo(page, 'Costo de reposición').fill('5000');
    // 121,00 with 21 % inside: 100,00 taxed base, 21,00 tax, 50,00 profit, 50 % margin.
    const resultado = page.locator('.qz-catalogo__resultado');
    assert.match(await resultado.textContent(), /Neto gravado\$ 100,00IVA\$ 21,00Ganancia por unidad\$ 50,00Margen50%/);

    await campo(page, 'Nombre').press('Enter');
    const a = await aviso(page);
    assert.deepEqual([a.titulo, a.tono], ['Yerba mate 1 kg quedó guardado', 'ok']);
    await tarjeta(page).waitFor({ state: 'detached' });
    const f = fila(page, 'Yerba mate 1 kg');
    assert.match(await f.textContent(), /2000000000015 · Sin categoría.*\$ 121,00.*\$ 50,00/);
    assert.match(await page.getByRole('button', { name: /^Productos/ }).textContent(), /Productos \(1\)/);
    await page.close();
  });

  it('edits, deactivates, reactivates and deletes a product', async () => {
    const page = await entrar(entorno);
    await guardar(page, { nombre: 'Agua 500 ml', precio_centavos: 1800, costo_centavos: 1350, stock: 4 });
    await guardar(page, { nombre: 'Sin precio', precio_centavos: 0 });
    await alCatalogo(page);

    assert.match(await fila(page, 'Sin precio').textContent(), /sin determinar/);
    await fila(page, 'Agua 500 ml').getByRole('button', { name: 'Ampliar: Agua 500 ml' }).click();
    await campo(page, 'Precio de venta').fill('2000');
    await tarjeta(page).getByRole('button', { name: 'Guardar' }).click();
    await tarjeta(page).waitFor({ state: 'detached' });
    assert.match(await fila(page, 'Agua 500 ml').textContent(), /\$ 20,00/);

    await page.getByRole('button', { name: 'Dar de baja: Agua 500 ml' }).click();
    await fila(page, 'Agua 500 ml').getByText('Dado de baja').waitFor();
    assert.equal((await ultimoGuardado(page)).activo, false);
    await page.getByRole('button', { name: 'Reactivar: Agua 500 ml' }).click();
    await fila(page, 'Agua 500 ml').getByText('Activo').waitFor();

    await page.getByRole('button', { name: 'Eliminar: Agua 500 ml' }).click();
    const panel = page.locator('.qz-catalogo__eliminar');
    await panel.getByRole('heading', { name: 'Eliminar Agua 500 ml' }).waitFor();
    const motivo = panel.getByLabel('¿Por qué se da de baja?');
    assert.equal(await motivo.evaluate((el) => el === document.activeElement), true);
    await motivo.fill('   ');
    assert.equal(await panel.getByRole('button', { name: 'Eliminar' }).isDisabled(), true);
    await motivo.fill('  vencido  ');
    await panel.getByRole('button', { name: 'Eliminar' }).click();
    await panel.waitFor({ state: 'detached' });
    await fila(page, 'Agua 500 ml').waitFor({ state: 'detached' });
    assert.deepEqual((await llamadas(page, 'eliminarProducto')).at(-1)[1], 'vencido');
    await page.close();
  });

  it('at 1024x640 deactivate and delete look apart, and delete runs only once confirmed', async () => {
    const page = await entrar(entorno, { ancho: 1024, alto: 640 });
    const agua = await guardar(page, { nombre: 'Agua 500 ml', precio_centavos: 1800, stock: 4 });
    await alCatalogo(page);
    const baja = page.getByRole('button', { name: 'Dar de baja: Agua 500 ml' });
    const borrar = page.getByRole('button', { name: 'Eliminar: Agua 500 ml' });
    const dibujo = (b) => b.locator('svg').innerHTML();
    assert.notEqual(await dibujo(baja), await dibujo(borrar), 'two different icons');
    assert.notEqual(await baja.getAttribute('class'), await borrar.getAttribute('class'), 'two different looks');
    // The gap before delete is wider than the one between the row's other buttons.
    const [b, e, r] = await Promise.all([baja.boundingBox(), borrar.boundingBox(), page.getByRole('button', { name: 'Reponer: Agua 500 ml' }).boundingBox()]);
    const entreOtros = b.x - (r.x + r.width);
    assert.ok(e.x - (b.x + b.width) >= entreOtros + 10, `delete stands apart (${e.x - (b.x + b.width)} px against ${entreOtros} px)`);

    // The click alone deletes nothing: it asks, in view, and closing the question leaves the product.
    const panel = page.locator('.qz-catalogo__eliminar');
    await borrar.click();
    await panel.getByRole('heading', { name: 'Eliminar Agua 500 ml' }).waitFor();
    const caja = await panel.boundingBox();
    assert.ok(caja.y >= 0 && caja.y + caja.height <= 640, 'the confirmation is in view');
    await panel.getByRole('button', { name: 'Cerrar' }).click();
    await panel.waitFor({ state: 'detached' });
    assert.equal(await fila(page, 'Agua 500 ml').count(), 1, 'the product is still there');
    assert.deepEqual(await llamadas(page, 'eliminarProducto'), []);

    await borrar.click();
    await panel.getByLabel('¿Por qué se da de baja?').fill('duplicado');
    await captura(page, 'catalogo-es-1024x640-eliminar');
    await panel.getByRole('button', { name: 'Eliminar' }).click();
    await fila(page, 'Agua 500 ml').waitFor({ state: 'detached' });
    assert.deepEqual(await llamadas(page, 'eliminarProducto'), [[agua.id, 'duplicado']]);
    await page.close();
  });

  it('restocks through an in-page question that ignores a cancel, an empty answer and zero', async () => {
    const page = await entrar(entorno);
    page.on('dialog', (d) => assert.fail(`the page opened a ${d.type()} dialog`));
    await guardar(page, { nombre: 'Café 340 g', precio_centavos: 18500, stock: 3 });
    await alCatalogo(page);
    const pregunta = page.getByRole('dialog', { name: 'Café 340 g' });
    const reponer = () => page.getByRole('button', { name: 'Reponer: Café 340 g' }).click();

    for (const respuesta of [null, '', '0', 'ninguna']) {
      await reponer();
      const entrada = pregunta.getByLabel('¿Cuántas unidades entran?');
      if (respuesta === null) await entrada.press('Escape');
      else {
        await entrada.fill(respuesta);
        await entrada.press('Enter');
      }
      await pregunta.waitFor({ state: 'detached' });
    }
    assert.deepEqual(await llamadas(page, 'reponerStock'), []);

    await reponer();
    await pregunta.getByLabel('¿Cuántas unidades entran?').fill('12 unidades');
    await pregunta.getByRole('button', { name: 'Reponer' }).click();
    await fila(page, 'Café 340 g').locator('.qz-mono', { hasText: /^15$/ }).waitFor();

    // Beyond fifteen digits the number could not be sent exactly.
    await reponer();
    await pregunta.getByLabel('¿Cuántas unidades entran?').fill('12345678901234567890');
    assert.equal(await pregunta.getByLabel('¿Cuántas unidades entran?').inputValue(), '123456789012345');
    await pregunta.getByLabel('¿Cuántas unidades entran?').press('Enter');
    await pregunta.waitFor({ state: 'detached' });
    const [, unidades] = (await llamadas(page, 'reponerStock')).at(-1);
    assert.equal(unidades, 123456789012345);
    await page.close();
  });

  it('keeps a decimal comma while typing a rate and reads it when the field is left', async () => {
    const page = await entrar(entorno);
    await alCatalogo(page);
    await page.getByRole('button', { name: 'Nuevo producto' }).first().click();
    await campo(page, 'Nombre').fill('Harina 000');
    await campo(page, 'Precio de venta').fill('10000');
    const iva = campo(page, 'IVA (%)');
    const otros = campo(page, 'Otros costos (%)');
    await iva.fill('');
    await iva.pressSequentially('10,5');
    assert.equal(await iva.inputValue(), '10,5');
    await otros.fill('');
    await otros.pressSequentially('2,5');
    assert.equal(await otros.inputValue(), '2,5');
    await campo(page, 'Nombre').focus();
    assert.equal(await iva.inputValue(), '10,5');
    assert.equal(await otros.inputValue(), '2,50');

    // A pasted rate, and what is not a rate.
    for (const [escrito, visto, ppm] of [
      ['8,875', '8,875', 88750],
      ['21,', '21', 210000],
      ['1000', '0', 0],
      ['2x', '0', 0],
    ]) {
      await iva.fill(escrito);
      await campo(page, 'Nombre').focus();
      assert.equal(await iva.inputValue(), visto, escrito);
      await tarjeta(page).getByRole('button', { name: 'Guardar' }).click();
      await tarjeta(page).waitFor({ state: 'detached' });
      const p = await ultimoGuardado(page);
      assert.deepEqual([p.impuesto_ppm, p.iva_base10000, p.otros_costos_base10000], [ppm, Math.trunc(ppm / 100), 250], escrito);
      await page.getByRole('button', { name: 'Ampliar: Harina 000' }).click();
    }
    await page.close();
  });

  it('never undoes a restock made while the product was open in the card', async () => {
    const page = await entrar(entorno);
    await guardar(page, { nombre: 'Azúcar 1 kg', precio_centavos: 1500, stock: 5 });
    await alCatalogo(page);
    await page.getByRole('button', { name: 'Ampliar: Azúcar 1 kg' }).click();
    await campo(page, 'Precio de venta').fill('1700');
    await page.getByRole('button', { name: 'Reponer: Azúcar 1 kg' }).click();
    await page.getByRole('dialog').getByLabel('¿Cuántas unidades entran?').fill('10');
    await page.getByRole('dialog').getByLabel('¿Cuántas unidades entran?').press('Enter');
    await campo(page, 'Stock').and(page.locator('[value="15"]')).waitFor();
    assert.equal(await campo(page, 'Precio de venta').inputValue(), '$ 17,00');
    await tarjeta(page).getByRole('button', { name: 'Guardar' }).click();
    await tarjeta(page).waitFor({ state: 'detached' });
    const p = await ultimoGuardado(page);
    assert.deepEqual([p.stock, p.precio_centavos], [15, 1700]);
    assert.match(await fila(page, 'Azúcar 1 kg').textContent(), /15/);
    await page.close();
  });

  it('caps the stock field at fifteen digits and keeps digits only', async () => {
    const page = await entrar(entorno);
    await alCatalogo(page);
    await page.getByRole('button', { name: 'Nuevo producto' }).first().click();
    await campo(page, 'Stock').fill('1234567890123456789');
    assert.equal(await campo(page, 'Stock').inputValue(), '123456789012345');
    await campo(page, 'Stock').fill('-7 cajas');
    assert.equal(await campo(page, 'Stock').inputValue(), '7');
    await page.close();
  });

  it('shows the backend refusal of a rate above 100 % and keeps the card as typed', async () => {
    const page = await entrar(entorno);
    await alCatalogo(page);
    await page.getByRole('button', { name: 'Nuevo producto' }).first().click();
    await campo(page, 'Nombre').fill('Tasa alta');
    await campo(page, 'IVA (%)').fill('150');
    await tarjeta(page).getByRole('button', { name: 'Guardar' }).click();
    const a = await aviso(page);
    assert.deepEqual(a, { titulo: 'No se pudo guardar', texto: 'la alícuota tiene que estar entre 0 y 100 por ciento', tono: 'bad' });
    assert.equal(await campo(page, 'Nombre').inputValue(), 'Tasa alta');
    await page.close();
  });

  it('creates categories and counts their products, inactive ones too', async () => {
    const page = await entrar(entorno);
    await alCatalogo(page);
    await page.getByRole('button', { name: /^Categorías/ }).click();
    const nueva = page.getByLabel('Nombre', { exact: true });
    await nueva.fill('   ');
    await page.getByRole('button', { name: 'Guardar' }).click();
    await nueva.fill('Almacén');
    await page.getByRole('button', { name: 'Guardar' }).click();
    await page.getByRole('cell', { name: 'Almacén' }).waitFor();
    assert.equal(await nueva.inputValue(), '');
    // The blank name sent nothing.
    const categorias = await puente(page, 'listarCategorias');
    assert.deepEqual(categorias.map((c) => c.nombre), ['Almacén']);
    const [categoria] = categorias;
    await guardar(page, { nombre: 'Fideos', categoria_id: categoria.id, precio_centavos: 900 });
    await guardar(page, { nombre: 'Arroz', categoria_id: categoria.id, precio_centavos: 900, activo: false });
    await ir(page, 'Usuarios');
    await alCatalogo(page);
    await page.getByRole('button', { name: 'Categorías (1)' }).click();
    assert.match(await page.getByRole('row', { name: /Almacén/ }).textContent(), /Almacén2/);
    await page.getByRole('button', { name: /^Productos/ }).click();
    assert.match(await fila(page, 'Fideos').textContent(), / · Almacén/);
    await page.close();
  });

  it('stores a shrunk photo when it is chosen and the product points to it once saved', async () => {
    const page = await entrar(entorno);
    await guardar(page, { nombre: 'Mate de calabaza', precio_centavos: 25000 });
    await alCatalogo(page);
    await page.getByRole('button', { name: 'Ampliar: Mate de calabaza' }).click();
    await tarjeta(page).getByRole('button', { name: 'Elegir foto' }).waitFor();

    const png = async (ancho, alto) => {
      const b64 = await page.evaluate(
        ([w, h]) =>
          new Promise((r) => {
            const c = document.createElement('canvas');
            c.width = w;
            c.height = h;
            const g = c.getContext('2d');
            g.fillStyle = '#3a7';
            g.fillRect(0, 0, w, h);
            const url = c.toDataURL('image/png');
            r(url.slice(url.indexOf(',') + 1));
          }),
        [ancho, alto],
      );
      return { name: `foto-${ancho}.png`, mimeType: 'image/png', buffer: Buffer.from(b64, 'base64') };
    };
    const tamano = (id) =>
      page.evaluate(async (i) => {
        const p = await import('/src/puente/index.ts');
        const img = new Image();
        img.src = await p.leerImagen(i);
        await img.decode();
        return [img.naturalWidth, img.naturalHeight];
      }, id);

    const archivo = tarjeta(page).locator('input[type="file"]');
    await archivo.setInputFiles(await png(4000, 3000));
    await tarjeta(page).getByRole('button', { name: 'Cambiar foto' }).waitFor();
    assert.equal(await archivo.inputValue(), '');
    await tarjeta(page).locator('img.qz-foto').waitFor();
    const [[tipo]] = await llamadas(page, 'guardarImagen');
    assert.equal(tipo, 'image/jpeg');
    await tarjeta(page).getByRole('button', { name: 'Guardar' }).click();
    await tarjeta(page).waitFor({ state: 'detached' });
    const conFoto = await ultimoGuardado(page);
    assert.deepEqual(await tamano(conFoto.imagen_id), [640, 480]);

    await page.getByRole('button', { name: 'Ampliar: Mate de calabaza' }).click();
    await archivo.setInputFiles(await png(300, 200));
    await tarjeta(page).locator('img.qz-foto').waitFor();
    await page.waitForFunction(() => window.__prueba.llamadas.filter(([f]) => f === 'guardarImagen').length === 2);
    await tarjeta(page).getByRole('button', { name: 'Quitar' }).click();
    await tarjeta(page).getByRole('button', { name: 'Elegir foto' }).waitFor();
    await tarjeta(page).getByRole('button', { name: 'Guardar' }).click();
    await tarjeta(page).waitFor({ state: 'detached' });
    assert.equal((await ultimoGuardado(page)).imagen_id, '');
    await page.close();
  });

  it('filters the list by name or code as the owner types', async () => {
    const page = await entrar(entorno);
    for (const nombre of ['Galletitas de agua', 'Galletitas dulces', 'Gaseosa cola 2,25 l']) await guardar(page, { nombre, precio_centavos: 1000 });
    await alCatalogo(page);
    const buscar = page.getByLabel('Buscar');
    await buscar.fill('galle');
    await fila(page, 'Gaseosa').waitFor({ state: 'detached' });
    assert.equal(await page.locator('.qz-catalogo__lista tbody tr:not(.qz-catalogo__hueco)').count(), 2);
    await buscar.fill('2000000000039');
    await fila(page, 'Gaseosa cola').waitFor();
    assert.equal(await page.locator('.qz-catalogo__lista tbody tr:not(.qz-catalogo__hueco)').count(), 1);
    await buscar.fill('yerba');
    await page.getByText('Ningún producto coincide con «yerba».').waitFor();
    await page.close();
  });

  it('shows a cashier the same lists without any way to change them', async () => {
    const page = await entrar(entorno, { antes: () => (window.__prueba.cajero = true) });
    await guardar(page, { nombre: 'Pan lactal', precio_centavos: 2500, stock: 2 });
    await alCatalogo(page);
    await fila(page, 'Pan lactal').waitFor();
    await page.getByText('Solo un gerente carga productos y cambia precios. Un cajero los ve y los vende.').waitFor();
    assert.equal(await page.getByRole('button', { name: 'Nuevo producto' }).count(), 0);
    assert.equal(await fila(page, 'Pan lactal').getByRole('button').count(), 0);
    await page.getByRole('button', { name: /^Categorías/ }).click();
    assert.equal(await page.getByText('Nueva categoría').count(), 0);
    await page.close();
  });
});

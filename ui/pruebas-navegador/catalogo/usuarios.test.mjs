// The users screen in the browser mode, in Debian's chromium.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { aviso, entrar, iniciar, ir, llamadas } from './arnes.mjs';

let entorno;
before(async () => {
  entorno = await iniciar();
});
after(async () => {
  await entorno?.cerrar();
});

const ESTA = 'a'.repeat(64);
const fila = (page, nombre) => page.getByRole('row', { name: new RegExp(nombre) });
const tarjeta = (page) => page.locator('.qz-card', { has: page.getByRole('heading', { name: 'Dar de alta' }) });

async function alta(page, { nombre, acceso, rol = 'Cajero', codigo = '482915736105', caja } = {}) {
  const t = tarjeta(page);
  if (!(await t.isVisible())) await page.getByRole('button', { name: 'Dar de alta' }).first().click();
  await t.getByLabel('Nombre', { exact: true }).fill(nombre);
  await t.getByLabel('Acceso', { exact: true }).fill(acceso);
  await t.getByLabel('Papel').selectOption({ label: rol });
  await t.getByLabel('Código de acceso').fill(codigo);
  if (caja) await t.getByLabel('Caja habilitada').selectOption({ label: caja });
  await t.getByRole('button', { name: 'Dar de alta' }).click();
}

async function alUsuarios(page) {
  await ir(page, 'Usuarios');
  await page.getByRole('heading', { name: 'Quién puede operar y qué caja.' }).waitFor();
}

describe('users screen', () => {
  it('adds a cashier limited to this till and a manager who may work at any', async () => {
    const page = await entrar(entorno);
    page.on('dialog', (d) => assert.fail(`the page opened a ${d.type()} dialog`));
    await alUsuarios(page);
    await page.getByRole('button', { name: 'Dar de alta' }).click();
    const codigo = tarjeta(page).getByLabel('Código de acceso');
    assert.equal(await codigo.getAttribute('type'), 'password');
    // Letters and a 13th digit change nothing.
    await codigo.fill('12ab34 5678901234');
    assert.equal(await codigo.inputValue(), '123456789012');

    await alta(page, { nombre: 'Bruno Díaz', acceso: 'bruno' });
    const a = await aviso(page);
    assert.deepEqual([a.titulo, a.texto, a.tono], ['Bruno Díaz quedó dado de alta', 'Ya puede entrar en esta computadora con su código.', 'ok']);
    await tarjeta(page).waitFor({ state: 'detached' });
    await fila(page, 'Bruno Díaz').waitFor();
    assert.equal(await fila(page, 'Bruno Díaz').getByRole('combobox').inputValue(), 'esta');

    // A manager gets no till, whatever the till select said before the role changed.
    await page.getByRole('button', { name: 'Dar de alta' }).click();
    assert.equal(await tarjeta(page).getByLabel('Caja habilitada').inputValue(), 'esta');
    await alta(page, { nombre: 'Carla Sosa', acceso: 'carla', rol: 'Gerente' });
    await fila(page, 'Carla Sosa').waitFor();
    assert.match(await fila(page, 'Carla Sosa').textContent(), /GerenteCualquiera/);

    const enviados = (await llamadas(page, 'crearUsuario')).map(([u, , rol, cod, caja]) => [u, rol, cod, caja]);
    assert.deepEqual(enviados, [
      ['bruno', 'cajero', '482915736105', ESTA],
      ['carla', 'gerente', '482915736105', ''],
    ]);
    await page.close();
  });

  it('keeps everything typed when the backend refuses the new person', async () => {
    const page = await entrar(entorno);
    await alUsuarios(page);
    await alta(page, { nombre: 'Dora', acceso: 'dora', codigo: '1234' });
    const a = await aviso(page);
    assert.deepEqual(a, { titulo: 'No se pudo guardar', texto: 'el código son 12 dígitos, sin letras ni espacios', tono: 'bad' });
    assert.equal(await tarjeta(page).getByLabel('Acceso', { exact: true }).inputValue(), 'dora');
    assert.equal(await tarjeta(page).getByLabel('Código de acceso').inputValue(), '1234');
    await page.close();
  });

  it('deactivates with a warning, reactivates without one, and moves a cashier between tills', async () => {
    const page = await entrar(entorno);
    await alUsuarios(page);
    await alta(page, { nombre: 'Elena Paz', acceso: 'elena', caja: 'Cualquiera' });
    await fila(page, 'Elena Paz').waitFor();
    const [[, , , , caja]] = await llamadas(page, 'crearUsuario');
    assert.equal(caja, '');

    await page.getByRole('button', { name: 'Dar de baja: Elena Paz' }).click();
    const a = await aviso(page);
    assert.deepEqual([a.titulo, a.tono], ['Elena Paz quedó dado de baja', 'warn']);
    await fila(page, 'Elena Paz').getByText('Dado de baja').waitFor();
    await page.locator('.qz-toast').waitFor({ state: 'detached' });
    await page.getByRole('button', { name: 'Reactivar: Elena Paz' }).click();
    await fila(page, 'Elena Paz').getByText('Activo').waitFor();
    await page.waitForTimeout(300);
    assert.equal(await page.locator('.qz-toast').count(), 0);

    const selector = fila(page, 'Elena Paz').getByRole('combobox');
    await selector.selectOption('esta');
    await page.waitForFunction(() => window.__prueba.llamadas.some(([f]) => f === 'asignarCaja'));
    await selector.selectOption('cualquiera');
    await page.waitForFunction(() => window.__prueba.llamadas.filter(([f]) => f === 'asignarCaja').length === 2);
    assert.deepEqual((await llamadas(page, 'asignarCaja')).map(([, c]) => c), [ESTA, '']);
    assert.deepEqual((await llamadas(page, 'cambiarEstadoUsuario')).map(([, activo]) => activo), [false, true]);
    await page.close();
  });

  it('sets a new code through an in-page hidden field, sending exactly what was typed', async () => {
    const page = await entrar(entorno);
    page.on('dialog', (d) => assert.fail(`the page opened a ${d.type()} dialog`));
    await alUsuarios(page);
    await alta(page, { nombre: 'Fabián Ríos', acceso: 'fabian' });
    await fila(page, 'Fabián Ríos').waitFor();
    const dialogo = page.getByRole('dialog', { name: 'Poner código: Fabián Ríos' });
    const pedir = () => page.getByRole('button', { name: 'Poner código: Fabián Ríos' }).click();

    await pedir();
    const campo = dialogo.getByLabel('Código de acceso');
    assert.equal(await campo.getAttribute('type'), 'password');
    assert.equal(await campo.evaluate((el) => el === document.activeElement), true);
    await campo.press('Escape');
    await dialogo.waitFor({ state: 'detached' });
    await pedir();
    await dialogo.getByRole('button', { name: 'Guardar' }).click();
    await dialogo.waitFor({ state: 'detached' });
    assert.deepEqual(await llamadas(page, 'ponerContrasenaUsuario'), []);

    await pedir();
    await campo.fill(' 12ab ');
    await campo.press('Enter');
    const mal = await aviso(page);
    assert.deepEqual(mal, { titulo: 'No se pudo guardar', texto: 'el código son 12 dígitos, sin letras ni espacios', tono: 'bad' });

    await pedir();
    await campo.fill('739146258013');
    await dialogo.getByRole('button', { name: 'Guardar' }).click();
    await page.locator('.qz-toast', { hasText: 'Código cambiado' }).waitFor();
    assert.equal(await page.locator('.qz-toast__text').textContent(), 'Fabián Ríos');
    assert.deepEqual((await llamadas(page, 'ponerContrasenaUsuario')).map(([, c]) => c), [' 12ab ', '739146258013']);
    await page.close();
  });

  it('cannot tie anyone to this till before the station is known', async () => {
    const page = await entrar(entorno, { antes: () => (window.__prueba.retenerEntorno = true) });
    await alUsuarios(page);
    await page.getByRole('button', { name: 'Dar de alta' }).click();
    const caja = tarjeta(page).getByLabel('Caja habilitada');
    assert.equal(await caja.inputValue(), 'cualquiera');
    assert.equal(await caja.locator('option[value="esta"]').isDisabled(), true);
    await alta(page, { nombre: 'Gina Luz', acceso: 'gina' });
    await fila(page, 'Gina Luz').waitFor();
    const selector = fila(page, 'Gina Luz').getByRole('combobox');
    assert.equal(await selector.locator('option[value="esta"]').isDisabled(), true);

    await page.evaluate(() => window.__prueba.entornoListo());
    await page.getByRole('button', { name: 'Dar de alta' }).click();
    await caja.and(page.locator('select:has(option[value="esta"]:not([disabled]))')).waitFor();
    assert.equal(await caja.inputValue(), 'esta');
    await alta(page, { nombre: 'Hugo Mar', acceso: 'hugo' });
    await fila(page, 'Hugo Mar').waitFor();
    assert.deepEqual((await llamadas(page, 'crearUsuario')).map(([u, , , , c]) => [u, c]), [
      ['gina', ''],
      ['hugo', ESTA],
    ]);
    await page.close();
  });
});

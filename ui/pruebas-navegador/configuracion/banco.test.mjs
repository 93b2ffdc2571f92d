// The test bench and practice mode in browser mode, in Debian's chromium. The till is played by page
// events, the same ones the real till sends.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { abrirConfiguracion, aviso, entrar, iniciar, llamadas, preparar } from './arnes.mjs';

let entorno;
before(async () => {
  entorno = await iniciar();
});
after(async () => {
  await entorno?.cerrar();
});

const banco = (page) => page.getByRole('complementary', { name: 'Banco de pruebas' });
const lector = (page) => page.locator('[data-prueba="lector"]');

async function abrirBanco(valores = {}, { esperarLector = true } = {}) {
  const page = await entrar(entorno);
  await preparar(page, valores);
  await abrirConfiguracion(page, 'Equipo y red');
  await page.getByRole('button', { name: 'Banco de pruebas' }).click();
  await banco(page).waitFor();
  if (esperarLector) await lector(page).waitFor();
  return page;
}

const del = (page, evento, detalle) =>
  page.evaluate(([e, d]) => window.dispatchEvent(new CustomEvent(e, { detail: d })), [evento, detalle]);

async function centro(locator) {
  const c = await locator.boundingBox();
  return { x: c.x + c.width / 2, y: c.y + c.height / 2, caja: c };
}

async function arrastrar(page, tarjeta, destino) {
  const desde = await centro(banco(page).getByRole('button', { name: tarjeta }));
  await page.mouse.move(desde.x, desde.y);
  await page.mouse.down();
  await page.mouse.move(desde.x + 20, desde.y - 20, { steps: 4 });
  await page.mouse.move(destino.x, destino.y, { steps: 8 });
  await page.mouse.up();
}

describe('practice mode', () => {
  it('ends in practice mode when the panel is mounted, removed and mounted again at once', async () => {
    const page = await abrirBanco();
    await banco(page).getByRole('button', { name: 'Cargar productos de prueba' }).waitFor();
    assert.equal(await page.evaluate(() => window.__prueba.practica), true);
    assert.equal(await banco(page).getByRole('button', { name: 'Cargar productos de prueba' }).isEnabled(), true);
    assert.equal(await page.locator('.qz-toast--bad').count(), 0);
    const pasos = await page.evaluate(() =>
      window.__prueba.llamadas.map(([f]) => f).filter((f) => f === 'entrarEnPrueba' || f === 'salirDePrueba'),
    );
    assert.equal(pasos.at(-1), 'entrarEnPrueba');

    await banco(page).getByRole('button', { name: 'Cerrar' }).click();
    await banco(page).waitFor({ state: 'detached' });
    assert.equal(await page.evaluate(() => window.__prueba.practica), false);
  });

  it('offers no demo products when entering practice mode failed, so the shop catalogue is never written', async () => {
    const page = await abrirBanco({ fallarEntrada: 'el modo de prueba está ocupado' }, { esperarLector: false });
    assert.deepEqual(await aviso(page), { titulo: 'No se pudo abrir el modo de prueba', texto: 'el modo de prueba está ocupado', tono: 'bad' });
    assert.equal(await lector(page).count(), 0);
    await banco(page).getByText('Los productos de prueba se cargan solo en modo de prueba').waitFor();
    assert.equal(await banco(page).getByRole('button', { name: 'Cargar productos de prueba' }).isDisabled(), true);
    assert.equal(await banco(page).getByRole('button', { name: 'Quitar los de prueba' }).isDisabled(), true);
    assert.deepEqual(await llamadas(page, 'cargarDemostracion'), []);
  });

  it('keeps the panel open, still practising, when leaving fails', async () => {
    const page = await abrirBanco();
    await preparar(page, { fallarSalida: 'hay otra operación de escritura en curso' });
    await banco(page).getByRole('button', { name: 'Cerrar' }).click();
    assert.deepEqual(await aviso(page), { titulo: 'No se pudo registrar', texto: 'hay otra operación de escritura en curso', tono: 'bad' });
    await banco(page).getByRole('button', { name: 'Cerrar' }).waitFor();
    assert.equal(await page.evaluate(() => window.__prueba.practica), true);
  });

  it('does not leave and enter again when the language changes', async () => {
    const page = await abrirBanco();
    const antes = (await llamadas(page, 'entrarEnPrueba')).length;
    await page.getByRole('button', { name: 'General', exact: true }).click();
    await page.getByLabel('Idioma de la interfaz').selectOption('en');
    await page.getByRole('complementary', { name: 'Test bench' }).getByText('Ready').waitFor();
    assert.equal((await llamadas(page, 'entrarEnPrueba')).length, antes);
    assert.equal(await page.evaluate(() => window.__prueba.practica), true);
  });
});

describe('backups while the bench is open', () => {
  it('turns backup creation off while practising and on again once the bench is closed', async () => {
    const page = await abrirBanco();
    await page.getByRole('button', { name: 'Respaldos', exact: true }).click();
    const crear = page.getByRole('button', { name: 'Crear respaldo' });
    await crear.waitFor();
    assert.equal(await crear.isDisabled(), true);
    await banco(page).getByRole('button', { name: 'Cerrar' }).click();
    await banco(page).waitFor({ state: 'detached' });
    await page.waitForFunction(() => {
      const b = [...document.querySelectorAll('button')].find((x) => x.textContent.trim() === 'Crear respaldo');
      return b && !b.disabled;
    });
    await crear.click();
    await page.getByText('Respaldo creado').waitFor();
    assert.deepEqual(await llamadas(page, 'crearRespaldo'), [[]]);
  });
});

describe('demo products and scanner', () => {
  it('loads the three products, lists their codes and scans one on the till', async () => {
    const page = await abrirBanco();
    await banco(page).getByText('No hay productos de prueba cargados').waitFor();
    await banco(page).getByRole('button', { name: 'Cargar productos de prueba' }).click();
    assert.equal((await aviso(page)).texto, '3 cargados, 0 ya estaban');
    const escaner = banco(page).getByRole('region', { name: 'Escáner de códigos' });
    await escaner.getByRole('button', { name: /Café en grano/ }).waitFor();
    assert.equal(await escaner.getByRole('button').count(), 3);
    await page.locator('.qz-toast').waitFor({ state: 'detached', timeout: 10000 }).catch(() => {});
    await banco(page).getByRole('button', { name: 'Cargar productos de prueba' }).click();
    await page.getByText('0 cargados, 3 ya estaban').waitFor();
    assert.deepEqual(await llamadas(page, 'cargarDemostracion'), [[true], [true]]);

    await page.evaluate(() => {
      window.__escaneos = [];
      window.addEventListener('velkora:escaneo', (e) => window.__escaneos.push(e.detail));
    });
    const boton = escaner.getByRole('button', { name: /Agua mineral/ });
    const codigo = await boton.locator('.qz-mono').textContent();
    await boton.click();
    assert.deepEqual(await page.evaluate(() => window.__escaneos), [codigo]);
  });
});

describe('card reader', () => {
  it('presents a card once, by click or by a drag released on the reader', async () => {
    const page = await abrirBanco();
    await page.evaluate(() => {
      window.__tarjetas = [];
      window.addEventListener('velkora:tarjeta', (e) => window.__tarjetas.push(e.detail.clave));
    });
    await banco(page).getByRole('button', { name: 'Crédito' }).click();
    await lector(page).getByText('Leyendo la tarjeta').waitFor();
    assert.deepEqual(await page.evaluate(() => window.__tarjetas), ['credito_ok']);

    await banco(page).getByRole('button', { name: 'Retirar' }).click();
    await arrastrar(page, 'Débito con fondos', await centro(lector(page)));
    await lector(page).getByText('Débito con fondos').waitFor();
    await page.waitForTimeout(200);
    assert.deepEqual(await page.evaluate(() => window.__tarjetas), ['credito_ok', 'debito_ok']);
    assert.deepEqual(await llamadas(page, 'acercarTarjeta'), [['credito_ok'], ['debito_ok']]);
  });

  it('presents nothing for a drag released outside the reader, and presents on the reader edge', async () => {
    const page = await abrirBanco();
    const { caja } = await centro(lector(page));
    await arrastrar(page, 'Crédito', { x: caja.x + caja.width / 2, y: caja.y - 12 });
    await page.waitForTimeout(200);
    assert.deepEqual(await llamadas(page, 'acercarTarjeta'), []);
    await lector(page).getByText('Listo').waitFor();

    await arrastrar(page, 'Crédito', { x: caja.x + 1, y: caja.y + 1 });
    await lector(page).getByText('Leyendo la tarjeta').waitFor();
    assert.deepEqual(await llamadas(page, 'acercarTarjeta'), [['credito_ok']]);
  });

  it('shows a refusal with its reason, is ready again after it, and returns to waiting when a card is taken off', async () => {
    const page = await abrirBanco();
    await del(page, 'velkora:cobro-pedido', { monto: '$ 1.800,00', medio: 'Débito' });
    await lector(page).getByText('Esperando tarjeta').waitFor();
    await lector(page).getByText('$ 1.800,00').waitFor();
    await banco(page).getByRole('button', { name: 'Débito sin fondos' }).click();
    await lector(page).getByText('Leyendo la tarjeta').waitFor();
    await banco(page).getByRole('button', { name: 'Retirar' }).click();
    await lector(page).getByText('Esperando tarjeta').waitFor();

    await del(page, 'velkora:cobro-resuelto', { aprobado: false, motivo: 'la tarjeta no tiene fondos suficientes' });
    await lector(page).getByText('la tarjeta no tiene fondos suficientes').waitFor();
    assert.equal(await lector(page).getAttribute('data-estado'), 'rechazado');
    await lector(page).getByText('Listo').waitFor({ timeout: 5000 });
    assert.equal(await lector(page).getByText('$ 1.800,00').count(), 0);
  });

  it('shows the simulated customer while a QR order waits and hides it once answered', async () => {
    const page = await abrirBanco();
    const cliente = banco(page).getByRole('region', { name: 'Cliente simulado' });
    assert.equal(await cliente.count(), 0);
    await preparar(page, { qr: { esperando: true, monto_centavos: 150000, ancho: 21, modulos: Array.from({ length: 441 }, (_, i) => i % 3 === 0) } });
    await cliente.waitFor({ timeout: 2000 });
    await cliente.getByRole('button', { name: 'Paga' }).click();
    await cliente.waitFor({ state: 'detached', timeout: 2000 });
    assert.deepEqual(await llamadas(page, 'responderQr'), [['paga']]);
  });
});

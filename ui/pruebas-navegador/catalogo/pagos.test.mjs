// The deductions and card-terminal credential panels in the browser mode, in Debian's chromium.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { aviso, iniciar, llamadas } from './arnes.mjs';

let entorno;
before(async () => {
  entorno = await iniciar();
});
after(async () => {
  await entorno?.cerrar();
});

async function abrir({ gerente = true } = {}) {
  const page = await entorno.chromium.contexto.newPage();
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await page.goto(`${entorno.servidor.url}pruebas-navegador/catalogo/paneles.html?gerente=${gerente ? 1 : 0}`);
  await page.getByText('Sin tasas cargadas solo se muestra el bruto').waitFor();
  return page;
}

const panel = (page) => page.getByRole('region', { name: 'Comisiones y retenciones' });
const credenciales = (page) => page.getByRole('region', { name: 'Credenciales de Stripe' });

async function cargar(page, { medio, cuotas, comision = '', impuesto = '', retenciones = '', dias = '' }) {
  const p = panel(page);
  // The form, or the button that opens it, whichever shows: a look that did not wait skipped the
  // button once on a busy machine, and the form never opened.
  const campo = p.getByLabel('Comisión', { exact: true });
  await campo.or(p.getByRole('button', { name: 'Cargar tasas' })).first().waitFor();
  if (!(await campo.isVisible())) await p.getByRole('button', { name: 'Cargar tasas' }).click();
  if (medio) await p.getByLabel('Medio de pago').selectOption({ label: medio });
  if (cuotas !== undefined) await p.getByLabel('Cuotas').fill(cuotas);
  await p.getByLabel('Comisión', { exact: true }).fill(comision);
  await p.getByLabel('Impuesto sobre la comisión').fill(impuesto);
  await p.getByLabel('Retenciones').fill(retenciones);
  if (dias) await p.getByLabel('Días de acreditación').fill(dias);
  await p.getByRole('button', { name: 'Guardar' }).click();
}

describe('deductions panel', () => {
  it('saves a rate typed with a comma and says the net is now computed with it', async () => {
    const page = await abrir();
    await panel(page).getByText('Todavía no hay tasas cargadas').waitFor();
    await cargar(page, { comision: '2,5', impuesto: '21', dias: '2' });
    const a = await aviso(page);
    assert.deepEqual(a, { titulo: 'Tasas guardadas', texto: 'Débito', tono: 'ok' });
    await panel(page).getByText('El neto real se calcula con las tasas cargadas').waitFor();
    const fila = panel(page).getByRole('row', { name: /Débito/ });
    assert.match(await fila.textContent(), /Débito2\.5 %21 %0 %2/);
    const [[d]] = await llamadas(page, 'guardarDeduccion');
    assert.deepEqual(
      [d.id, d.medio, d.cuotas, d.comision_ppm, d.impuesto_comision_ppm, d.retenciones_ppm, d.dias_acreditacion, d.activa, d.cargada_por, d.momento],
      ['', 'Débito', 0, 25000, 210000, 0, 2, true, '', 0],
    );

    // Saving the same method again replaces its rates; editing starts from the row.
    await fila.getByRole('button', { name: 'Editar' }).click();
    assert.equal(await panel(page).getByLabel('Comisión', { exact: true }).inputValue(), '2.5');
    await cargar(page, { comision: '100' });
    await panel(page).getByRole('row', { name: /100 %/ }).waitFor();
    assert.equal(await panel(page).getByRole('row', { name: /Débito/ }).count(), 1);
    await page.close();
  });

  it('refuses an out-of-range rate on the panel and sends nothing', async () => {
    const page = await abrir();
    for (const comision of ['100.0001', '1000', '2 %']) {
      await cargar(page, { comision });
      const a = await aviso(page);
      assert.deepEqual(a, { titulo: 'Tasa fuera de rango', texto: 'Va en por ciento, de 0 a 100, con hasta cuatro decimales.', tono: 'warn' }, comision);
      assert.equal(await panel(page).getByLabel('Comisión', { exact: true }).inputValue(), comision);
    }
    assert.deepEqual(await llamadas(page, 'guardarDeduccion'), []);
    await page.close();
  });

  it('sends instalments for credit only, and lists them', async () => {
    const page = await abrir();
    const p = panel(page);
    await p.getByRole('button', { name: 'Cargar tasas' }).click();
    await p.getByLabel('Medio de pago').selectOption({ label: 'Crédito' });
    await p.getByLabel('Cuotas').fill('6x7');
    assert.equal(await p.getByLabel('Cuotas').inputValue(), '67');
    await p.getByLabel('Medio de pago').selectOption({ label: 'Débito' });
    assert.equal(await p.getByLabel('Cuotas').count(), 0);
    await cargar(page, { comision: '1' });
    await p.getByRole('row', { name: /Débito/ }).waitFor();
    await cargar(page, { medio: 'Crédito', cuotas: '6', comision: '3,99' });
    await p.getByRole('row', { name: /Crédito · 6 cuotas/ }).waitFor();
    assert.deepEqual((await llamadas(page, 'guardarDeduccion')).map(([d]) => [d.medio, d.cuotas]), [
      ['Débito', 0],
      ['Crédito', 6],
    ]);
    // A refusal of the backend keeps the form as typed.
    await cargar(page, { medio: 'Crédito', cuotas: '30', comision: '1' });
    const a = await aviso(page);
    assert.deepEqual(a, { titulo: 'No se pudieron guardar', texto: 'las cuotas van hasta 24', tono: 'bad' });
    assert.equal(await p.getByLabel('Cuotas').inputValue(), '30');
    await page.close();
  });

  it('shows a cashier the status and the table without the new and edit buttons', async () => {
    const page = await abrir();
    await cargar(page, { comision: '1' });
    await panel(page).getByRole('row', { name: /Débito/ }).waitFor();
    // The browser memory lives per page: the cashier's page has no rates yet.
    const cajero = await abrir({ gerente: false });
    await panel(cajero).getByText('Todavía no hay tasas cargadas').waitFor();
    assert.equal(await panel(cajero).getByRole('button').count(), 0);
    await cajero.close();
    await page.close();
  });
});

describe('card-terminal credentials panel', () => {
  it('sends a value, empties the field, and only says whether each one is loaded', async () => {
    const page = await abrir();
    const c = credenciales(page);
    const clave = c.getByLabel('Clave secreta');
    const lector = c.getByLabel('Identificador del lector');
    await c.getByText('Sin cargar').waitFor();
    await c.getByText('Este lector no puede cobrar hasta que estén cargadas la clave y el identificador.').waitFor();
    assert.equal(await clave.getAttribute('type'), 'password');
    assert.equal(await lector.getAttribute('placeholder'), 'tmr_');
    const guardarClave = c.getByRole('button', { name: 'Guardar' }).first();
    const guardarLector = c.getByRole('button', { name: 'Guardar' }).nth(1);
    await clave.fill('   ');
    assert.equal(await guardarClave.isDisabled(), true);

    await clave.fill('pk_live_mal');
    await guardarClave.click();
    const mal = await aviso(page);
    assert.deepEqual(mal, { titulo: 'No se pudo guardar', texto: 'la clave tiene que empezar con sk_test_ o sk_live_', tono: 'bad' });
    assert.equal(await clave.inputValue(), 'pk_live_mal');

    await clave.fill('  sk_test_abc123  ');
    await guardarClave.click();
    await page.locator('.qz-toast', { hasText: 'Credencial guardada' }).waitFor();
    await clave.and(page.locator('[placeholder="Cargada"]')).waitFor();
    assert.equal(await clave.inputValue(), '');
    // Only the key: still not loaded as a whole, and the remove button is the key's alone.
    assert.equal(await c.getByText('Sin cargar').count(), 1);
    assert.equal(await c.getByRole('button', { name: 'Sacar de este equipo' }).count(), 1);

    await lector.fill('tmr_FAKE');
    await guardarLector.click();
    await c.locator('.qz-status', { hasText: 'Cargada' }).waitFor();
    assert.equal(await c.getByText('Este lector no puede cobrar').count(), 0);
    assert.equal(await page.getByText('sk_test_abc123').count(), 0);
    assert.deepEqual(await llamadas(page, 'guardarSecreto'), [
      ['stripe_clave', 'pk_live_mal'],
      ['stripe_clave', 'sk_test_abc123'],
      ['stripe_lector', 'tmr_FAKE'],
    ]);

    await c.getByRole('button', { name: 'Sacar de este equipo' }).click();
    const a = await page.locator('.qz-toast', { hasText: 'Credencial sacada de este equipo' });
    await a.waitFor();
    assert.match(await a.getAttribute('class'), /qz-toast--warn/);
    await c.getByText('Sin cargar').waitFor();
    assert.equal(await c.getByRole('button', { name: 'Sacar de este equipo' }).count(), 0);
    await page.close();
  });
});

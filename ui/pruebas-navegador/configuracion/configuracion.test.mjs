// The configuration screen and its panels in browser mode, in Debian's chromium.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { abrirConfiguracion, aviso, entrar, iniciar, llamadas, preparar, puente } from './arnes.mjs';

let entorno;
before(async () => {
  entorno = await iniciar();
});
after(async () => {
  await entorno?.cerrar();
});

async function pagina(valores = {}, seccion) {
  const page = await entrar(entorno);
  await preparar(page, valores);
  await abrirConfiguracion(page, seccion);
  return page;
}

const guardados = (page) => llamadas(page, 'guardarEquipo');

describe('configuration screen', () => {
  it('saves the business name only when it changed, trimmed, with the saved toast', async () => {
    const page = await pagina();
    const campo = page.getByLabel('Nombre del negocio');
    await assert.doesNotReject(campo.waitFor());
    assert.equal(await campo.inputValue(), 'Almacén Prueba');
    await campo.focus();
    await campo.blur();
    await page.waitForTimeout(150);
    assert.equal((await guardados(page)).length, 0);
    assert.equal(await page.locator('.qz-toast').count(), 0);

    await campo.fill('  Almacén del Puerto  ');
    await campo.blur();
    assert.deepEqual(await aviso(page), { titulo: 'Configuración guardada', texto: 'Queda escrita en este equipo, cifrada.', tono: 'ok' });
    const [[equipo]] = await guardados(page);
    assert.equal(equipo.negocio, 'Almacén del Puerto');
  });

  it('switches the language at once and keeps it when the save fails, with the failure toast', async () => {
    const page = await pagina({ fallarGuardado: 'hay otra operación de escritura en curso' });
    await page.getByLabel('Idioma de la interfaz').selectOption('en');
    await page.getByRole('heading', { name: 'How this machine works.' }).waitFor();
    const t = await aviso(page);
    assert.equal(t.titulo, 'Could not save');
    assert.equal(t.tono, 'bad');
    assert.equal(await page.getByLabel('Interface language').inputValue(), 'en');
    assert.equal(await page.getByLabel('Interface language').isEnabled(), true);
  });

  it('shows the reader fields only with a card terminal, and always saves the driver port, letters as 0', async () => {
    const page = await pagina({}, 'Equipo y red');
    assert.equal(await page.getByLabel('Puerto del driver').count(), 0);
    await page.getByLabel('Lector de tarjetas').selectOption('stripe');
    await aviso(page);
    const puerto = page.getByLabel('Puerto del driver');
    await puerto.fill('abc');
    await puerto.blur();
    await page.waitForFunction(() => window.__prueba.llamadas.filter(([f]) => f === 'guardarEquipo').length === 2);
    const ultimo = (await guardados(page)).at(-1)[0];
    assert.equal(ultimo.lector_puerto, 0);
    assert.equal(ultimo.terminal_pago, 'stripe');
    // Leaving it again unchanged saves again.
    await page.getByLabel('Puerto del driver').focus();
    await page.getByLabel('Puerto del driver').blur();
    await page.waitForFunction(() => window.__prueba.llamadas.filter(([f]) => f === 'guardarEquipo').length === 3);
    await page.getByRole('region', { name: 'Credenciales de Stripe' }).waitFor();

    await page.getByLabel('Lector de tarjetas').selectOption('ninguno');
    await page.getByLabel('Puerto del driver').waitFor({ state: 'detached' });
    assert.equal(await page.getByRole('region', { name: 'Credenciales de Stripe' }).count(), 0);
  });

  it('chooses the role once, then starts and stops the central server and shows its fingerprint in groups', async () => {
    const page = await pagina({}, 'Equipo y red');
    await page.getByText('Mientras no se elija, esta máquina trabaja sola').waitFor();
    const antes = await puente(page, 'leerEquipo');
    const pregunta = page.getByRole('alertdialog', { name: '¿Fijar el papel de esta máquina?' });
    // The select alone asks, saying it cannot be undone here, and saves nothing; nor does a no.
    for (const [papel, nombre] of [
      ['central', 'Caja central (recibe a las demás)'],
      ['terminal', 'Caja vinculada (manda a la central)'],
    ]) {
      await page.getByLabel('Papel en el local').selectOption(papel);
      assert.equal(
        await pregunta.locator('p').textContent(),
        `Va a quedar como ${nombre}. Desde esta pantalla no se puede deshacer: cambiarlo después lo autoriza la caja central.`,
      );
      await page.waitForTimeout(150);
      assert.deepEqual(await guardados(page), []);
      assert.deepEqual(await puente(page, 'leerEquipo'), antes);
      await pregunta.getByRole('button', { name: 'Cancelar' }).click();
      await pregunta.waitFor({ state: 'detached' });
      assert.equal(await page.getByLabel('Papel en el local').inputValue(), 'sin-definir');
    }
    assert.deepEqual(await guardados(page), []);

    await page.getByLabel('Papel en el local').selectOption('central');
    await pregunta.getByRole('button', { name: 'Fijar el papel' }).click();
    await page.getByText('El papel de esta máquina ya está elegido.').waitFor();
    assert.deepEqual(
      (await guardados(page)).map(([e]) => e.rol),
      ['central'],
    );
    assert.equal((await puente(page, 'leerEquipo')).rol, 'central');
    assert.equal(await page.getByLabel('Papel en el local').isDisabled(), true);
    // No central address pinned: the role can only be changed from there, so only the warning shows.
    await page.getByText('Para cambiar de papel hace falta tener configurada la dirección').waitFor();
    assert.equal(await page.getByLabel('Código de la caja central').count(), 0);

    const puerto = page.getByLabel('Puerto', { exact: true });
    for (const texto of ['0', '']) {
      await puerto.fill(texto);
      await puerto.blur();
    }
    await page.waitForTimeout(150);
    assert.equal((await guardados(page)).length, 1, 'a port of 0 or empty is not saved');

    await page.getByRole('button', { name: 'Empezar a escuchar' }).click();
    assert.deepEqual(await aviso(page), {
      titulo: 'La caja central está escuchando',
      texto: 'En 192.168.0.10:7317. Las otras cajas ya pueden pedir vincularse.',
      tono: 'ok',
    });
    await page.getByText('Escuchando en 192.168.0.10:7317').waitFor();
    await page.getByText('cd34 cd34 cd34').first().waitFor();
    await page.getByRole('button', { name: 'Detener' }).click();
    await page.getByText('Detenida', { exact: true }).waitFor();
  });

  it('changes the role with the central code only at twelve digits, and shows the refusal', async () => {
    const page = await entrar(entorno);
    await puente(page, 'guardarEquipo', {
      ...(await puente(page, 'leerEquipo')),
      rol: 'central',
      central: '192.168.0.2:7317',
    });
    await abrirConfiguracion(page, 'Equipo y red');
    const codigo = page.getByLabel('Código de la caja central');
    const boton = page.getByRole('button', { name: 'Pasar a caja adherida' });
    await codigo.fill('4829-1573 61');
    assert.equal(await codigo.inputValue(), '4829157361');
    assert.equal(await boton.isDisabled(), true);
    await codigo.fill('111122223333');
    await boton.click();
    assert.deepEqual(await aviso(page), { titulo: 'No se pudo cambiar el papel', texto: 'la caja central no aceptó el código', tono: 'bad' });
    await codigo.fill('482915736104');
    await boton.click();
    await page.getByText('Papel cambiado').waitFor();
    assert.deepEqual((await llamadas(page, 'cambiarModoConCentral')).at(-1), ['482915736104', 'terminal']);
    assert.equal(await page.getByLabel('Código de la caja central').inputValue(), '');
  });

  it('shows this till identifier as sixteen groups, the in-memory warning, and verifies the audit chain', async () => {
    const page = await pagina({}, 'Seguridad');
    const id = await page.locator('[data-prueba="identificador"]').textContent();
    assert.equal(id.split(' ').length, 16);
    assert.equal(id.split(' ')[0], 'ab12');
    await page.getByText('Fuera de la ventana de escritorio no hay base local ni identidad').waitFor();
    await page.getByRole('button', { name: 'Verificar cadena' }).click();
    await page.getByText('Cadena íntegra · 0 eventos').waitFor();
    await page.getByText('No hay cierres pendientes').waitFor();
  });
});

describe('refusals reach a toast with the backend text', () => {
  const CASOS = [
    { falla: 'listarRespaldos', seccion: 'Respaldos', titulo: 'No se pudieron leer los respaldos' },
    { falla: 'listarCierresIncompletos', seccion: 'Seguridad', titulo: 'No se pudieron leer los cierres' },
    { falla: 'verificarAuditoria', seccion: 'Seguridad', boton: 'Verificar cadena', titulo: 'No se pudo verificar la auditoría' },
    { falla: 'iniciarCentral', seccion: 'Equipo y red', central: true, boton: 'Empezar a escuchar', titulo: 'No se pudo cambiar el estado' },
  ];
  for (const c of CASOS) {
    it(`${c.falla} fails with "${c.titulo}"`, async () => {
      const page = await entrar(entorno);
      await preparar(page, { fallas: { [c.falla]: 'hay otra operación de escritura en curso' } });
      if (c.central) await puente(page, 'guardarEquipo', { ...(await puente(page, 'leerEquipo')), rol: 'central' });
      await abrirConfiguracion(page, c.seccion);
      if (c.boton) await page.getByRole('button', { name: c.boton }).click();
      assert.deepEqual(await aviso(page), { titulo: c.titulo, texto: 'hay otra operación de escritura en curso', tono: 'bad' });
    });
  }
});

describe('alerts panel', () => {
  it('lists what blocks a sale first and summarises by the missing ones', async () => {
    const page = await pagina({
      alertas: [
        { clave: 'neto.sin_tasas', nivel: 'aviso', detalle: '' },
        { clave: 'driver.responde', nivel: 'bien', detalle: '127.0.0.1:9100' },
        { clave: 'lector.sin_elegir', nivel: 'falta', detalle: '' },
        { clave: 'clave.nueva', nivel: 'aviso', detalle: '' },
      ],
    }, 'Alertas');
    await page.getByText('Falta 1 cosa para trabajar bien').waitFor();
    const titulos = await page.locator('.qz-alerta .qz-status').allTextContents();
    assert.deepEqual(titulos, ['No hay lector de tarjetas', 'El neto real no está configurado', 'alerta.clave.nueva', 'El driver del posnet responde']);
    await page.getByText('127.0.0.1:9100').waitFor();
  });

  it('never claims a ready machine when nothing was checked, and checks again on demand', async () => {
    const page = await pagina({ alertas: null }, 'Alertas');
    await page.getByText('No se comprobó nada todavía').waitFor();
    await page.getByText('Sin comprobaciones').waitFor();
    await preparar(page, { alertas: [{ clave: 'driver.responde', nivel: 'bien', detalle: '' }] });
    await page.getByRole('button', { name: 'Revisar de nuevo' }).click();
    await page.getByText('Esta máquina está lista').waitFor();
    assert.equal((await llamadas(page, 'revisarConfiguracion')).length >= 2, true);
  });
});

describe('guide panel', () => {
  it('walks the six steps with the arrows and the step buttons, never past either end', async () => {
    const page = await pagina({}, 'Guía');
    const guia = page.getByRole('region', { name: 'Guía de la plataforma' });
    await guia.getByText('1 / 6').waitFor();
    await page.keyboard.press('ArrowLeft');
    await guia.getByText('1 / 6').waitFor();
    assert.equal(await guia.getByRole('button', { name: 'Anterior' }).isDisabled(), true);
    await guia.getByRole('button', { name: '4. Ampliar el detalle' }).click();
    await guia.getByText('4 / 6').waitFor();
    assert.equal(await guia.getByRole('button', { name: '4. Ampliar el detalle' }).getAttribute('aria-current'), 'step');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight');
    await guia.getByText('6 / 6').waitFor();
    await guia.getByRole('heading', { name: 'Proteger y respaldar' }).waitFor();
    assert.equal(await guia.getByRole('button', { name: 'Siguiente' }).isDisabled(), true);
  });
});

const respaldo = (id, integridad = 'pendiente') => ({
  id,
  creado_en: Date.UTC(2026, 11, 1, 15, 30),
  creado_por: 'ana',
  terminal_id: '',
  cantidad_archivos: 5,
  bytes: '1024',
  integridad,
  verificado_en: null,
});

describe('backups panel', () => {
  it('shows a cashier only the managers note, reads nothing, and hides the audit block', async () => {
    const page = await entrar(entorno, { antes: () => (window.__prueba.cajero = true) });
    await abrirConfiguracion(page, 'Respaldos');
    await page.getByText('Solo una persona con rol de gerente puede crear o verificar respaldos.').waitFor();
    assert.equal(await page.getByRole('button', { name: 'Crear respaldo' }).count(), 0);
    await page.getByRole('button', { name: 'Seguridad', exact: true }).click();
    await page.getByText('Cada movimiento se guarda cifrado').waitFor();
    assert.equal(await page.getByRole('button', { name: 'Verificar cadena' }).count(), 0);
    assert.deepEqual(await llamadas(page, 'listarRespaldos'), []);
    assert.deepEqual(await llamadas(page, 'listarCierresIncompletos'), []);
  });

  it('at 1024x640 a long identifier takes one line, shortened, with the whole of it on hover', async () => {
    const largo = '3f9a1c77e2b04d5f'.repeat(6);
    const page = await entrar(entorno, { ancho: 1024, alto: 640 });
    await preparar(page, { respaldos: [{ ...respaldo(largo), bytes: '61184' }] });
    await abrirConfiguracion(page, 'Respaldos');
    const fila = page.locator(`[data-respaldo="${largo}"]`);
    await fila.getByText('61184 bytes').waitFor();
    const id = fila.locator('.qz-backup__id');
    assert.equal(await id.getAttribute('title'), largo);
    assert.equal(await id.textContent(), largo, 'the whole value is in the page, to copy');
    const medidas = await fila.evaluate((f) => {
      const alto = (el) => el.getBoundingClientRect().height;
      const id = f.querySelector('.qz-backup__id');
      const bytes = [...f.querySelectorAll('span')].find((s) => s.textContent === '61184 bytes');
      const linea = parseFloat(getComputedStyle(id).lineHeight) || 16;
      return { id: alto(id) / linea, cortado: id.scrollWidth > id.clientWidth, bytes: alto(bytes) / (parseFloat(getComputedStyle(bytes).lineHeight) || 20), desborda: f.scrollWidth > f.clientWidth };
    });
    assert.ok(medidas.id < 1.5 && medidas.bytes < 1.5, `one line each: ${JSON.stringify(medidas)}`);
    assert.ok(medidas.cortado, 'the identifier is shortened');
    assert.equal(medidas.desborda, false);
    await page.close();
  });

  it('creates a backup first in the list and keeps every button off while it runs', async () => {
    const page = await pagina({ respaldos: [respaldo('viejo000000000000')], retenerRespaldo: true }, 'Respaldos');
    await page.getByText('viejo000000000000').waitFor();
    const lecturas = (await llamadas(page, 'listarRespaldos')).length;
    await page.getByRole('button', { name: 'Crear respaldo' }).click();
    await page.getByRole('button', { name: 'Creando…' }).waitFor();
    assert.equal(await page.getByRole('button', { name: 'Verificar', exact: true }).isDisabled(), true);
    await page.evaluate(() => window.__prueba.soltarRespaldo());
    assert.deepEqual(await aviso(page), { titulo: 'Respaldo creado', texto: 'La copia contiene 7 archivos y ya puede verificarse.', tono: 'ok' });
    const ids = await page.locator('[data-respaldo]').evaluateAll((xs) => xs.map((x) => x.dataset.respaldo));
    assert.deepEqual(ids, ['r200000000000000', 'viejo000000000000']);
    assert.equal((await llamadas(page, 'listarRespaldos')).length, lecturas, 'no reread after creating');
  });

  it('shows a backup as damaged only when the fresh read says so', async () => {
    const page = await pagina(
      { respaldos: [respaldo('roto0000'), respaldo('ocupado0')], veredictos: { roto0000: 'danada', ocupado0: 'ocupado' } },
      'Respaldos',
    );
    const fila = (id) => page.locator(`[data-respaldo="${id}"]`);
    await fila('ocupado0').getByRole('button', { name: 'Verificar' }).click();
    assert.deepEqual(await aviso(page), { titulo: 'No se pudo verificar el respaldo', texto: 'hay otra operación de escritura en curso', tono: 'bad' });
    await fila('ocupado0').getByText('Pendiente de verificación').waitFor();

    await fila('roto0000').getByRole('button', { name: 'Verificar' }).click();
    await page.getByText('El respaldo no es íntegro').waitFor();
    await fila('roto0000').locator('.qz-status--bad', { hasText: 'Integridad comprometida' }).waitFor();
    await fila('ocupado0').getByText('Pendiente de verificación').waitFor();
  });

  it('refuses to create a backup while practice mode is on', async () => {
    const page = await pagina({ practica: true, respaldos: [respaldo('uno00000')] }, 'Respaldos');
    await page.getByText('El sistema está en modo de prueba: un respaldo copiaría la prueba').waitFor();
    assert.equal(await page.getByRole('button', { name: 'Crear respaldo' }).isDisabled(), true);
    // Verifying reads only, and stays available.
    assert.equal(await page.getByRole('button', { name: 'Verificar', exact: true }).isEnabled(), true);
  });
});

const cierre = (id, extra = {}) => ({
  operacion_id: id,
  paso_actual: 'movimiento_guardado',
  bruto_centavos: 12345,
  moneda: 'USD',
  usuario_nombre: 'Ana Paz',
  terminal_nombre: 'Caja 1',
  iniciado_en: Date.UTC(2026, 11, 14, 18, 5),
  ...extra,
});

describe('interrupted closings panel', () => {
  it('resumes a closing, tells the other screens, and keeps one that needs review', async () => {
    const page = await pagina({ cierres: [cierre('op-bien'), cierre('op-mal', { moneda: 'ARS' })], cierresARevisar: ['op-mal'] }, 'Seguridad');
    const fila = (id) => page.locator(`[data-cierre="${id}"]`);
    const montoUsd = await fila('op-bien').locator('strong').textContent();
    assert.match(montoUsd, /US\$|USD/);
    assert.match(montoUsd, /123,45/);
    await fila('op-bien').getByText('Último paso: movimiento_guardado').waitFor();
    await page.evaluate(() => {
      window.__movimientos = 0;
      window.addEventListener('velkora:movimiento', () => window.__movimientos++);
    });

    await fila('op-mal').getByRole('button', { name: 'Reanudar cierre' }).click();
    assert.deepEqual(await aviso(page), {
      titulo: 'El cierre requiere revisión',
      texto: 'el cierre necesita revisión manual: el stock no coincide',
      tono: 'bad',
    });
    await fila('op-bien').getByRole('button', { name: 'Reanudar cierre' }).click();
    await page.getByText('Cierre recuperado').waitFor();
    await fila('op-bien').waitFor({ state: 'detached' });
    assert.equal(await fila('op-mal').count(), 1);
    assert.equal(await page.evaluate(() => window.__movimientos), 1);
  });
});

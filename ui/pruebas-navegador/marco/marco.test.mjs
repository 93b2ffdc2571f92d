// The frame and the access screens in the browser mode, in Debian's chromium.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { captura, navegador, servir } from './arnes.mjs';

const CODIGO = '482915736104';
let servidor;
let real;
let chromium;

before(async () => {
  [servidor, real, chromium] = await Promise.all([servir({ conPantallas: true }), servir({ conPantallas: false }), navegador()]);
});
after(async () => {
  await chromium?.cerrar();
  await servidor?.cerrar();
  await real?.cerrar();
});

/**
 * A page without the splash (reduced motion), at the given size. `hasta` is how far the load goes
 * before this returns: the splash lasts two seconds, which a slow load event can outlast.
 */
async function abrir({ url = servidor.url, ancho = 1280, alto = 800, quieto = true, hasta = 'load' } = {}) {
  const page = await chromium.contexto.newPage();
  await page.setViewportSize({ width: ancho, height: alto });
  await page.emulateMedia({ reducedMotion: quieto ? 'reduce' : 'no-preference' });
  await page.goto(url, { waitUntil: hasta });
  return page;
}

async function configurar(page, { codigo = CODIGO, repetido = codigo } = {}) {
  await page.getByLabel('Nombre del negocio').fill('Almacén Prueba');
  await page.getByLabel('Su nombre y apellido').fill('Ana Paz');
  await page.getByLabel('Nombre de acceso').fill('ana');
  await page.getByLabel('Código de acceso').fill(codigo);
  await page.getByLabel('Repetir el código').fill(repetido);
  await page.getByRole('button', { name: 'Configurar el equipo' }).click();
}

async function entrarAlMarco(page) {
  await configurar(page);
  await page.getByRole('button', { name: 'Lo anoté, continuar' }).click();
  await page.getByRole('navigation').waitFor();
}

const estadoEnMemoria = (page) =>
  page.evaluate(async () => {
    const puente = await import('/src/puente/index.ts');
    return puente.leerEstadoAcceso();
  });

const nav = (page) => page.getByRole('navigation');
const visible = (page, id) => page.getByTestId(`pantalla-${id}`).waitFor({ state: 'attached' });

describe('splash', () => {
  it('runs its timeline hidden from assistive technology, then hands over to the access screens', async () => {
    // Seen from inside the page: on a loaded machine its two seconds can pass between two polls.
    const page = await chromium.contexto.newPage();
    await page.addInitScript(() => {
      new MutationObserver(() => {
        const el = document.querySelector('[data-testid="arranque"]');
        if (el && !window.__splash) window.__splash = { oculto: el.getAttribute('aria-hidden'), texto: el.textContent };
      }).observe(document, { subtree: true, childList: true });
    });
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.emulateMedia({ reducedMotion: 'no-preference' });
    await page.goto(servidor.url);
    await page.getByText('Este equipo todavía no tiene dueño.').waitFor({ timeout: 120_000 });
    const splash = await page.evaluate(() => window.__splash ?? null);
    assert.ok(splash, 'the splash was never shown');
    assert.equal(splash.oculto, 'true');
    assert.match(splash.texto, /VELKORA/);
    assert.match(splash.texto, /Gestión económica automatizada/);
    assert.equal(await page.getByTestId('arranque').count(), 0);
    await page.close();
  });

  it('never shows with reduced motion', async () => {
    const page = await chromium.contexto.newPage();
    await page.emulateMedia({ reducedMotion: 'reduce' });
    await page.addInitScript(() => {
      new MutationObserver(() => {
        if (document.querySelector('.qz-arranque')) window.__vioSplash = true;
      }).observe(document, { subtree: true, childList: true });
    });
    await page.goto(servidor.url);
    await page.getByText('Este equipo todavía no tiene dueño.').waitFor();
    assert.equal(await page.evaluate(() => window.__vioSplash === true), false);
    await page.close();
  });
});

describe('access screens', () => {
  it('gates the shell behind setup and shows the recovery code once', async () => {
    const page = await abrir();
    assert.equal(await nav(page).count(), 0);
    await page.getByText('Esto es solo la interfaz').waitFor();
    await configurar(page);
    const codigo = page.getByTestId('codigo-recuperacion');
    // The real form: six groups of four from the alphabet without I, L, O, 0 and 1.
    assert.match(await codigo.textContent(), /^[A-HJKMNP-Z2-9]{4}(-[A-HJKMNP-Z2-9]{4}){5}$/);
    assert.equal(await nav(page).count(), 0);
    await page.getByRole('button', { name: 'Lo anoté, continuar' }).click();
    await visible(page, 'resumen');
    await nav(page).waitFor();
    assert.equal(await page.getByTestId('codigo-recuperacion').count(), 0);
    await page.close();
  });

  it('refuses mismatched codes before any call', async () => {
    const page = await abrir();
    await configurar(page, { repetido: '482915736105' });
    await page.getByText('Los dos códigos no coinciden.').waitFor();
    assert.equal((await estadoEnMemoria(page)).configurado, false);
    await page.getByLabel('Repetir el código').fill(CODIGO);
    await page.getByRole('button', { name: 'Configurar el equipo' }).click();
    await page.getByTestId('codigo-recuperacion').waitFor();
    await page.close();
  });

  it('keeps only digits, at most twelve, in the setup code fields', async () => {
    const page = await abrir();
    const campo = page.getByLabel('Código de acceso');
    await campo.pressSequentially('12ab34-5678 9012345');
    assert.equal(await campo.inputValue(), '123456789012');
    await page.close();
  });

  it('signs in at the twelfth digit, not before; letters are dropped and never sent', async () => {
    const page = await abrir();
    await entrarAlMarco(page);
    await page.getByRole('button', { name: 'Cerrar sesión' }).click();
    const campo = page.getByLabel('Código de acceso');
    await campo.waitFor();
    assert.equal(await campo.evaluate((e) => e === document.activeElement), true);

    // Browser mode signs in with any text it gets, so a text that reached it would open the frame.
    await campo.pressSequentially('frase-secreta');
    assert.equal(await campo.inputValue(), '');
    assert.equal(await campo.evaluate((e) => e.classList.contains('qz-codigo')), true);
    await page.getByRole('button', { name: 'Entrar' }).click();
    await page.getByText('El código de acceso son doce dígitos.').waitFor();
    assert.equal(await nav(page).count(), 0);

    await campo.pressSequentially(CODIGO.slice(0, 11));
    await page.waitForTimeout(300);
    assert.equal(await nav(page).count(), 0, 'eleven digits must not sign in');
    await campo.press(CODIGO[11]);
    await nav(page).waitFor();
    await page.close();
  });

  it('recovery is refused outside the window with the bridge’s own text, and the form stays filled', async () => {
    const page = await abrir();
    await entrarAlMarco(page);
    await page.getByRole('button', { name: 'Cerrar sesión' }).click();
    await page.getByRole('button', { name: 'Olvidé el código' }).click();
    await page.getByLabel('Nombre de acceso').fill('ana');
    await page.getByLabel('Código de recuperación').fill('kgnm deev bqsd pcaw rrmh t7x3');
    await page.getByLabel('Código nuevo').fill('739104826153');
    await page.getByLabel('Repetir el código').fill('739104826153');
    await page.getByRole('button', { name: 'Recuperar el acceso' }).click();
    await page.getByText('Esto solo funciona dentro de la ventana de escritorio.').waitFor();
    assert.equal(await page.getByLabel('Nombre de acceso').inputValue(), 'ana');
    // What was sent is the code in its own form.
    assert.equal(await page.getByLabel('Código de recuperación').inputValue(), 'KGNM-DEEV-BQSD-PCAW-RRMH-T7X3');
    await page.getByRole('button', { name: 'Volver' }).click();
    await page.getByText('Entre para abrir el sistema.').waitFor();
    assert.equal(await page.getByText('Esto solo funciona dentro de la ventana de escritorio.').count(), 0);
    await page.close();
  });
});

describe('frame', () => {
  it('navigates by side bar and by shortcut, re-creating the screen each time', async () => {
    const page = await abrir();
    await entrarAlMarco(page);
    const antes = await page.getByTestId('pantalla-resumen').getAttribute('data-montada');

    await nav(page).getByRole('button', { name: 'Movimientos' }).click();
    await visible(page, 'movimientos');
    assert.match(await nav(page).getByRole('button', { name: 'Movimientos' }).getAttribute('class'), /is-active/);

    await page.keyboard.press('Control+5');
    await visible(page, 'conciliacion');
    await page.keyboard.press('Control+7');
    await visible(page, 'usuarios');
    await page.keyboard.press('Control+1');
    await visible(page, 'resumen');
    assert.notEqual(await page.getByTestId('pantalla-resumen').getAttribute('data-montada'), antes);
    assert.equal(await page.evaluate(() => document.documentElement.dataset.entradas), 'on');

    const etiquetas = await nav(page).getByRole('button').allTextContents();
    assert.deepEqual(etiquetas.map((e) => e.trim()), [
      'Resumen', 'Movimientos', 'Caja', 'Catálogo', 'Conciliación', 'Conexiones', 'Usuarios', 'Configuración',
    ]);
    await page.close();
  });

  it('shows the till alone, and neither a shortcut nor Escape takes it away while a charge runs', async () => {
    const page = await abrir();
    await entrarAlMarco(page);
    await page.getByRole('button', { name: 'Abrir Caja' }).click();
    await visible(page, 'caja');
    assert.equal(await nav(page).count(), 0, 'no side bar behind the till');

    await page.getByRole('button', { name: 'cobro-empieza' }).click();
    await page.keyboard.press('Control+1');
    await page.keyboard.press('Escape');
    await page.getByRole('button', { name: 'salir-caja' }).click();
    await page.waitForTimeout(200);
    await visible(page, 'caja');

    await page.getByRole('button', { name: 'cobro-termina' }).click();
    await page.keyboard.press('Escape');
    await visible(page, 'resumen');
    await page.close();
  });

  it('on a linked till offers only the till, the reconciliation and the settings', async () => {
    const page = await abrir();
    await entrarAlMarco(page);
    await page.keyboard.press('Control+8');
    await visible(page, 'configuracion');
    await page.getByRole('button', { name: 'rol-terminal' }).click();
    await nav(page).getByRole('button', { name: 'Caja' }).waitFor();
    await page.waitForFunction(() => document.querySelectorAll('nav button').length === 3);
    const etiquetas = await nav(page).getByRole('button').allTextContents();
    assert.deepEqual(etiquetas.map((e) => e.trim()), ['Caja', 'Conciliación', 'Configuración']);
    await visible(page, 'configuracion');

    await page.keyboard.press('Control+1');
    await visible(page, 'caja');
    assert.equal(await page.getByTestId('pantalla-resumen').count(), 0);
    // Leaving the till cannot land on the summary, which would give way to the till again.
    await page.keyboard.press('Escape');
    await visible(page, 'conciliacion');
    await page.close();
  });

  it('a new notice replaces the one on screen', async () => {
    const page = await abrir();
    await entrarAlMarco(page);
    await page.getByRole('button', { name: 'aviso-1' }).click();
    await page.getByText('Primero').waitFor();
    await page.waitForTimeout(1000);
    await page.getByRole('button', { name: 'aviso-2' }).click();
    await page.getByText('Segundo').waitFor();
    assert.equal(await page.getByText('Primero').count(), 0);
    assert.equal(await page.locator('.qz-toast-stack .qz-toast').count(), 1);
    await page.getByText('Segundo').waitFor({ state: 'detached', timeout: 10000 });
    await page.close();
  });

  it('expandable card: a control inside does not open it; Escape closes it and focus returns', async () => {
    const page = await abrir();
    await entrarAlMarco(page);
    await page.getByRole('button', { name: 'dentro' }).click();
    await page.getByText('botón de la tarjeta').waitFor();
    assert.equal(await page.locator('dialog[open]').count(), 0);

    const tarjeta = page.getByRole('button', { name: 'Ampliar: Tarjeta' });
    await tarjeta.focus();
    await page.keyboard.press('Enter');
    await page.locator('dialog[open]').waitFor();
    await page.keyboard.press('Escape');
    await page.locator('dialog[open]').waitFor({ state: 'detached' });
    await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Ampliar: Tarjeta');

    await tarjeta.click({ position: { x: 20, y: 60 } });
    await page.locator('dialog[open]').waitFor();
    await page.keyboard.press('Escape');
    await page.locator('dialog[open]').waitFor({ state: 'detached' });
    await page.close();
  });

  it('switches to English, and signing out returns to the access screens', async () => {
    const page = await abrir();
    await entrarAlMarco(page);
    await page.keyboard.press('Control+8');
    await page.getByRole('button', { name: 'english' }).click();
    await nav(page).getByRole('button', { name: 'Overview' }).waitFor();
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'en');
    assert.equal((await page.evaluate(async () => (await import('/src/puente/index.ts')).leerEquipo())).idioma, 'en');
    await page.getByText('Memory only').waitFor();
    const mes = new Intl.DateTimeFormat('en-US', { month: 'long', year: 'numeric' }).format(new Date()).toUpperCase();
    await page.getByText(mes).waitFor();
    await page.getByRole('button', { name: 'Sign out' }).click();
    await page.getByText('Sign in to open the system.').waitFor();
    await page.close();
  });
});

describe('screenshots', () => {
  for (const [ancho, alto] of [[1024, 640], [1920, 1080]]) {
    it(`access screens and frame at ${ancho}x${alto}, both languages`, async () => {
      for (const [url, nombre] of [[real.url, 'real'], [servidor.url, 'ficticio']]) {
        const page = await abrir({ url, ancho, alto });
        const tam = `${ancho}x${alto}`;
        if (nombre === 'real') {
          await page.getByLabel('Nombre del negocio').waitFor();
          await captura(page, `es-${tam}-configurar`);
          await configurar(page, { repetido: '000000000000' });
          await page.getByText('Los dos códigos no coinciden.').waitFor();
          await captura(page, `es-${tam}-configurar-error`);
          await page.getByLabel('Repetir el código').fill(CODIGO);
          await page.getByRole('button', { name: 'Configurar el equipo' }).click();
          await page.getByTestId('codigo-recuperacion').waitFor();
          await captura(page, `es-${tam}-codigo`);
          await page.getByRole('button', { name: 'Lo anoté, continuar' }).click();
          await page.getByRole('button', { name: 'Cerrar sesión' }).waitFor();
          await captura(page, `es-${tam}-marco-vacio`);
          await page.getByRole('button', { name: 'Cerrar sesión' }).click();
          await page.getByLabel('Código de acceso').waitFor();
          await captura(page, `es-${tam}-entrar`);
          await page.getByRole('button', { name: 'Olvidé el código' }).click();
          await page.getByLabel('Código de recuperación').waitFor();
          await captura(page, `es-${tam}-recuperar`);
        } else {
          await entrarAlMarco(page);
          await captura(page, `es-${tam}-marco`);
          await page.keyboard.press('Control+8');
          await page.getByRole('button', { name: 'english' }).click();
          await page.keyboard.press('Control+1');
          await page.getByRole('button', { name: 'aviso-2' }).click();
          await nav(page).getByRole('button', { name: 'Overview' }).waitFor();
          await page.keyboard.press('Tab');
          await captura(page, `en-${tam}-marco`);
          await page.getByRole('button', { name: 'Sign out' }).click();
          await page.getByLabel('Access code').waitFor();
          await captura(page, `en-${tam}-entrar`);
          await page.getByRole('button', { name: 'I forgot my code' }).click();
          await page.getByLabel('Recovery code').waitFor();
          await captura(page, `en-${tam}-recuperar`);
        }
        await page.close();
      }
    });
  }
});

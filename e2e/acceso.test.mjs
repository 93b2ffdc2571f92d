// The access screens in the real window, through the real backend: first setup, the one-time
// recovery code, sign-out, sign-in at the twelfth digit, a wrong code, both languages.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { abrirVentana, esperarPagina, invocar } from './ventana.mjs';

const CODIGO = '482915730461';
const EQUIVOCADO = '111122223333';

// The control a visible label names (the kit ties each label to its control).
async function campo(d, etiqueta) {
  const el = await d.wait(
    () =>
      d.executeScript(
        `return [...document.querySelectorAll('label')].find((l) => l.textContent.trim() === arguments[0])?.control ?? null`,
        etiqueta,
      ),
    10000,
    `no field labelled ${etiqueta}`,
  );
  return el;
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

async function esperarTexto(d, texto) {
  await d.wait(() => d.executeScript('return document.body.innerText.includes(arguments[0])', texto), 10000, `no text ${texto}`);
}

describe('access screens in the window', () => {
  let v;
  before(async () => {
    v = await abrirVentana();
    await v.vigilar('acceso-pagina', (d) => esperarPagina(d));
  });
  after(async () => {
    await v?.cerrar();
  });

  it('sets up the station, hands out the recovery code once, signs out and in again', () =>
    v.vigilar('acceso-flujo', async (d) => {
      await (await campo(d, 'Nombre del negocio')).sendKeys('Almacén del Puerto');
      await (await campo(d, 'Su nombre y apellido')).sendKeys('Ana Paz');
      await (await campo(d, 'Nombre de acceso')).sendKeys('ana');
      await (await campo(d, 'Código de acceso')).sendKeys(CODIGO);
      await (await campo(d, 'Repetir el código')).sendKeys(CODIGO);
      await v.captura('es-configurar');
      await (await boton(d, 'Configurar el equipo')).click();

      const codigo = await d.wait(
        () => d.executeScript(`return document.querySelector('[data-testid="codigo-recuperacion"]')?.textContent ?? null`),
        30000,
        'no recovery code page',
      );
      assert.match(codigo.trim(), /^[A-Z0-9]{4}(-[A-Z0-9]{4}){5}$/);
      await v.captura('es-codigo-recuperacion');
      await (await boton(d, 'Lo anoté, continuar')).click();
      await esperarTexto(d, 'Cerrar sesión');
      await v.captura('es-marco');

      await (await boton(d, 'Cerrar sesión')).click();
      const entrada = await campo(d, 'Código de acceso');
      await v.captura('es-entrar');

      // A wrong code shows the backend's own text, as the backend gives it.
      const rechazo = await invocar(d, 'abrir_sesion', { codigo: EQUIVOCADO });
      assert.equal(rechazo.ok, false);
      await entrada.sendKeys(EQUIVOCADO);
      await esperarTexto(d, rechazo.error);
      await v.captura('es-codigo-equivocado');

      // Twelve digits sign in on their own, without pressing the button.
      await entrada.clear();
      await d.executeScript(
        `const c = arguments[0]; const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
         set.call(c, ''); c.dispatchEvent(new Event('input', { bubbles: true }));`,
        entrada,
      );
      await entrada.sendKeys(CODIGO);
      await esperarTexto(d, 'Cerrar sesión');
      const estado = await invocar(d, 'estado_acceso');
      assert.equal(estado.valor.abierto, true);
      assert.equal(estado.valor.usuario.usuario, 'ana');
    }));

  it('shows the frame and the access screens in English', async () => {
    const equipo = await v.vigilar('acceso-equipo', (d) => invocar(d, 'leer_equipo'));
    await v.vigilar('acceso-ingles', async (d) => {
      assert.equal(equipo.ok, true, equipo.error);
      const guardado = await invocar(d, 'guardar_equipo', { nuevo: { ...equipo.valor, idioma: 'en' } });
      assert.equal(guardado.ok, true, guardado.error);
      await d.navigate().refresh();
      await esperarPagina(d);
      await esperarTexto(d, 'Sign out');
      assert.equal(await d.executeScript('return document.documentElement.lang'), 'en');
      await v.captura('en-marco');
      await (await boton(d, 'Sign out')).click();
      await esperarTexto(d, 'Sign in to open the system.');
      await v.captura('en-entrar');
    });
  });
});

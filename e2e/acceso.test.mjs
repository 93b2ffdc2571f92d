// The access screens in the real window, through the real backend: first setup, the one-time
// recovery code, sign-out, sign-in at the twelfth digit, a wrong code, both languages.
import assert from 'node:assert/strict';
import { existsSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { CODIGO_GERENTE as CODIGO, abrirVentana, boton, campo, esperarPagina, esperarTexto, invocar, pintado } from './ventana.mjs';
import { contrastesEnPagina } from '../ui/pruebas-navegador/contraste.mjs';

const EQUIVOCADO = '111122223333';

// The focused control's label, whether it lies inside the window, and what the live region says.
function foco(d) {
  return d.executeScript(`const el = document.activeElement; const r = el.getBoundingClientRect();
    return { etiqueta: el.labels?.[0]?.textContent ?? null, visible: r.top >= 0 && r.bottom <= innerHeight,
      anunciado: [...document.querySelectorAll('[aria-live="assertive"]')].map((n) => n.textContent).join('') };`);
}

async function vaciar(d, campo) {
  await d.executeScript(
    `const c = arguments[0]; const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
     set.call(c, ''); c.dispatchEvent(new Event('input', { bubbles: true }));`,
    campo,
  );
}

// Scrolls the access page until the named button is inside the window; says whether it got there
// and whether the button itself is what lies under its centre.
async function alcanzarBoton(d, texto) {
  return d.executeScript(
    `const b = [...document.querySelectorAll('button')].find((x) => x.textContent.trim() === arguments[0]);
     const pagina = document.querySelector('.qz-page--acceso');
     for (let i = 0; i < 20 && b.getBoundingClientRect().bottom > innerHeight; i++) pagina.scrollBy(0, 120);
     const r = b.getBoundingClientRect();
     const encima = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
     return { dentro: r.top >= 0 && r.bottom <= innerHeight, propio: b.contains(encima),
       cortado: pagina.scrollWidth > pagina.clientWidth + 1 };`,
    texto,
  );
}

const intentos = (v) => path.join(v.entorno.XDG_DATA_HOME, 'com.harlume.velkora', 'intentos.json');

describe('access screens in the window', () => {
  let v;
  let recuperacion;
  before(async () => {
    v = await abrirVentana();
    await v.vigilar('acceso-pagina', (d) => esperarPagina(d));
  });
  after(async () => {
    await v?.cerrar();
  });

  it('at 1024x640 the setup form scrolls to its button, and nothing is cut', () =>
    v.vigilar('acceso-configurar-1024x640', async (d) => {
      await d.manage().window().setRect({ width: 1024, height: 640 });
      await d.wait(() => d.executeScript('return innerHeight === 640'), 5000, 'the window kept its size');
      await campo(d, 'Nombre del negocio');
      assert.deepEqual(await alcanzarBoton(d, 'Configurar el equipo'), { dentro: true, propio: true, cortado: false });
      await v.captura('es-1024x640-configurar');
      await d.manage().window().setRect({ width: 1280, height: 800 });
      await d.wait(() => d.executeScript('return innerHeight === 800'), 5000, 'the window kept its size');
    }));

  it('sets up the station, hands out the recovery code once, signs out and in again', () =>
    v.vigilar('acceso-flujo', async (d) => {
      await (await campo(d, 'Nombre del negocio')).sendKeys('Almacén del Puerto');
      await (await campo(d, 'Su nombre y apellido')).sendKeys('Ana Paz');
      await (await campo(d, 'Nombre de acceso')).sendKeys('ana');
      await (await campo(d, 'Código de acceso')).sendKeys(CODIGO);
      await (await campo(d, 'Repetir el código')).sendKeys(CODIGO);
      await d.wait(
        () =>
          d.executeScript(
            `return [...document.querySelectorAll('input[type=password]')].every((c) => c.value.length === 12)`,
          ),
        10000,
        'the code fields do not hold twelve digits',
      );
      await pintado(d);
      await v.captura('es-configurar');
      await (await boton(d, 'Configurar el equipo')).click();

      const codigo = await d.wait(
        () => d.executeScript(`return document.querySelector('[data-testid="codigo-recuperacion"]')?.textContent ?? null`),
        30000,
        'no recovery code page',
      );
      assert.match(codigo.trim(), /^[A-HJKMNP-Z2-9]{4}(-[A-HJKMNP-Z2-9]{4}){5}$/);
      recuperacion = codigo.trim();
      await v.captura('es-codigo-recuperacion');
      await (await boton(d, 'Lo anoté, continuar')).click();
      await esperarTexto(d, 'Cerrar sesión');
      await v.captura('es-marco');

      await (await boton(d, 'Cerrar sesión')).click();
      const entrada = await campo(d, 'Código de acceso');
      await esperarTexto(d, 'Entre para abrir el sistema.');
      await pintado(d);
      await v.captura('es-entrar');

      // A wrong code shows the backend's own text, as the backend gives it.
      const rechazo = await invocar(d, 'abrir_sesion', { codigo: EQUIVOCADO });
      assert.equal(rechazo.ok, false);
      await entrada.sendKeys(EQUIVOCADO);
      await esperarTexto(d, rechazo.error);
      await v.captura('es-codigo-equivocado');

      // Twelve digits sign in on their own, without pressing the button; typed as they are written
      // on paper, in groups, the spaces are dropped.
      await entrada.clear();
      await vaciar(d, entrada);
      await entrada.sendKeys('4829 1573 0461');
      await esperarTexto(d, 'Cerrar sesión');
      const estado = await invocar(d, 'estado_acceso');
      assert.equal(estado.valor.abierto, true);
      assert.equal(estado.valor.usuario.usuario, 'ana');
    }));

  it('malformed input never reaches the backend: it counts nothing toward the lock-out', () =>
    v.vigilar('acceso-mal-formado', async (d) => {
      await (await boton(d, 'Cerrar sesión')).click();
      const entrada = await campo(d, 'Código de acceso');
      for (const texto of ['4829 1573 046', 'clave-secreta', '4829157304']) {
        await vaciar(d, entrada);
        await entrada.sendKeys(texto, '\uE007');
        await esperarTexto(d, 'El código de acceso son doce dígitos.');
      }
      // Typing again takes the note away.
      await entrada.sendKeys('1');
      await d.wait(
        () => d.executeScript(`return !document.body.innerText.includes('El código de acceso son doce dígitos.')`),
        5000,
        'the note stayed after typing',
      );
      assert.equal(existsSync(intentos(v)), false, 'something reached the lock-out count');
    }));

  for (const [ancho, alto] of [
    [1280, 800],
    [1024, 640],
  ]) {
    it(`at ${ancho}x${alto} a refused code leaves the focus on the field and is announced; the buttons can be reached`, () =>
      v.vigilar(`acceso-${ancho}x${alto}`, async (d) => {
        await d.manage().window().setRect({ width: ancho, height: alto });
        await d.wait(() => d.executeScript('return innerWidth === arguments[0]', ancho), 5000, 'the window kept its size');
        const entrada = await campo(d, 'Código de acceso');
        await vaciar(d, entrada);
        await entrada.sendKeys(EQUIVOCADO);
        await esperarTexto(d, 'ese código no abre esta caja');
        await d.wait(async () => (await foco(d)).etiqueta === 'Código de acceso', 5000, 'the focus left the field');
        assert.deepEqual(await foco(d), { etiqueta: 'Código de acceso', visible: true, anunciado: 'ese código no abre esta caja' });
        assert.deepEqual(await alcanzarBoton(d, 'Entrar'), { dentro: true, propio: true, cortado: false });
        await (await boton(d, 'Olvidé el código')).click();
        await campo(d, 'Código de recuperación');
        assert.deepEqual(await alcanzarBoton(d, 'Recuperar el acceso'), { dentro: true, propio: true, cortado: false });
        await v.captura(`es-${ancho}x${alto}-recuperar`);
        await (await boton(d, 'Volver')).click();
        await campo(d, 'Código de acceso');
      }));
  }

  it('a lock-out counts down on screen; at zero the field takes a code again', () =>
    v.vigilar('acceso-espera', async (d) => {
      const entrada = await campo(d, 'Código de acceso');
      await vaciar(d, entrada);
      // Five wrong codes in a row, three seconds of the wait left.
      writeFileSync(intentos(v), JSON.stringify({ fallidos: 5, hasta: Date.now() + 3000 }));
      await entrada.sendKeys(CODIGO);
      const leer = () =>
        d.executeScript(
          `return { texto: document.querySelector('[role="timer"]')?.textContent ?? null,
                    apagado: [...document.querySelectorAll('input')].some((c) => c.disabled) }`,
        );
      await d.wait(async () => (await leer()).texto !== null, 5000, 'no lock-out note');
      const vistos = new Set();
      await d.wait(
        async () => {
          const ahora = await leer();
          if (ahora.texto === null) return true;
          assert.equal(ahora.apagado, true, 'the field took input during the wait');
          vistos.add(ahora.texto.match(/esperar (\d+) segundos/)[1]);
          return false;
        },
        10000,
        'the wait did not end',
      );
      assert.ok(vistos.has('1') && vistos.size >= 2, `the seconds shown: ${[...vistos]}`);
      await vaciar(d, entrada);
      await entrada.sendKeys(CODIGO);
      await esperarTexto(d, 'Cerrar sesión');
    }));

  it('recovery takes the code however it was copied: lower case, with spaces, without dashes', () =>
    v.vigilar('acceso-recuperar', async (d) => {
      await (await boton(d, 'Cerrar sesión')).click();
      await (await boton(d, 'Olvidé el código')).click();
      await (await campo(d, 'Nombre de acceso')).sendKeys('ana');
      const copiado = recuperacion.replaceAll('-', '').toLowerCase().replace(/(.{4})/g, '$1 ').trim();
      await (await campo(d, 'Código de recuperación')).sendKeys(copiado);
      await (await campo(d, 'Código nuevo')).sendKeys('7391 0482 6153');
      await (await campo(d, 'Repetir el código')).sendKeys('739104826153');
      await (await boton(d, 'Recuperar el acceso')).click();
      await esperarTexto(d, 'Acceso recuperado');
      await (await boton(d, 'Lo anoté, continuar')).click();
      await (await campo(d, 'Código de acceso')).sendKeys('739104826153');
      await esperarTexto(d, 'Cerrar sesión');
    }));

  it('text reads at 4.5:1 and input borders stand at 3:1, in the frame and the access views', () =>
    v.vigilar('acceso-contraste', async (d) => {
      const bajos = async (vista) => {
        await pintado(d);
        const { textos, bordes } = await d.executeScript(contrastesEnPagina);
        assert.ok(textos.length > 0, vista);
        return { vista, textos: textos.filter((t) => t.razon < 4.5), bordes: bordes.filter((b) => b.razon < 3) };
      };
      const limpio = (vista) => ({ vista, textos: [], bordes: [] });
      await esperarTexto(d, 'Cerrar sesión');
      assert.deepEqual(await bajos('frame'), limpio('frame'));
      await (await boton(d, 'Cerrar sesión')).click();
      await campo(d, 'Código de acceso');
      assert.deepEqual(await bajos('sign-in'), limpio('sign-in'));
      await (await boton(d, 'Olvidé el código')).click();
      await campo(d, 'Código de recuperación');
      assert.deepEqual(await bajos('recovery'), limpio('recovery'));
      await (await boton(d, 'Volver')).click();
      await (await campo(d, 'Código de acceso')).sendKeys('739104826153');
      await esperarTexto(d, 'Cerrar sesión');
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
      await pintado(d);
      await v.captura('en-entrar');
    });
  });
});

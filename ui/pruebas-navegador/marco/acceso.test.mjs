// The access screens as a person uses them, in browser mode: pasting a code, malformed input, the
// focus and announcement after a refusal, the smallest window, and contrast.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { captura, navegador, servir } from './arnes.mjs';
import { contrastesEnPagina } from '../contraste.mjs';

const CODIGO = '482915736104';
// The window's smallest size, and a common larger one.
const TAMANOS = [
  { ancho: 1280, alto: 800 },
  { ancho: 1024, alto: 640 },
];
let servidor;
let chromium;

before(async () => {
  [servidor, chromium] = await Promise.all([servir({ conPantallas: true }), navegador()]);
});
after(async () => {
  await chromium?.cerrar();
  await servidor?.cerrar();
});

async function abrir({ ancho = 1280, alto = 800 } = {}) {
  const page = await chromium.contexto.newPage();
  await page.setViewportSize({ width: ancho, height: alto });
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await page.goto(servidor.url);
  await page.getByText('Este equipo todavía no tiene dueño.').waitFor();
  return page;
}

async function llenarConfiguracion(page, { codigo = CODIGO, repetido = codigo } = {}) {
  await page.getByLabel('Nombre del negocio').fill('Almacén Prueba');
  await page.getByLabel('Su nombre y apellido').fill('Ana Paz');
  await page.getByLabel('Nombre de acceso').fill('ana');
  await page.getByLabel('Código de acceso').fill(codigo);
  await page.getByLabel('Repetir el código').fill(repetido);
}

/** Sets the station up in memory and signs out again: the page shows the sign-in view. */
async function aEntrar(page) {
  await llenarConfiguracion(page);
  await page.getByRole('button', { name: 'Configurar el equipo' }).click();
  await page.getByRole('button', { name: 'Lo anoté, continuar' }).click();
  await page.getByRole('button', { name: 'Cerrar sesión' }).click();
  await page.getByText('Entre para abrir el sistema.').waitFor();
}

async function aRecuperar(page) {
  await aEntrar(page);
  await page.getByRole('button', { name: 'Olvidé el código' }).click();
  await page.getByText('Recuperar con el código').waitFor();
}

const signedIn = (page) => page.getByRole('navigation').count();

/** The label of the focused control, whether it is inside the window, and the live region's text. */
function foco(page) {
  return page.evaluate(() => {
    const el = document.activeElement;
    const r = el.getBoundingClientRect();
    return {
      etiqueta: el.labels?.[0]?.textContent ?? null,
      visible: r.top >= 0 && r.bottom <= innerHeight && r.left >= 0 && r.right <= innerWidth,
      anunciado: [...document.querySelectorAll('[aria-live="assertive"]')].map((n) => n.textContent).join(''),
    };
  });
}

describe('sign-in field', () => {
  it('a code pasted as "4829 1573 0461" signs in', async () => {
    const page = await abrir();
    await aEntrar(page);
    await page.getByLabel('Código de acceso').focus();
    await page.keyboard.insertText('4829 1573 0461');
    await page.getByRole('navigation').waitFor();
    await page.close();
  });

  it('malformed input never signs in, says why, and the note goes when typing again', async () => {
    const page = await abrir();
    await aEntrar(page);
    const campo = page.getByLabel('Código de acceso');
    // Browser mode signs in with any text it gets: reaching it would open the frame.
    for (const texto of ['4829 1573 046', 'abc-def', '48291573046x']) {
      await campo.fill('');
      await campo.pressSequentially(texto);
      await campo.press('Enter');
      await page.getByText('El código de acceso son doce dígitos.').waitFor();
      assert.equal(await signedIn(page), 0, `${texto} signed in`);
    }
    await campo.press('1');
    assert.equal(await page.getByText('El código de acceso son doce dígitos.').count(), 0);
    await page.close();
  });
});

describe('recovery', () => {
  it('says the code’s form and keeps only digits in the new code fields', async () => {
    const page = await abrir();
    await aRecuperar(page);
    await page.getByText(/Seis grupos de cuatro letras y números/).waitFor();
    await page.getByLabel('Código nuevo').pressSequentially('7391 0482 6153x');
    assert.equal(await page.getByLabel('Código nuevo').inputValue(), '739104826153');
    await page.close();
  });
});

describe('after a refused submit', () => {
  const CASOS = [
    {
      nombre: 'setup with codes that differ',
      preparar: (page) => llenarConfiguracion(page, { repetido: '482915736105' }),
      boton: 'Configurar el equipo',
      etiqueta: 'Repetir el código',
      texto: 'Los dos códigos no coinciden.',
    },
    {
      nombre: 'sign-in with eleven digits',
      preparar: async (page) => {
        await aEntrar(page);
        await page.getByLabel('Código de acceso').fill(CODIGO.slice(0, 11));
      },
      boton: 'Entrar',
      etiqueta: 'Código de acceso',
      texto: 'El código de acceso son doce dígitos.',
    },
    {
      nombre: 'recovery refused by the bridge',
      preparar: async (page) => {
        await aRecuperar(page);
        await page.getByLabel('Nombre de acceso').fill('ana');
        await page.getByLabel('Código de recuperación').fill('KGNM-DEEV-BQSD-PCAW-RRMH-T7X3');
        await page.getByLabel('Código nuevo').fill('739104826153');
        await page.getByLabel('Repetir el código').fill('739104826153');
      },
      boton: 'Recuperar el acceso',
      etiqueta: 'Nombre de acceso',
      texto: 'Esto solo funciona dentro de la ventana de escritorio.',
    },
  ];
  for (const caso of CASOS) {
    for (const { ancho, alto } of TAMANOS) {
      it(`${caso.nombre} at ${ancho}x${alto}: the focus goes to the field to correct and the error is announced`, async () => {
        const page = await abrir({ ancho, alto });
        await caso.preparar(page);
        await page.getByRole('button', { name: caso.boton }).click();
        await page.getByText(caso.texto).waitFor();
        await page.waitForFunction((etiqueta) => document.activeElement?.labels?.[0]?.textContent === etiqueta, caso.etiqueta);
        const visto = await foco(page);
        assert.equal(visto.visible, true, 'the focused field is inside the window');
        assert.equal(visto.anunciado, caso.texto);
        await page.close();
      });
    }
  }
});

describe('at the smallest window, 1024x640', () => {
  const VISTAS = [
    { nombre: 'setup', ir: async () => {}, boton: 'Configurar el equipo' },
    { nombre: 'sign-in', ir: aEntrar, boton: 'Entrar' },
    { nombre: 'recovery', ir: aRecuperar, boton: 'Recuperar el acceso' },
    {
      nombre: 'one-time code',
      ir: async (page) => {
        await llenarConfiguracion(page);
        await page.getByRole('button', { name: 'Configurar el equipo' }).click();
      },
      boton: 'Lo anoté, continuar',
    },
  ];
  for (const vista of VISTAS) {
    it(`${vista.nombre} scrolls to its button, and nothing is cut sideways`, async () => {
      const page = await abrir({ ancho: 1024, alto: 640 });
      await vista.ir(page);
      const boton = page.getByRole('button', { name: vista.boton });
      // Scrolled with the wheel, as a person would, inside the page itself.
      await page.mouse.move(512, 320);
      for (let i = 0; i < 10 && !(await boton.evaluate((b) => b.getBoundingClientRect().bottom <= innerHeight)); i++) {
        await page.mouse.wheel(0, 200);
        await page.waitForTimeout(50);
      }
      const caja = await boton.evaluate((b) => {
        const r = b.getBoundingClientRect();
        const encima = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        return { dentro: r.top >= 0 && r.bottom <= innerHeight, propio: b.contains(encima) };
      });
      assert.deepEqual(caja, { dentro: true, propio: true });
      const cortados = await page.evaluate(() =>
        [...document.querySelectorAll('.qz-page--acceso, .qz-page--acceso *')]
          .filter((el) => el.scrollWidth > el.clientWidth + 1 && getComputedStyle(el).overflowX !== 'visible')
          .map((el) => el.className || el.tagName),
      );
      assert.deepEqual(cortados, []);
      await captura(page, `acceso-1024x640-${vista.nombre.replace(/\W+/g, '-')}`);
      await page.close();
    });
  }
});

describe('contrast', () => {
  const VISTAS = [
    { nombre: 'setup', ir: async () => {} },
    { nombre: 'sign-in', ir: aEntrar },
    { nombre: 'recovery', ir: aRecuperar },
    {
      nombre: 'frame top bar',
      ir: async (page) => {
        await aEntrar(page);
        await page.getByLabel('Código de acceso').fill(CODIGO);
        await page.getByRole('navigation').waitFor();
      },
    },
  ];
  for (const vista of VISTAS) {
    it(`${vista.nombre}: text 4.5:1, input borders 3:1`, async () => {
      const page = await abrir();
      await vista.ir(page);
      const { textos, bordes } = await page.evaluate(contrastesEnPagina);
      assert.ok(textos.length > 0);
      assert.deepEqual(textos.filter((t) => t.razon < 4.5), []);
      assert.deepEqual(bordes.filter((b) => b.razon < 3), []);
      await page.close();
    });
  }

  it('the focus ring stands 3:1 against what surrounds it', async () => {
    const page = await abrir();
    // The first field has the focus already; the keyboard moves it to the second.
    await page.keyboard.press('Tab');
    const { anillo } = await page.evaluate(contrastesEnPagina);
    assert.equal(anillo?.que, 'Su nombre y apellido');
    assert.ok(anillo.razon >= 3, `focus ring ${anillo.razon}:1`);
    await page.close();
  });
});

// Screenshots of the catalog, users and payment-settings screens in both languages at the smallest
// and a large window, with a shop's worth of data; and the checks a look at them would make: nothing
// runs out sideways, no text is cut off without a way to read it.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { captura } from '../marco/arnes.mjs';
import { CODIGO, entrar, iniciar, ir, puente } from './arnes.mjs';
import { categoriasDeMuestra, productosDeMuestra } from './fixtura.mjs';

let entorno;
before(async () => {
  entorno = await iniciar();
});
after(async () => {
  await entorno?.cerrar();
});

const TAMANOS = [
  [1024, 640],
  [1920, 1080],
];
const NAV = { es: { catalogo: 'Catálogo', usuarios: 'Usuarios' }, en: { catalogo: 'Catalogue', usuarios: 'Users' } };

async function llenar(page) {
  const ids = [];
  for (const nombre of categoriasDeMuestra()) ids.push((await puente(page, 'guardarCategoria', '', nombre, true)).id);
  await page.evaluate((lista) => window.__prueba.sembrar(lista), productosDeMuestra(300, ids));
  for (const [usuario, nombre, rol, caja] of [
    ['bruno', 'Bruno Díaz', 'cajero', 'a'.repeat(64)],
    ['carla', 'Carla Sosa Maldonado de la Fuente', 'gerente', ''],
    ['dario', 'Darío Benítez', 'cajero', ''],
  ]) {
    await puente(page, 'crearUsuario', usuario, nombre, rol, '482915736105', caja);
  }
}

/** Signs out and in again so the frame reads the station's language anew. */
async function enIdioma(page, idioma) {
  const equipo = await puente(page, 'leerEquipo');
  await puente(page, 'guardarEquipo', { ...equipo, idioma });
  await page.getByRole('button', { name: idioma === 'en' ? 'Cerrar sesión' : 'Sign out' }).click();
  await page.getByRole('textbox').first().fill(CODIGO);
  await page.getByRole('navigation').waitFor();
}

/** Nothing on the page is wider than the window, and the product list never scrolls sideways. */
async function sinDesborde(page, nombre) {
  const medidas = await page.evaluate(() => {
    const pagina = document.querySelector('.qz-page');
    const tabla = document.querySelector('.qz-catalogo__tabla');
    return {
      pagina: pagina ? pagina.scrollWidth - pagina.clientWidth : 0,
      tabla: tabla ? tabla.scrollWidth - tabla.clientWidth : 0,
      documento: document.documentElement.scrollWidth - window.innerWidth,
    };
  });
  assert.deepEqual(medidas, { pagina: 0, tabla: 0, documento: 0 }, nombre);
}

describe('screenshots', () => {
  for (const [ancho, alto] of TAMANOS) {
    it(`catalog and users at ${ancho}x${alto}, both languages`, async () => {
      const page = await entrar(entorno, { ancho, alto });
      // The empty catalog first.
      await ir(page, NAV.es.catalogo);
      await page.getByText('El catálogo está vacío').waitFor();
      await captura(page, `catalogo-vacio-es-${ancho}x${alto}`);
      await llenar(page);

      for (const idioma of ['es', 'en']) {
        if (idioma === 'en') await enIdioma(page, 'en');
        const nav = NAV[idioma];
        await ir(page, nav.usuarios);
        await ir(page, nav.catalogo);
        await page.locator('.qz-catalogo__lista tbody tr').nth(3).waitFor();
        await captura(page, `catalogo-lista-${idioma}-${ancho}x${alto}`);
        await sinDesborde(page, `lista ${idioma} ${ancho}`);

        // Names cut with an ellipsis can still be read whole.
        const cortados = await page.evaluate(() =>
          [...document.querySelectorAll('.qz-catalogo__nombre strong')].filter((el) => el.scrollWidth > el.clientWidth && el.title !== el.textContent).length,
        );
        assert.equal(cortados, 0);

        const buscar = page.getByRole('searchbox');
        await buscar.fill('edición especial');
        const largo = page.locator('.qz-catalogo__lista tbody tr', { hasText: 'edición especial' }).first();
        await largo.getByRole('button', { name: /^(Ampliar|Expand):/ }).click();
        await page.locator('.qz-catalogo__edicion').waitFor();
        await captura(page, `catalogo-tarjeta-${idioma}-${ancho}x${alto}`);
        await sinDesborde(page, `tarjeta ${idioma} ${ancho}`);
        await page.locator('.qz-catalogo__edicion').getByRole('button', { name: idioma === 'es' ? 'Volver' : 'Back' }).click();
        await buscar.fill('');

        await page.getByRole('button', { name: idioma === 'es' ? /^Reponer:/ : /^Restock:/ }).first().click();
        await page.getByRole('dialog').waitFor();
        await captura(page, `catalogo-reponer-${idioma}-${ancho}x${alto}`);
        await page.keyboard.press('Escape');
        await page.getByRole('dialog').waitFor({ state: 'detached' });

        await page.getByRole('button', { name: idioma === 'es' ? /^Categorías/ : /^Categories/ }).click();
        await captura(page, `catalogo-categorias-${idioma}-${ancho}x${alto}`);
        await sinDesborde(page, `categorias ${idioma} ${ancho}`);

        await ir(page, nav.usuarios);
        await page.getByRole('row', { name: /Carla Sosa/ }).waitFor();
        await captura(page, `usuarios-${idioma}-${ancho}x${alto}`);
        await sinDesborde(page, `usuarios ${idioma} ${ancho}`);
        await page.getByRole('button', { name: idioma === 'es' ? 'Dar de alta' : 'Add a person' }).click();
        await captura(page, `usuarios-alta-${idioma}-${ancho}x${alto}`);
        await sinDesborde(page, `alta ${idioma} ${ancho}`);
        await page.getByRole('button', { name: idioma === 'es' ? 'Poner código: Bruno Díaz' : 'Set code: Bruno Díaz' }).click();
        await page.getByRole('dialog').getByRole('textbox').or(page.getByRole('dialog').locator('input')).first().fill('4829');
        await captura(page, `usuarios-codigo-${idioma}-${ancho}x${alto}`);
        await page.keyboard.press('Escape');
        await page.getByRole('dialog').waitFor({ state: 'detached' });
      }
      await page.close();
    });

    it(`payment settings panels at ${ancho}x${alto}, both languages`, async () => {
      for (const idioma of ['es', 'en']) {
        const page = await entorno.chromium.contexto.newPage();
        await page.setViewportSize({ width: ancho, height: alto });
        await page.emulateMedia({ reducedMotion: 'reduce' });
        await page.goto(`${entorno.servidor.url}pruebas-navegador/catalogo/paneles.html?idioma=${idioma}&muestra=1`);
        await page.locator('.qz-deducciones tbody tr').nth(2).waitFor();
        await page.getByRole('button', { name: idioma === 'es' ? 'Cargar tasas' : 'Add rates' }).click();
        await captura(page, `pagos-${idioma}-${ancho}x${alto}`);
        await sinDesborde(page, `paneles ${idioma} ${ancho}`);
        await page.close();
      }
    });
  }
});

// The window against a dead page: where Mesa can only draw in software the page is painted on the
// CPU, and when the page's web process dies anyway the window loads the page again on a new one,
// onto the same signed-in station, with a toast saying so.
import assert from 'node:assert/strict';
import { accessSync, constants, existsSync, readFileSync, readdirSync } from 'node:fs';
import { after, before, describe, it } from 'node:test';
import { PAGINA, abrirVentana, configurarPorPantalla, esperarPagina, esperarTexto, valor } from './ventana.mjs';
import { irA, pidDeLaPagina, pidDelPrograma } from './tienda.mjs';

const AVISO = 'Se cerró por un fallo y se volvió a cargar. La sesión sigue abierta; lo escrito sin guardar puede faltar.';

// Whether this machine gives the program a GPU render node; without one Mesa draws in software.
function hayNodoDeRender() {
  if (!existsSync('/dev/dri')) return false;
  return readdirSync('/dev/dri')
    .filter((n) => n.startsWith('renderD'))
    .some((n) => {
      try {
        accessSync(`/dev/dri/${n}`, constants.R_OK | constants.W_OK);
        return true;
      } catch {
        return false;
      }
    });
}

const entornoDe = (pid) => readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0');

describe('the window when its page dies', () => {
  let v;
  let programa;
  before(async () => {
    v = await abrirVentana({ aparte: true });
    await v.vigilar('recuperacion-pagina', (d) => esperarPagina(d));
    programa = pidDelPrograma(v);
  });
  after(async () => {
    await v?.cerrar();
  });

  it('paints the page on the CPU when Mesa can only draw in software', { skip: hayNodoDeRender() && 'this machine has a GPU render node' }, () => {
    const pagina = pidDeLaPagina(programa);
    assert.ok(pagina, 'no web process under the program');
    assert.ok(entornoDe(pagina).includes('WEBKIT_SKIA_ENABLE_CPU_RENDERING=1'), 'the web process does not paint on the CPU');
  });

  it('loads the page again on a new process, still signed in, and says so', async () => {
    await v.vigilar('recuperacion-antes', async (d) => {
      await configurarPorPantalla(d);
      await irA(d, 'Movimientos');
    });
    const antes = pidDeLaPagina(programa);
    assert.ok(antes, 'no web process under the program');
    process.kill(antes, 'SIGKILL');

    // The window has a new web process once it has seen the old one die.
    let despues = null;
    for (const hasta = Date.now() + 15_000; !despues && Date.now() < hasta; await new Promise((r) => setTimeout(r, 50))) {
      const pid = pidDeLaPagina(programa);
      if (pid && pid !== antes) despues = pid;
    }
    assert.ok(despues, 'the page is not on a new web process');
    // WebKit ended the driver's session with the page; the program stays, and a new session takes
    // its window over.
    const d = await v.retomar();
    await v.vigilar('recuperacion-despues', async () => {
      await esperarPagina(d);
      await d.wait(() => d.executeScript("return !!document.querySelector('.qz-sidebar')"), 30_000, 'the page did not come back signed in');
      await esperarTexto(d, AVISO, 10_000);
      // The mark is off the address, so a reload of the page by hand says nothing.
      assert.equal(await d.getCurrentUrl(), PAGINA);
      const acceso = await valor(d, 'estado_acceso');
      assert.equal(acceso.abierto, true);
      assert.equal(acceso.usuario.usuario, 'ana');
      assert.equal(pidDelPrograma(v), programa, 'the program itself was started again');
      assert.equal(pidDeLaPagina(programa), despues);

      await d.navigate().refresh();
      await esperarPagina(d);
      await d.wait(() => d.executeScript("return !!document.querySelector('.qz-sidebar')"), 15_000);
      assert.equal(await d.executeScript('return document.body.innerText.includes(arguments[0])', AVISO), false);
    });
  });
});

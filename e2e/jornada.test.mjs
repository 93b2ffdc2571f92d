// Two minutes of a day at the counter in the real window (jornada.mjs), with no page lost: the
// program and its page's web process are the same at the end as at the start, and every sale that
// was not practice is on the record.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { abrirVentana, valor } from './ventana.mjs';
import { pidDeLaPagina, pidDelPrograma } from './tienda.mjs';
import { jornada } from './jornada.mjs';

const DURACION_MS = 2 * 60_000;

describe('a day at the counter', () => {
  let v;
  before(async () => {
    v = await abrirVentana();
  });
  after(async () => {
    await v?.cerrar();
  });

  it('sells, visits every screen and resizes for two minutes without losing the page', { timeout: DURACION_MS + 5 * 60_000 }, () =>
    v.vigilar('jornada', async (d) => {
      const informe = await jornada(v, { duracionMs: DURACION_MS });
      assert.equal(informe.caidas, 0);
      assert.ok(informe.vueltas >= 1);
      assert.equal(pidDelPrograma(v), informe.programa);
      assert.equal(pidDeLaPagina(informe.programa), informe.pagina);
      assert.equal((await valor(d, 'listar_ventas')).length, informe.ventas);
    }));
});

// The summary, movements and reconciliation screens in the real window, through the real backend:
// after three cash sales made at the till, each screen shows the figures that `listar_ventas` and
// `listar_movimientos` give. Screenshots of the four screens in both languages at two window sizes.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import {
  abrirVentana,
  configurarPorPantalla,
  enCadaIdiomaYTamano,
  esperarPagina,
  esperarTexto,
  pintado,
  pulsar,
  valor,
  venderEnEfectivo,
} from './ventana.mjs';

// A side-bar entry by its name.
const ir = (d, nombre) => pulsar(d, nombre, { dentro: '.qz-nav' });

const texto = (d, selector) => d.executeScript('return document.querySelector(arguments[0])?.textContent ?? null', selector);
const textos = (d, selector) => d.executeScript('return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent)', selector);

// Written by the platform's number formatting, not by the money package the screens use.
const pesos = (centavos) => `$ ${new Intl.NumberFormat('es-AR', { minimumFractionDigits: 2 }).format(centavos / 100)}`;

describe('summary, movements and reconciliation in the window', () => {
  let v;
  before(async () => {
    v = await abrirVentana();
    await v.vigilar('resumen-pagina', (d) => esperarPagina(d));
  });
  after(async () => {
    await v?.cerrar();
  });

  it('three cash sales at the till show the same figures on every screen as the backend lists', () =>
    v.vigilar('resumen-ventas', async (d) => {
      await configurarPorPantalla(d);
      await esperarTexto(d, 'El panel arranca vacío a propósito');

      await valor(d, 'cargar_demostracion');
      const codigos = await valor(d, 'codigos_demostracion');
      assert.equal(codigos.length, 3);
      for (const [codigo] of codigos) {
        await venderEnEfectivo(d, [codigo]);
        await esperarTexto(d, 'Lo que este equipo registró.');
      }
      // A cash withdrawal has no screen and no command: a movement is always money coming in
      // (its amount is above zero), so the ledger has nothing to take out.

      const ventas = await valor(d, 'listar_ventas');
      const movimientos = await valor(d, 'listar_movimientos');
      assert.equal(ventas.length, 3);
      assert.deepEqual(
        movimientos.map((m) => m.id).sort(),
        ventas.map((x) => x.movimiento_id).sort(),
      );
      const total = movimientos.reduce((s, m) => s + m.monto_centavos, 0);
      assert.equal(
        total,
        ventas.reduce((s, x) => s + x.bruto - x.descuento_centavos, 0),
      );

      await d.wait(async () => (await texto(d, '[data-testid="total-mes"]')) === pesos(total), 10_000, 'summary total');
      assert.deepEqual(
        (await textos(d, '.qz-feed__monto')).sort(),
        movimientos.map((m) => pesos(m.monto_centavos)).sort(),
      );

      await ir(d, 'Movimientos');
      await d.wait(
        async () => (await texto(d, '[data-testid="resultado"]')) === `3 movimientos · ${pesos(total)}`,
        10_000,
        'ledger result',
      );
      const filas = await d.executeScript(
        `return [...document.querySelectorAll('tbody tr')].map((tr) => [tr.cells[3].textContent, tr.cells[4].textContent])`,
      );
      assert.deepEqual(
        filas.sort(),
        movimientos.map((m) => [pesos(m.monto_centavos), m.id.slice(0, 12)]).sort(),
      );

      await ir(d, 'Conciliación');
      await esperarTexto(d, 'Por caja');
      const porCaja = await d.executeScript(
        `return [...document.querySelectorAll('tbody tr')].map((tr) => [...tr.cells].slice(1, 3).map((c) => c.textContent))`,
      );
      assert.deepEqual(porCaja, [['3', pesos(total)]]);
      await ir(d, 'Resumen');
    }));

  it('screenshots of each screen in both languages at 1024x640 and 1920x1080', () =>
    v.vigilar('resumen-capturas', (d) =>
      enCadaIdiomaYTamano(d, async (idioma, ancho, alto) => {
        const nombres =
          idioma === 'es'
            ? ['Resumen', 'Movimientos', 'Conciliación', 'Conexiones']
            : ['Overview', 'Movements', 'Reconciliation', 'Connections'];
        for (const nombre of nombres) {
          await ir(d, nombre);
          await d.sleep(400);
          await pintado(d);
          await v.captura(`resumen-${idioma}-${ancho}x${alto}-${nombre}`);
        }
      }),
    ));
});

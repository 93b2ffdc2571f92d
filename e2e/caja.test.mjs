// The till in the real window, through the real backend: a whole cash sale from the first sign-in
// to the receipt with the demo products loaded, the sale read back with listar_ventas, and
// screenshots of the till, its payment panel and the receipt in both languages at two window sizes.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { abrirVentana, configurarPorPantalla, enCadaIdiomaYTamano, esperarPagina, pintado, valor, venderEnEfectivo } from './ventana.mjs';

describe('the till in the window', () => {
  let v;
  before(async () => {
    v = await abrirVentana();
    await v.vigilar('caja-pagina', (d) => esperarPagina(d));
  });
  after(async () => {
    await v?.cerrar();
  });

  // A screenshot of each step of the sale, once the step is painted.
  const capturas = (nombre) => async (paso) => {
    await pintado(v.driver);
    await v.captura(`${nombre}-${paso}`);
  };

  it('sells the demo products for cash from the first sign-in to the receipt, and reads the sale back', () =>
    v.vigilar('caja-venta', async (d) => {
      await configurarPorPantalla(d);

      const demo = await valor(d, 'cargar_demostracion');
      assert.equal(demo.creados, 3);
      const codigos = (await valor(d, 'codigos_demostracion')).map(([c]) => c);
      const productos = await valor(d, 'listar_productos');
      const precio = (c) => productos.find((p) => p.codigo === c).precio_centavos;
      const stock = (c) => productos.find((p) => p.codigo === c).stock;

      const texto = await venderEnEfectivo(d, [codigos[0], codigos[1], codigos[1]]);
      const [venta, ...otras] = await valor(d, 'listar_ventas');
      assert.deepEqual(otras, []);
      assert.equal(venta.medio, 'Efectivo');
      assert.equal(venta.bruto, precio(codigos[0]) + 2 * precio(codigos[1]));
      assert.equal(venta.importe_recibido_centavos, venta.bruto);
      assert.equal(venta.cambio_centavos, 0);
      assert.deepEqual(
        venta.renglones.map((r) => [r.codigo, r.unidades]),
        [
          [codigos[0], 1],
          [codigos[1], 2],
        ],
      );
      assert.match(venta.operacion_id, /^[0-9a-f]{32}$/);
      assert.ok(texto.includes(venta.operacion_id), 'the receipt shows the operation');

      const movimientos = await valor(d, 'listar_movimientos');
      assert.deepEqual(
        movimientos.map((m) => [m.id, m.monto_centavos, m.medio]),
        [[venta.operacion_id, venta.bruto, 'Efectivo']],
      );
      const despues = await valor(d, 'listar_productos');
      assert.deepEqual(
        codigos.map((c) => despues.find((p) => p.codigo === c).stock),
        [stock(codigos[0]) - 1, stock(codigos[1]) - 2, stock(codigos[2])],
      );
    }));

  it('shows the till, its payment panel and the receipt in both languages at both sizes', () =>
    v.vigilar('caja-capturas', async (d) => {
      const codigos = (await valor(d, 'codigos_demostracion')).map(([c]) => c);
      await enCadaIdiomaYTamano(d, (idioma, ancho, alto) =>
        venderEnEfectivo(d, codigos, { idioma, alPaso: capturas(`caja-${idioma}-${ancho}x${alto}`) }),
      );
      assert.equal((await valor(d, 'listar_ventas')).length, 5);
    }));
});

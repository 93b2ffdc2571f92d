// The bridge's browser mode, in chromium against the built page.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { abrirPuente, iniciar } from './arnes.mjs';

let entorno;
before(async () => {
  entorno = await iniciar();
});
after(async () => {
  await entorno?.cerrar();
});

const OPERACION = '0123456789abcdef0123456789abcdef';

/** Runs `escenario(puente, extra)` in the page; a failure comes back as `{ error: message }`. */
async function enPagina(pagina, escenario, extra) {
  return pagina.evaluate(
    async ([codigo, extra]) => {
      const p = window.puente;
      const intentar = async (f) => {
        try {
          return { valor: await f() };
        } catch (e) {
          return { error: e instanceof Error ? e.message : String(e) };
        }
      };
      return new Function('p', 'intentar', 'extra', `return (${codigo})(p, intentar, extra);`)(p, intentar, extra);
    },
    [escenario.toString(), extra],
  );
}

// A line of the demo coffee as the till would send it (2 units at 185.00, 21 % included).
async function renglonesDeCafe(pagina, unidades = 2) {
  return enPagina(
    pagina,
    async (p, _i, unidades) => {
      await p.cargarDemostracion();
      const cafe = (await p.listarProductos()).find((x) => x.nombre === 'Café en grano 340 g');
      const bruto = cafe.precio_centavos * unidades;
      const gravado = Number((BigInt(bruto) * 1000000n + 605000n) / 1210000n);
      return [
        {
          producto_id: cafe.id,
          codigo: cafe.codigo,
          nombre: cafe.nombre,
          categoria_id: cafe.categoria_id,
          unidades,
          precio_unitario: cafe.precio_centavos,
          costo_unitario: cafe.costo_centavos,
          iva_base10000: cafe.iva_base10000,
          impuesto_ppm: cafe.impuesto_ppm,
          otros_costos_base10000: cafe.otros_costos_base10000,
          bruto,
          impuesto: bruto - gravado,
          gravado,
          costo_mercaderia: cafe.costo_centavos * unidades,
          otros_costos: 0,
          ganancia: gravado - cafe.costo_centavos * unidades,
        },
      ];
    },
    unidades,
  );
}

describe('browser mode', () => {
  test('setup, sign-in and sign-out; a reload forgets everything', async () => {
    const pagina = await abrirPuente(entorno);
    const r = await enPagina(pagina, async (p) => ({
      inicio: await p.leerEstadoAcceso(),
      entorno: await p.leerEntorno(),
      configuracion: await p.configurarEquipo('Kiosco Sol', 'Ana Paz', 'ana', '123456789012'),
      tras: await p.leerEstadoAcceso(),
      equipo: await p.leerEquipo(),
      usuarios: await p.listarUsuarios(),
      salida: await p.cerrarSesion(),
      fuera: await p.leerEstadoAcceso(),
      sinNadie: await p.listarUsuarios(),
      entrada: await p.abrirSesion('000000000000'),
      dentro: await p.leerEstadoAcceso(),
      crear: await intentar(() => p.crearUsuario('beto', 'Beto', 'cajero', '111111111111', '')),
    }));
    assert.deepEqual(r.inicio, { configurado: false, abierto: false, usuario: null, real: false });
    assert.deepEqual(r.entorno, {
      sistema: 'linux',
      version: '1.2.0',
      rutaDatos: 'memoria del navegador',
      persistente: false,
      terminalId: '',
    });
    // The real form: six groups of four from the alphabet without I, L, O, 0 and 1.
    assert.match(r.configuracion.codigo_recuperacion, /^[A-HJKMNP-Z2-9]{4}(-[A-HJKMNP-Z2-9]{4}){5}$/);
    assert.deepEqual(
      { ...r.configuracion.usuario, momento: 0 },
      {
        id: 'memoria',
        usuario: 'ana',
        nombre: 'Ana Paz',
        rol: 'gerente',
        activo: true,
        caja_asignada: '',
        creado_por: '',
        momento: 0,
      },
    );
    assert.equal(r.tras.configurado && r.tras.abierto, true);
    assert.deepEqual(r.tras.usuario, r.configuracion.usuario);
    assert.equal(r.equipo.negocio, 'Kiosco Sol');
    assert.equal(r.equipo.rol, 'sin-definir');
    assert.deepEqual(r.usuarios, [r.configuracion.usuario]);
    assert.equal(r.salida, undefined);
    assert.deepEqual(r.fuera, { configurado: true, abierto: false, usuario: null, real: false });
    assert.deepEqual(r.sinNadie, []);
    assert.equal(r.entrada.usuario, 'demostracion');
    assert.equal(r.entrada.nombre, 'Sin ventana');
    assert.equal(r.dentro.usuario.usuario, 'demostracion');
    assert.deepEqual(r.crear, { error: 'Esto solo funciona dentro de la ventana de escritorio.' });

    await pagina.reload();
    await pagina.waitForFunction(() => 'puente' in window);
    const recargada = await enPagina(pagina, async (p) => ({
      acceso: await p.leerEstadoAcceso(),
      equipo: await p.leerEquipo(),
    }));
    assert.deepEqual(recargada.acceso, { configurado: false, abierto: false, usuario: null, real: false });
    assert.equal(recargada.equipo.negocio, '');
    assert.deepEqual(pagina.errores, []);
  });

  test('the demo products, loaded twice, removed and loaded again', async () => {
    const pagina = await abrirPuente(entorno);
    const r = await enPagina(pagina, async (p) => {
      const primera = await p.cargarDemostracion();
      const productos = await p.listarProductos();
      const segunda = await p.cargarDemostracion();
      const despues = await p.listarProductos();
      const codigos = await p.codigosDemostracion();
      const buscado = await p.buscarProducto(' ' + productos[1].codigo + ' ');
      const quitados = await p.quitarDemostracion();
      const sinCodigos = await p.codigosDemostracion();
      const retirado = await p.buscarProducto(productos[1].codigo);
      const tercera = await p.cargarDemostracion();
      return {
        primera,
        segunda,
        tercera,
        categorias: await p.listarCategorias(),
        productos,
        cantidadDespues: despues.length,
        codigos,
        buscado: buscado?.nombre,
        quitados,
        sinCodigos,
        retirado,
        activosAlFinal: (await p.listarProductos()).filter((x) => x.activo).length,
        proximo: await p.proximoOrden(),
      };
    });
    assert.equal(r.categorias.length, 1);
    const categoria = r.categorias[0];
    assert.equal(categoria.nombre, 'Demostración');
    assert.deepEqual(r.primera, { categoria_id: categoria.id, creados: 3, ya_estaban: 0 });
    assert.deepEqual(r.segunda, { categoria_id: categoria.id, creados: 0, ya_estaban: 3 });
    assert.deepEqual(r.tercera, { categoria_id: categoria.id, creados: 0, ya_estaban: 3 });
    assert.equal(r.cantidadDespues, 3);
    assert.deepEqual(
      r.productos.map((x) => [
        x.orden,
        x.codigo,
        x.nombre,
        x.precio_centavos,
        x.costo_centavos,
        x.otros_costos_base10000,
        x.stock,
        x.impuesto_ppm,
        x.iva_base10000,
        x.activo,
        x.categoria_id,
      ]),
      [
        [1, '2000000000015', 'Café en grano 340 g', 18500, 9200, 0, 24, 210000, 2100, true, categoria.id],
        [2, '2000000000022', 'Agua mineral 500 ml', 1800, 1350, 250, 60, 210000, 2100, true, categoria.id],
        [3, '2000000000039', 'Cargador USB-C 20 W', 12000, 11400, 300, 8, 210000, 2100, true, categoria.id],
      ],
    );
    assert.ok(r.productos.every((x) => /^[0-9a-f]{16}$/.test(x.id)));
    assert.deepEqual(r.codigos, r.productos.map((x) => [x.codigo, x.nombre]));
    assert.equal(r.buscado, 'Agua mineral 500 ml');
    assert.equal(r.quitados, 3);
    assert.deepEqual(r.sinCodigos, []);
    assert.equal(r.retirado, null);
    assert.equal(r.activosAlFinal, 3);
    assert.equal(r.proximo, 4);
  });

  test('a declined card fails and leaves the reader empty; no sale is recorded', async () => {
    const pagina = await abrirPuente(entorno);
    const renglones = await renglonesDeCafe(pagina);
    const r = await enPagina(
      pagina,
      async (p, intentar, renglones) => {
        const datos = { operacionId: '0123456789abcdef0123456789abcdef' };
        const desconocida = await intentar(() => p.acercarTarjeta('prepaga'));
        await p.acercarTarjeta('debito_sin_fondos');
        const rechazada = await intentar(() => p.registrarVenta(renglones, 'Débito', datos));
        const otraVez = await intentar(() => p.registrarVenta(renglones, 'Débito', datos));
        return {
          desconocida,
          rechazada,
          otraVez,
          ventas: await p.listarVentas(),
          movimientos: await p.listarMovimientos(),
          stock: (await p.listarProductos()).find((x) => x.id === renglones[0].producto_id).stock,
        };
      },
      renglones,
    );
    assert.deepEqual(r.desconocida, { error: 'esa tarjeta no existe en el simulador' });
    assert.deepEqual(r.rechazada, { error: 'la tarjeta no tiene fondos suficientes' });
    assert.deepEqual(r.otraVez, { error: 'no se acercó ninguna tarjeta al lector' });
    assert.deepEqual(r.ventas, []);
    assert.deepEqual(r.movimientos, []);
    assert.equal(r.stock, 24);
  });

  test('a method that does not match the card fails; the right one charges, and cash after it is cash', async () => {
    const pagina = await abrirPuente(entorno);
    const renglones = await renglonesDeCafe(pagina, 1);
    const r = await enPagina(
      pagina,
      async (p, intentar, renglones) => {
        const datos = { operacionId: 'fedcba9876543210fedcba9876543210' };
        const intento = async (clave, medio) => {
          await p.acercarTarjeta(clave);
          return intentar(() => p.registrarVenta(renglones, medio, datos));
        };
        return {
          creditoConDebito: await intento('debito_ok', 'Crédito'),
          qr: await intento('credito_ok', 'QR'),
          debitoConCredito: await intento('credito_ok', 'Débito'),
          bien: await intento('credito_ok', 'Crédito'),
          efectivo: await p.registrarVenta(renglones, 'Efectivo', {
            operacionId: '00000000000000000000000000000001',
            importeRecibidoCentavos: 20000n,
          }),
          movimientos: await p.listarMovimientos(),
        };
      },
      renglones,
    );
    assert.deepEqual(r.creditoConDebito, { error: 'se eligió crédito y la tarjeta es de debito' });
    assert.deepEqual(r.qr, { error: 'se eligió qr y la tarjeta es de credito' });
    assert.deepEqual(r.debitoConCredito, { error: 'se eligió débito y la tarjeta es de credito' });
    const { cobro, venta, documento } = r.bien.valor;
    assert.match(cobro.autorizacion, /^\d{6}$/);
    assert.deepEqual(cobro, {
      proveedor: 'terminal:simulador',
      marca: 'visa',
      tipo: 'credito',
      ultimos_cuatro: '4242',
      autorizacion: cobro.autorizacion,
      presentacion: 'contactless',
    });
    assert.equal(venta.medio, 'Crédito');
    assert.equal(venta.operacion_id, 'fedcba9876543210fedcba9876543210');
    assert.equal(documento.id, 'fedcba9876543210fedcba9876543210');
    assert.equal(documento.venta_id, venta.id);
    assert.deepEqual(r.efectivo.cobro, {
      proveedor: 'efectivo',
      marca: '',
      tipo: 'cash',
      ultimos_cuatro: '',
      autorizacion: '',
      presentacion: '',
    });
    assert.deepEqual(
      r.movimientos.map((m) => [m.id, m.monto_centavos, m.medio]),
      [
        ['00000000000000000000000000000001', 18500, 'Efectivo'],
        ['fedcba9876543210fedcba9876543210', 18500, 'Crédito'],
      ],
    );
  });

  test('a cash sale with a discount charges, checks the cash and gives change on the total less the discount', async () => {
    const pagina = await abrirPuente(entorno);
    const renglones = await renglonesDeCafe(pagina, 2);
    const r = await enPagina(
      pagina,
      async (p, intentar, renglones) => {
        await p.guardarEquipo({ ...(await p.leerEquipo()), nombre: 'Caja 1' });
        await p.guardarDescuento({
          id: '',
          nombre: 'Diez por ciento',
          tipo: 'porcentaje',
          valor: 100000,
          codigo: ' diez ',
          minimo_centavos: 0,
          activo: true,
          creado_por: '',
          momento: 0,
        });
        const descuento = await p.buscarDescuento('Diez');
        const centavos = window.dominio.calcularDescuento(descuento, 37000n);
        const aplicado = { centavos, nombre: descuento.nombre };
        const venta = (recibido, operacionId) =>
          intentar(() =>
            p.registrarVenta(renglones, 'Efectivo', { operacionId, importeRecibidoCentavos: recibido }, aplicado),
          );
        const corto = await venta(33299n, '11111111111111111111111111111111');
        const sinImporte = await intentar(() =>
          p.registrarVenta(renglones, 'Efectivo', { operacionId: '22222222222222222222222222222222' }, aplicado),
        );
        // More than the total less the discount, less than the gross: enough.
        const cierre = await venta(35000n, '33333333333333333333333333333333');
        const grande = { ...renglones[0], bruto: 9007199254740991 };
        const fueraDeRango = await intentar(() =>
          p.registrarVenta([grande, grande], 'Efectivo', { operacionId: '4'.repeat(32), importeRecibidoCentavos: 1n }),
        );
        return {
          codigo: descuento.codigo,
          descuento: String(centavos),
          corto,
          sinImporte,
          cierre,
          fueraDeRango,
          movimientos: await p.listarMovimientos(),
          ventas: await p.listarVentas(),
          stock: (await p.listarProductos()).find((x) => x.id === renglones[0].producto_id).stock,
        };
      },
      renglones,
    );
    assert.equal(r.codigo, 'DIEZ');
    assert.equal(r.descuento, '3700');
    const noAlcanza = { error: 'El importe recibido no alcanza el total de la operación.' };
    assert.deepEqual(r.corto, noAlcanza);
    assert.deepEqual(r.sinImporte, noAlcanza);
    assert.deepEqual(r.fueraDeRango, { error: 'Total de la venta fuera de rango.' });
    const { venta, cobro } = r.cierre.valor;
    assert.equal(cobro.proveedor, 'efectivo');
    assert.equal(venta.bruto, 37000);
    assert.equal(venta.descuento_centavos, 3700);
    assert.equal(venta.descuento_nombre, 'Diez por ciento');
    assert.equal(venta.importe_recibido_centavos, 35000);
    assert.equal(venta.cambio_centavos, 1700);
    assert.equal(venta.tipo_tarjeta, 'cash');
    assert.equal(venta.terminal_nombre, 'Caja 1');
    assert.equal(venta.usuario_nombre, '');
    assert.equal(venta.moneda, 'ARS');
    assert.equal(venta.movimiento_id, '33333333333333333333333333333333');
    assert.deepEqual(r.ventas, [venta]);
    assert.deepEqual(
      r.movimientos.map((m) => [m.id, m.monto_centavos, m.medio, m.origen, m.terminal_nombre, m.moneda]),
      [['33333333333333333333333333333333', 33300, 'Efectivo', 'caja', 'Caja 1', 'ARS']],
    );
    assert.equal(r.stock, 22);
  });
});

test('achicarImagen shrinks a wide photo to 640 pixels and refuses what is not an image', async () => {
  const pagina = await abrirPuente(entorno);
  const r = await enPagina(pagina, async (p, intentar) => {
    const lienzo = document.createElement('canvas');
    lienzo.width = 1280;
    lienzo.height = 321;
    lienzo.getContext('2d').fillRect(0, 0, 1280, 321);
    const png = await new Promise((r) => lienzo.toBlob(r, 'image/png'));
    const { tipo, datos } = await p.achicarImagen(png);
    const img = new Image();
    img.src = 'data:image/jpeg;base64,' + datos;
    await img.decode();
    return {
      tipo,
      ancho: img.naturalWidth,
      alto: img.naturalHeight,
      roto: await intentar(() => p.achicarImagen(new Blob(['no es una imagen'], { type: 'image/png' }))),
    };
  });
  assert.deepEqual(r, {
    tipo: 'image/jpeg',
    ancho: 640,
    alto: 161,
    roto: { error: 'No se pudo leer esa imagen.' },
  });
});

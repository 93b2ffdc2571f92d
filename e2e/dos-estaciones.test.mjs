// Two real program processes on two data directories: a central station and a till linked to it.
// The till asks to be linked, the central approves it in the connections screen, a cash sale of
// the till reaches the central after a send, the central process is killed in the middle of a
// send and started again on its data (nothing lost, nothing counted twice), and the till changes
// its role with the central's code.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import {
  abrirVentana,
  boton,
  campo,
  configurarPorPantalla,
  escribir,
  esperarPagina,
  esperarTexto,
  ingresar,
  puertoLibre,
  pulsar,
  valor,
} from './ventana.mjs';
import { configuracion, elegir, escribirYSalir, irA, pidDelPrograma, vender } from './tienda.mjs';

const CODIGO_CENTRAL = '482915730461';
const CODIGO_CAJA = '739146258013';
const NEGOCIO = 'Almacén del Puerto';
const NOMBRE_CAJA = 'Caja 2';
// Several batches of the till's sending (100 a batch), so a kill at the first one the central
// stores always cuts the send, and may land between batches too.
const A_MANO = 450;

const esperarMs = (ms) => new Promise((r) => setTimeout(r, ms));

const tamano = (archivo) => {
  try {
    return statSync(archivo).size;
  } catch {
    return 0;
  }
};

describe('a central station and a linked till, two processes', () => {
  const datosCentral = mkdtempSync(path.join(tmpdir(), 'velkora-central-'));
  const datosCaja = mkdtempSync(path.join(tmpdir(), 'velkora-caja-'));
  const movimientosCentral = path.join(datosCentral, 'com.harlume.velkora', 'movimientos.vlk');
  let central;
  let caja;
  let puerto;
  let idCaja;
  let venta;

  // Starts the central program on its data directory (again, after a kill).
  const abrirCentral = async () => {
    central = await abrirVentana({ entornoExtra: { XDG_DATA_HOME: datosCentral } });
    await central.vigilar('central-pagina', (d) => esperarPagina(d));
  };

  const escuchar = (d) =>
    central.vigilar('central-escuchar', async () => {
      await configuracion(d, 'Equipo y red');
      await pulsar(d, 'Empezar a escuchar');
      await d.wait(async () => (await valor(d, 'estado_central')).escuchando, 15_000, 'the central server did not start');
    });

  before(async () => {
    puerto = await puertoLibre();
    [, caja] = await Promise.all([
      abrirCentral(),
      abrirVentana({ entornoExtra: { XDG_DATA_HOME: datosCaja } }).then(async (v) => {
        await v.vigilar('caja-pagina', (d) => esperarPagina(d));
        return v;
      }),
    ]);
  });
  after(async () => {
    await central?.cerrar();
    await caja?.cerrar();
    rmSync(datosCentral, { recursive: true, force: true });
    rmSync(datosCaja, { recursive: true, force: true });
  });

  it('links the till through the connections screen, and its cash sale reaches the central', async () => {
    const c = central.driver;
    const t = caja.driver;
    await central.vigilar('central-configurar', async () => {
      await configurarPorPantalla(c, { negocio: NEGOCIO, nombre: 'Ana Paz', usuario: 'ana', codigo: CODIGO_CENTRAL });
      await configuracion(c, 'Equipo y red');
      await elegir(c, await campo(c, 'Papel en el local'), 'central');
      // The role is fixed once, after its question.
      await (await boton(c, 'Fijar el papel')).click();
      await c.wait(async () => (await valor(c, 'leer_equipo')).rol === 'central', 10_000, 'the role was not saved');
      await escribirYSalir(c, await campo(c, 'Puerto'), String(puerto));
      await c.wait(async () => (await valor(c, 'leer_equipo')).puerto === puerto, 10_000, 'the port was not saved');
    });
    await escuchar(c);
    const { huella } = await valor(c, 'estado_central');
    assert.match(huella, /^[0-9a-f]{64}$/);

    await caja.vigilar('caja-configurar', async () => {
      await configurarPorPantalla(t, { negocio: NEGOCIO, nombre: 'Bruno Díaz', usuario: 'bruno', codigo: CODIGO_CAJA });
      // The demo products are refused on a linked till: they are loaded before it becomes one.
      assert.equal((await valor(t, 'cargar_demostracion')).creados, 3);
      await configuracion(t, 'Equipo y red');
      await escribirYSalir(t, await campo(t, 'Nombre de esta caja'), NOMBRE_CAJA);
      await t.wait(async () => (await valor(t, 'leer_equipo')).nombre === NOMBRE_CAJA, 10_000, 'the name was not saved');
      await elegir(t, await campo(t, 'Papel en el local'), 'terminal');
      // The role is fixed once, after its question.
      await (await boton(t, 'Fijar el papel')).click();
      await t.wait(async () => (await valor(t, 'leer_equipo')).rol === 'terminal', 10_000, 'the role was not saved');
      // No screen takes the central's address and pinned fingerprint, nor sends the link request.
      const equipo = await valor(t, 'leer_equipo');
      await valor(t, 'guardar_equipo', { nuevo: { ...equipo, central: `127.0.0.1:${puerto}`, huella_central: huella } });
      assert.equal(await valor(t, 'solicitar_vinculo'), null);
      idCaja = (await valor(t, 'entorno')).terminal_id;
    });

    await central.vigilar('central-aprobar', async () => {
      await irA(c, 'Conexiones');
      await esperarTexto(c, 'Cajas esperando aprobación');
      // The identifier the screen shows to compare, in groups, is the till's own.
      const mostrado = await c.executeScript(
        `return document.querySelector('[data-testid="identificador-pendiente"]').textContent.replace(/\\s+/g, '')`,
      );
      assert.equal(mostrado.toLowerCase(), idCaja.toLowerCase());
      await pulsar(c, 'Aprobar');
      await c.wait(
        async () => (await valor(c, 'listar_vinculos')).some((v) => v.terminal_id === idCaja && v.estado === 'aprobado'),
        10_000,
        'the link was not approved',
      );
      await esperarTexto(c, 'Vinculada');
    });

    await caja.vigilar('caja-venta', async () => {
      const [codigo] = (await valor(t, 'codigos_demostracion')).map(([x]) => x);
      await vender(t, [codigo]);
      [venta] = await valor(t, 'listar_ventas');
      assert.equal(venta.medio, 'Efectivo');
      assert.equal(await valor(t, 'pendientes_de_envio'), 1);
      await irA(t, 'Conciliación');
      await pulsar(t, 'Enviar ahora');
      await esperarTexto(t, '1 cobros en la central');
      assert.equal(await valor(t, 'pendientes_de_envio'), 0);
    });

    await central.vigilar('central-recibido', async () => {
      const recibidos = (await valor(c, 'listar_movimientos')).filter((m) => m.terminal_id === idCaja);
      assert.deepEqual(
        recibidos.map((m) => [m.id, m.monto_centavos, m.terminal_nombre]),
        [[venta.operacion_id, venta.bruto, NOMBRE_CAJA]],
      );
      await irA(c, 'Resumen');
      await irA(c, 'Conexiones');
      await esperarTexto(c, '1 movimiento');
    });
  });

  it('loses nothing and counts nothing twice when the central is killed in the middle of a send', async (prueba) => {
    const t = caja.driver;
    // Hand-entered movements, so the send runs long enough to be cut in the middle; a batch per
    // script, so that a slow machine stays well within the script's time limit.
    for (let desde = 0; desde < A_MANO; desde += 50) {
      const hasta = Math.min(desde + 50, A_MANO);
      const hechos = await t.executeAsyncScript(
        `const [desde, hasta, listo] = arguments;
         import('/assets/core-DhEqZVGG.js').then(async (m) => {
           for (let i = desde; i < hasta; i++) await m.invocar('registrar_movimiento', { montoCentavos: 100 + i, medio: 'Efectivo', origen: 'mano' });
           return hasta - desde;
         }).then(listo, (e) => listo(String(e)));`,
        desde,
        hasta,
      );
      assert.equal(hechos, hasta - desde);
    }
    assert.equal(await valor(t, 'pendientes_de_envio'), A_MANO);

    // The send starts in the till's page and runs on while the central is killed.
    const antes = tamano(movimientosCentral);
    await t.executeScript(
      `window.__envio = import('/assets/core-DhEqZVGG.js')
         .then((m) => m.invocar('sincronizar_con_central', {}))
         .then((valor) => ({ ok: true, valor }), (e) => ({ ok: false, error: String(e?.message ?? e) }));`,
    );
    const pid = pidDelPrograma(central);
    const hasta = Date.now() + 20_000;
    while (tamano(movimientosCentral) === antes && Date.now() < hasta) await esperarMs(2);
    assert.ok(tamano(movimientosCentral) > antes, 'the central took in nothing');
    process.kill(pid, 'SIGKILL');
    const envio = await t.executeAsyncScript('window.__envio.then(arguments[0])');
    assert.equal(envio.ok, false, 'the send was not cut');
    const sinConfirmar = await valor(t, 'pendientes_de_envio');
    assert.ok(sinConfirmar > 0 && sinConfirmar <= A_MANO, `${sinConfirmar} pending after the cut`);
    await central.cerrar();

    await abrirCentral();
    const c = central.driver;
    await central.vigilar('central-reinicio', async () => {
      await ingresar(c, CODIGO_CENTRAL);
      // What the killed central had stored of the cut batch is there, each once.
      const guardados = (await valor(c, 'listar_movimientos')).filter((m) => m.terminal_id === idCaja);
      assert.equal(new Set(guardados.map((m) => m.id)).size, guardados.length);
      const confirmados = A_MANO - sinConfirmar + 1;
      assert.ok(guardados.length >= confirmados, 'the central lost movements the till had confirmed');
      // Usually the kill leaves a batch stored that the till never heard of, so the resend below
      // must not count it twice; a kill between two batches is sound too, and is said.
      if (guardados.length === confirmados) prueba.diagnostic('the kill fell between two batches');
      await escuchar(c);

      await caja.vigilar('caja-reenvio', async () => {
        await irA(t, 'Configuración');
        await irA(t, 'Conciliación');
        await pulsar(t, 'Enviar ahora');
        await esperarTexto(t, `${sinConfirmar} cobros en la central`, 30_000);
        assert.equal(await valor(t, 'pendientes_de_envio'), 0);
      });

      const propios = (await valor(t, 'listar_movimientos')).map((m) => [m.id, m.monto_centavos]).sort();
      const recibidos = (await valor(c, 'listar_movimientos'))
        .filter((m) => m.terminal_id === idCaja)
        .map((m) => [m.id, m.monto_centavos])
        .sort();
      assert.equal(propios.length, A_MANO + 1);
      assert.deepEqual(recibidos, propios);
      assert.equal((await valor(c, 'verificar_auditoria')).valida, true);
    });
  });

  it('changes the till to a central station with the central code', () =>
    caja.vigilar('caja-modo', async () => {
      const t = caja.driver;
      const antes = await valor(t, 'leer_equipo');
      await configuracion(t, 'Equipo y red');
      await escribir(await campo(t, 'Código de la caja central'), CODIGO_CENTRAL);
      await pulsar(t, 'Pasar a caja central');
      await esperarTexto(t, 'Papel cambiado');
      const despues = await valor(t, 'leer_equipo');
      assert.deepEqual({ ...despues, guardado_en: 0 }, { ...antes, rol: 'central', guardado_en: 0 });
      // A central station sends nothing.
      const envio = await t.executeAsyncScript(
        `import('/assets/core-DhEqZVGG.js').then((m) => m.invocar('sincronizar_con_central', {}))
           .then(() => arguments[0]('enviado'), (e) => arguments[0](String(e?.message ?? e)));`,
      );
      assert.equal(envio, 'esta máquina no es una caja adherida a una central');
      await boton(t, 'Conexiones');
    }));
});

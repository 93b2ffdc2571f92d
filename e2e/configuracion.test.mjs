// The configuration screen in the real window, through the real backend: the station's name and
// language survive a restart; a sale in practice mode with a simulated card leaves the real sales
// untouched; a backup is created and verified; a closing cut short by a failing disk is listed
// and resumed from the panel after a restart; the role picked in its select is saved only after its
// question; screenshots in both languages at two window sizes.
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import {
  abrirVentana,
  campo,
  configurarPorPantalla,
  enCadaIdiomaYTamano,
  escanearEnCaja,
  esperarElemento,
  esperarPagina,
  esperarSin,
  esperarTexto,
  ingresar,
  pintado,
  pulsar,
  tecla,
  valor,
} from './ventana.mjs';
import { elegir } from './tienda.mjs';

const BANCO = { dentro: '.qz-banco' };

/** The configuration screen at one of its sections. */
async function irAConfiguracion(d, titulo, seccion) {
  await pulsar(d, titulo, { dentro: '.qz-nav' });
  await pulsar(d, seccion);
}

async function abrirBanco(d) {
  await irAConfiguracion(d, 'Configuración', 'Equipo y red');
  await pulsar(d, 'Banco de pruebas');
  await esperarElemento(d, '[data-prueba=lector]');
}

async function cerrarBanco(d, texto = 'Cerrar') {
  await pulsar(d, texto, BANCO);
  await esperarSin(d, '.qz-banco');
}

/** A data folder kept across restarts of the program, removed at the end. */
function carpetaPersistente() {
  const raiz = mkdtempSync(path.join(tmpdir(), 'velkora-e2e-cfg-'));
  const datos = path.join(raiz, 'datos');
  mkdirSync(datos, { mode: 0o700 });
  return {
    datos,
    // The station's own folder inside it, where the program keeps its store.
    estacion: path.join(datos, 'com.harlume.velkora'),
    borrar: () => rmSync(raiz, { recursive: true, force: true }),
  };
}

describe('configuration in the window', () => {
  const carpeta = carpetaPersistente();
  after(() => carpeta.borrar());

  it('keeps the till name and the language after a restart', async () => {
    const v = await abrirVentana({ entornoExtra: { XDG_DATA_HOME: carpeta.datos } });
    try {
      await v.vigilar('cfg-nombre', async (d) => {
        await esperarPagina(d);
        await configurarPorPantalla(d);
        await irAConfiguracion(d, 'Configuración', 'Equipo y red');
        await (await campo(d, 'Nombre de esta caja')).sendKeys('Mostrador', Key.TAB);
        await esperarTexto(d, 'Configuración guardada');
        await pulsar(d, 'General');
        // The list is disabled while a save runs; the option is chosen as a click on it chooses it.
        const idioma = await campo(d, 'Idioma de la interfaz');
        await d.wait(() => idioma.isEnabled(), 10_000, 'the language list stayed disabled');
        await (await idioma.findElement(By.css('option[value="en"]'))).click();
        await esperarTexto(d, 'How this machine works.');
        // The page shows the new language at once and saves it meanwhile: closed before the save
        // lands, the program would start again in the old one.
        await d.wait(async () => (await valor(d, 'leer_equipo')).idioma === 'en', 10_000, 'the language was not saved');
      });
    } finally {
      await v.cerrar();
    }

    const w = await abrirVentana({ entornoExtra: { XDG_DATA_HOME: carpeta.datos } });
    try {
      await w.vigilar('cfg-reinicio', async (d) => {
        await esperarPagina(d);
        // The settings live in the encrypted store: the sign-in screen cannot know the language yet.
        await ingresar(d);
        await irAConfiguracion(d, 'Settings', 'Machine and network');
        const nombre = await campo(d, 'Name of this till');
        assert.equal(await nombre.getAttribute('value'), 'Mostrador');
        const equipo = await valor(d, 'leer_equipo');
        assert.equal(equipo.idioma, 'en');
        assert.equal(equipo.nombre, 'Mostrador');
      });
    } finally {
      await w.cerrar();
    }
  });
});

describe('practice mode, backups and screenshots in the window', () => {
  let v;
  before(async () => {
    v = await abrirVentana();
    await v.vigilar('cfg-pagina', async (d) => {
      await esperarPagina(d);
      await configurarPorPantalla(d);
    });
  });
  after(async () => {
    await v?.cerrar();
  });

  it('leaves the station record as it was when the role is only picked in its select', () =>
    v.vigilar('cfg-papel', async (d) => {
      const antes = await valor(d, 'leer_equipo');
      assert.equal(antes.rol, 'sin-definir');
      await irAConfiguracion(d, 'Configuración', 'Equipo y red');
      const papel = await campo(d, 'Papel en el local');
      for (const rol of ['central', 'terminal']) {
        await elegir(d, papel, rol);
        await esperarTexto(d, '¿Fijar el papel de esta máquina?');
        // Commands run in the order they are sent: a save sent on the change is read back here.
        assert.deepEqual(await valor(d, 'leer_equipo'), antes);
        await pulsar(d, 'Cancelar', { dentro: '[role=alertdialog]' });
        await esperarSin(d, '[role=alertdialog]');
        assert.equal(await d.executeScript('return arguments[0].value', papel), 'sin-definir');
      }
      assert.deepEqual(await valor(d, 'leer_equipo'), antes);
    }));

  it('sells with a simulated card in practice mode and leaves the real sales unchanged', () =>
    v.vigilar('cfg-practica', async (d) => {
      const antes = await valor(d, 'listar_ventas');
      const catalogo = await valor(d, 'listar_productos');
      await abrirBanco(d);
      assert.equal(await valor(d, 'en_prueba'), true);
      await pulsar(d, 'Cargar productos de prueba', BANCO);
      await esperarTexto(d, '3 cargados, 0 ya estaban');
      const [[codigo]] = await valor(d, 'codigos_demostracion');

      // The till open and empty; the bench's scanner types into it as a reader would.
      await escanearEnCaja(d, []);
      await (await esperarElemento(d, '.qz-banco .qz-banco__item')).click();
      await d.wait(async () => (await d.executeScript('return document.querySelectorAll(".qz-renglon").length')) === 1, 10_000);
      await tecla(d, 'F2');
      await esperarElemento(d, '.qz-tarjeta');
      await pulsar(d, 'Cobrar');
      await esperarTexto(d, 'Esperando tarjeta');
      await pintado(d);
      await v.captura('cfg-practica-tarjeta');
      await pulsar(d, 'Débito con fondos', BANCO);
      const ticket = await esperarElemento(d, '.qz-ticket');
      assert.match(await ticket.getText(), /VISA/);
      await pulsar(d, 'Nueva venta');
      await tecla(d, 'Escape');
      await esperarSin(d, '.qz-facturador');
      await cerrarBanco(d);

      assert.equal(await valor(d, 'en_prueba'), false);
      assert.deepEqual(await valor(d, 'listar_ventas'), antes);
      assert.deepEqual(await valor(d, 'listar_productos'), catalogo);
      assert.equal((await valor(d, 'buscar_producto', { codigo })) ?? null, null);
    }));

  it('creates a backup and verifies it from the panel', () =>
    v.vigilar('cfg-respaldo', async (d) => {
      await irAConfiguracion(d, 'Configuración', 'Respaldos');
      await pulsar(d, 'Crear respaldo');
      await esperarTexto(d, 'Respaldo creado');
      await pulsar(d, 'Verificar');
      await esperarTexto(d, 'Integridad confirmada');
      const [r, ...otros] = await valor(d, 'listar_respaldos');
      assert.deepEqual(otros, []);
      assert.equal(r.integridad, 'verificada');
    }));

  it('shows the screen and the bench in both languages at both sizes', () =>
    v.vigilar('cfg-capturas', (d) =>
      enCadaIdiomaYTamano(d, async (idioma, ancho, alto) => {
        const es = idioma === 'es';
        const nombre = `configuracion-${idioma}-${ancho}x${alto}`;
        await irAConfiguracion(d, es ? 'Configuración' : 'Settings', es ? 'Alertas' : 'Alerts');
        await esperarTexto(d, es ? 'Revisar de nuevo' : 'Check again');
        await pintado(d);
        await v.captura(`${nombre}-alertas`);
        await pulsar(d, es ? 'Equipo y red' : 'Machine and network');
        await pintado(d);
        await v.captura(`${nombre}-equipo`);
        await pulsar(d, es ? 'Banco de pruebas' : 'Test bench');
        await esperarElemento(d, '[data-prueba=lector]');
        await pintado(d);
        await v.captura(`${nombre}-banco`);
        await cerrarBanco(d, es ? 'Cerrar' : 'Close');
      }),
    ));
});

describe('an interrupted closing in the window', () => {
  const carpeta = carpetaPersistente();
  after(() => carpeta.borrar());

  it('lists a closing cut short by a failing write and resumes it from the panel after a restart', async () => {
    let cortado;
    let stockAntes;
    let codigo;
    const v = await abrirVentana({ entornoExtra: { XDG_DATA_HOME: carpeta.datos } });
    try {
      await v.vigilar('cfg-corte', async (d) => {
        await esperarPagina(d);
        await configurarPorPantalla(d);
        await valor(d, 'cargar_demostracion');
        [[codigo]] = await valor(d, 'codigos_demostracion');
        stockAntes = Object.fromEntries((await valor(d, 'listar_productos')).map((p) => [p.codigo, p.stock]));
        // The receipts' folder cannot be made: the sale, its movement and its stock are written and
        // the receipt fails, as on a disk that fails in the middle of a closing.
        writeFileSync(path.join(carpeta.estacion, 'documentos-cifrados'), '');
        await escanearEnCaja(d, [codigo]);
        await pulsar(d, 'Importe exacto');
        await pulsar(d, 'Cobrar');
        await esperarElemento(d, '.qz-toast--bad');
        assert.equal(await d.executeScript('return !!document.querySelector(".qz-ticket")'), false);
        [cortado] = await valor(d, 'listar_cierres_incompletos');
        assert.equal(cortado?.paso_actual, 'venta_guardada');
      });
    } finally {
      await v.cerrar();
    }
    rmSync(path.join(carpeta.estacion, 'documentos-cifrados'));

    const w = await abrirVentana({ entornoExtra: { XDG_DATA_HOME: carpeta.datos } });
    try {
      await w.vigilar('cfg-reparar', async (d) => {
        await esperarPagina(d);
        await ingresar(d);
        await irAConfiguracion(d, 'Configuración', 'Seguridad');
        await esperarTexto(d, 'Último paso: venta_guardada');
        await d.executeScript(`[...document.querySelectorAll('.qz-status')].find((e) => e.textContent.startsWith('Último paso'))
          ?.scrollIntoView({ block: 'center' })`);
        await pintado(d);
        await w.captura('cierre-pendiente');
        await pulsar(d, 'Reanudar cierre');
        await esperarTexto(d, 'Cierre recuperado');
        await esperarTexto(d, 'No hay cierres pendientes');
        assert.deepEqual(await valor(d, 'listar_cierres_incompletos'), []);
        const ventas = await valor(d, 'listar_ventas');
        assert.deepEqual(
          ventas.map((x) => x.operacion_id),
          [cortado.operacion_id],
        );
        const movimientos = await valor(d, 'listar_movimientos');
        assert.deepEqual(
          movimientos.map((m) => m.id),
          [cortado.operacion_id],
        );
        // The cut closing discounted its line's stock; the repair does not discount it again.
        const stock = Object.fromEntries((await valor(d, 'listar_productos')).map((p) => [p.codigo, p.stock]));
        assert.deepEqual(stock, { ...stockAntes, [codigo]: stockAntes[codigo] - 1 });
      });
    } finally {
      await w.cerrar();
    }
  });
});

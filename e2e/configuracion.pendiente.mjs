// The configuration screen in the real window, through the real backend: the station's name and
// language survive a restart; a sale in practice mode with a simulated card leaves the real sales
// untouched; a backup is created and verified; an interrupted closing (cut by the test seam below)
// is listed and resumed from the panel; screenshots in both languages at two window sizes.
// It needs the practice-mode, alerts, demo and closings commands in the backend; rename it to
// configuracion.test.mjs once they are in the command table, and set CORTE to the seam's real name.
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { Key } from 'selenium-webdriver';
import { abrirVentana, esperarPagina, invocar } from './ventana.mjs';

const CODIGO = '482915730461';
/** Environment variable that makes the backend stop a sale closing after the named journal step. */
const CORTE = { VELKORA_PRUEBA_CORTAR_CIERRE: 'movimiento_guardado' };
const TAMANOS = [
  [1024, 640],
  [1920, 1080],
];

async function campo(d, etiqueta) {
  return d.wait(
    () =>
      d.executeScript(
        `return [...document.querySelectorAll('label')].find((l) => l.textContent.trim() === arguments[0])?.control ?? null`,
        etiqueta,
      ),
    10000,
    `no field labelled ${etiqueta}`,
  );
}

async function boton(d, texto, dentro = 'document') {
  return d.wait(
    () =>
      d.executeScript(
        `const raiz = ${dentro === 'document' ? 'document' : `document.querySelector(${JSON.stringify(dentro)})`};
         return [...(raiz?.querySelectorAll('button') ?? [])].find((b) => b.textContent.trim() === arguments[0] && !b.disabled) ?? null`,
        texto,
      ),
    10000,
    `no button ${texto}`,
  );
}

const esperarTexto = (d, texto) =>
  d.wait(() => d.executeScript('return document.body.innerText.includes(arguments[0])', texto), 15000, `no text ${texto}`);

async function valor(d, cmd, args) {
  const r = await invocar(d, cmd, args);
  assert.equal(r.ok, true, `${cmd}: ${r.error}`);
  return r.valor;
}

async function configurar(d) {
  await (await campo(d, 'Nombre del negocio')).sendKeys('Almacén del Puerto');
  await (await campo(d, 'Su nombre y apellido')).sendKeys('Ana Paz');
  await (await campo(d, 'Nombre de acceso')).sendKeys('ana');
  await (await campo(d, 'Código de acceso')).sendKeys(CODIGO);
  await (await campo(d, 'Repetir el código')).sendKeys(CODIGO);
  await (await boton(d, 'Configurar el equipo')).click();
  await (await boton(d, 'Lo anoté, continuar')).click();
  await boton(d, 'Cerrar sesión');
}

async function ingresar(d) {
  await (await campo(d, 'Código de acceso')).sendKeys(CODIGO);
  await d.wait(() => d.executeScript('return !!document.querySelector(".qz-sidebar")'), 15000, 'no session');
}

async function irAConfiguracion(d, titulo, seccion) {
  await (await boton(d, titulo)).click();
  if (seccion) await (await boton(d, seccion)).click();
}

/** A data folder kept across restarts of the program, removed at the end. */
function carpetaPersistente() {
  const raiz = mkdtempSync(path.join(tmpdir(), 'velkora-e2e-cfg-'));
  const datos = path.join(raiz, 'datos');
  mkdirSync(datos, { mode: 0o700 });
  return { datos, borrar: () => rmSync(raiz, { recursive: true, force: true }) };
}

describe('configuration in the window', () => {
  const carpeta = carpetaPersistente();
  after(() => carpeta.borrar());

  it('keeps the till name and the language after a restart', async () => {
    const v = await abrirVentana({ entornoExtra: { XDG_DATA_HOME: carpeta.datos } });
    try {
      await v.vigilar('cfg-nombre', async (d) => {
        await esperarPagina(d);
        await configurar(d);
        await irAConfiguracion(d, 'Configuración', 'Equipo y red');
        const nombre = await campo(d, 'Nombre de esta caja');
        await nombre.sendKeys('Mostrador', Key.TAB);
        await esperarTexto(d, 'Configuración guardada');
        await (await boton(d, 'General')).click();
        const idioma = await campo(d, 'Idioma de la interfaz');
        await idioma.sendKeys('English');
        await esperarTexto(d, 'How this machine works.');
      });
    } finally {
      await v.cerrar();
    }

    const w = await abrirVentana({ entornoExtra: { XDG_DATA_HOME: carpeta.datos } });
    try {
      await w.vigilar('cfg-reinicio', async (d) => {
        await esperarPagina(d);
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
      await configurar(d);
    });
  });
  after(async () => {
    await v?.cerrar();
  });

  it('sells with a simulated card in practice mode and leaves the real sales unchanged', () =>
    v.vigilar('cfg-practica', async (d) => {
      const antes = await valor(d, 'listar_ventas');
      await irAConfiguracion(d, 'Configuración', 'Equipo y red');
      await (await boton(d, 'Banco de pruebas')).click();
      await d.wait(() => d.executeScript('return !!document.querySelector("[data-prueba=lector]")'), 15000, 'no reader');
      assert.equal(await valor(d, 'en_prueba'), true);
      await (await boton(d, 'Cargar productos de prueba', '.qz-banco')).click();
      await esperarTexto(d, '3 cargados, 0 ya estaban');
      await (await boton(d, 'Abrir Caja')).click();
      const escaner = await d.executeScript(
        'return [...document.querySelectorAll(".qz-banco .qz-banco__item")].map((b) => b.querySelector(".qz-mono").textContent)',
      );
      assert.equal(escaner.length, 3);
      await d.executeScript('window.dispatchEvent(new CustomEvent("velkora:escaneo", { detail: arguments[0] }))', escaner[0]);
      await d.wait(() => d.executeScript('return document.querySelectorAll(".qz-renglon").length === 1'), 10000);
      await d.executeScript('window.dispatchEvent(new KeyboardEvent("keydown", { key: "F2" }))');
      await (await boton(d, 'Cobrar')).click();
      await esperarTexto(d, 'Esperando tarjeta');
      await d.executeScript('[...document.querySelectorAll(".qz-plastico")].find((b) => b.textContent.includes("Débito con fondos")).click()');
      await d.wait(() => d.executeScript('return !!document.querySelector(".qz-ticket")'), 15000, 'no receipt');
      await (await boton(d, 'Nueva venta')).click();
      await d.executeScript('window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }))');
      await (await boton(d, 'Cerrar', '.qz-banco')).click();
      await d.wait(() => d.executeScript('return !document.querySelector(".qz-banco")'), 15000, 'the bench stayed');
      assert.equal(await valor(d, 'en_prueba'), false);
      assert.deepEqual(await valor(d, 'listar_ventas'), antes);
      assert.deepEqual(await valor(d, 'codigos_demostracion'), []);
    }));

  it('creates a backup and verifies it from the panel', () =>
    v.vigilar('cfg-respaldo', async (d) => {
      await irAConfiguracion(d, 'Configuración', 'Respaldos');
      await (await boton(d, 'Crear respaldo')).click();
      await esperarTexto(d, 'Respaldo creado');
      await (await boton(d, 'Verificar')).click();
      await esperarTexto(d, 'Integridad confirmada');
      const [r] = await valor(d, 'listar_respaldos');
      assert.equal(r.integridad, 'verificada');
    }));

  it('shows the screen and the bench in both languages at both sizes', () =>
    v.vigilar('cfg-capturas', async (d) => {
      for (const idioma of ['es', 'en']) {
        const equipo = await valor(d, 'leer_equipo');
        await valor(d, 'guardar_equipo', { nuevo: { ...equipo, idioma } });
        await d.navigate().refresh();
        await esperarPagina(d);
        await ingresar(d).catch(() => {});
        for (const [ancho, alto] of TAMANOS) {
          await d.manage().window().setRect({ width: ancho, height: alto });
          await irAConfiguracion(d, idioma === 'es' ? 'Configuración' : 'Settings', idioma === 'es' ? 'Alertas' : 'Alerts');
          await esperarTexto(d, idioma === 'es' ? 'Revisar de nuevo' : 'Check again');
          await v.captura(`configuracion-${idioma}-${ancho}x${alto}-alertas`);
          await (await boton(d, idioma === 'es' ? 'Equipo y red' : 'Machine and network')).click();
          await v.captura(`configuracion-${idioma}-${ancho}x${alto}-equipo`);
          await (await boton(d, idioma === 'es' ? 'Banco de pruebas' : 'Test bench')).click();
          await d.wait(() => d.executeScript('return !!document.querySelector("[data-prueba=lector]")'), 15000);
          await v.captura(`banco-${idioma}-${ancho}x${alto}`);
          await (await boton(d, idioma === 'es' ? 'Cerrar' : 'Close', '.qz-banco')).click();
          await d.wait(() => d.executeScript('return !document.querySelector(".qz-banco")'), 15000);
        }
      }
    }));
});

describe('an interrupted closing in the window', () => {
  const carpeta = carpetaPersistente();
  after(() => carpeta.borrar());

  it('lists a closing cut short and resumes it from the panel', async () => {
    const v = await abrirVentana({ entornoExtra: { XDG_DATA_HOME: carpeta.datos, ...CORTE } });
    try {
      await v.vigilar('cfg-corte', async (d) => {
        await esperarPagina(d);
        await configurar(d);
        await valor(d, 'cargar_demostracion');
        const [[codigo]] = await valor(d, 'codigos_demostracion');
        await (await boton(d, 'Abrir Caja')).click();
        await (await campo(d, 'Código o nombre del producto')).sendKeys(codigo, Key.ENTER);
        await (await boton(d, 'Importe exacto')).click();
        await (await boton(d, 'Cobrar')).click();
        await d.wait(() => d.executeScript('return !!document.querySelector(".qz-toast--bad")'), 15000, 'the cut closing did not fail');
      });
    } finally {
      await v.cerrar();
    }

    const w = await abrirVentana({ entornoExtra: { XDG_DATA_HOME: carpeta.datos } });
    try {
      await w.vigilar('cfg-reparar', async (d) => {
        await esperarPagina(d);
        await ingresar(d);
        const [pendiente] = await valor(d, 'listar_cierres_incompletos');
        assert.equal(pendiente.paso_actual, CORTE.VELKORA_PRUEBA_CORTAR_CIERRE);
        await irAConfiguracion(d, 'Configuración', 'Seguridad');
        await esperarTexto(d, 'Último paso: movimiento_guardado');
        await w.captura('cierre-pendiente');
        await (await boton(d, 'Reanudar cierre')).click();
        await esperarTexto(d, 'Cierre recuperado');
        await esperarTexto(d, 'No hay cierres pendientes');
        assert.deepEqual(await valor(d, 'listar_cierres_incompletos'), []);
        const [venta] = await valor(d, 'listar_ventas');
        assert.equal(venta.operacion_id, pendiente.operacion_id);
      });
    } finally {
      await w.cerrar();
    }
  });
});

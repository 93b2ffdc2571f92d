// A scripted day at the counter in the real window, for as long as it is given: round after round
// of sales of every kind (cash, a card on the simulator in practice mode, QR on the provider's
// local simulation), a visit to every screen of the side bar and every section of the settings,
// a sign-out and sign-in, and the window resized between its smallest and a full-HD size.
// The program and its page's web process are looked up after each step: a page that died shows as
// a new web process (the window loads the page again on one), a program that died as its end. In a
// window started `aparte` a dead page is counted and the day goes on in a new session.
import { configurarPorPantalla, campo, esperarPagina, ingresar, pulsar, valor } from './ventana.mjs';
import { cerrarBanco, configuracion, elegir, irA, pidDeLaPagina, pidDelPrograma, vender, venderConBanco } from './tienda.mjs';

export const TAMANOS = [
  [1024, 640],
  [1920, 1080],
  [1280, 800],
  [1366, 768],
  [1600, 900],
];
const SECCIONES = ['Alertas', 'General', 'Equipo y red', 'Seguridad', 'Respaldos', 'Cobros', 'Guía'];
// Enough units of each demo product for any length of day.
const REPOSICION = 500;

async function ponerLector(d, lector) {
  await configuracion(d, 'Equipo y red');
  await elegir(d, await campo(d, 'Lector de tarjetas'), lector);
  await d.wait(async () => (await valor(d, 'leer_equipo')).terminal_pago === lector, 10_000, `the reader did not become ${lector}`);
}

const tamano = (d, [width, height]) => d.manage().window().setRect({ width, height });

/** The labels of the side bar's screens, but the till's, which the sales visit. */
const pantallasDelMarco = (d) =>
  d.executeScript(
    `return [...document.querySelectorAll('nav .qz-nav__item .qz-nav__label')].map((e) => e.textContent.trim()).filter((t) => t !== 'Caja')`,
  );

/**
 * Runs the day in the window `v` (a fresh station) until `duracionMs` has passed, finishing the
 * round under way. `alVuelta(informe)` is called after each round. Gives
 * `{ vueltas, ventas, caidas, programa, pagina }`: `caidas` counts the web processes that died.
 */
export async function jornada(v, { duracionMs, alVuelta = () => {} }) {
  let d = v.driver;
  const fin = Date.now() + duracionMs;
  await esperarPagina(d);
  await tamano(d, TAMANOS[0]);
  await configurarPorPantalla(d);
  await valor(d, 'cargar_demostracion');
  const [a, b, c] = (await valor(d, 'codigos_demostracion')).map(([codigo]) => codigo);

  const programa = pidDelPrograma(v);
  let pagina = pidDeLaPagina(programa);
  const informe = { vueltas: 0, ventas: 0, caidas: 0, programa, pagina };
  // After each step: a page that died is counted once and waited for, back on the signed-in frame.
  const revisar = async () => {
    if (pidDelPrograma(v) !== programa) throw new Error('the program ended');
    let ahora = pidDeLaPagina(programa);
    if (ahora === pagina) return;
    informe.caidas++;
    // The new web process, once the window has seen the old one die and loaded the page again.
    for (const hasta = Date.now() + 15_000; !ahora && Date.now() < hasta; await d.sleep(50)) ahora = pidDeLaPagina(programa);
    pagina = ahora;
    informe.pagina = ahora;
    if (!v.aparte) throw new Error('the page died');
    d = await v.retomar();
    await d.wait(
      async () => {
        try {
          return await d.executeScript("return !!document.querySelector('.qz-sidebar, .qz-facturador')");
        } catch {
          return false;
        }
      },
      30_000,
      'the page did not come back after its process died',
    );
  };

  const vuelta = async (n) => {
    for (const p of await valor(d, 'listar_productos')) await valor(d, 'reponer_stock', { id: p.id, unidades: REPOSICION });

    await tamano(d, TAMANOS[n % TAMANOS.length]);
    await vender(d, [a, b, b]);
    await vender(d, [c]);
    informe.ventas += 2;
    await revisar();

    // A card on the simulator: the bench opens practice mode, whose sales are thrown away.
    await configuracion(d, 'Equipo y red');
    await pulsar(d, 'Banco de pruebas');
    await d.wait(async () => (await valor(d, 'en_prueba')) === true, 10_000, 'practice mode did not start');
    await venderConBanco(d, a, { tecla: 'F2', tarjeta: 'Débito con fondos' });
    await tamano(d, TAMANOS[(n + 1) % TAMANOS.length]);
    await cerrarBanco(d);
    await revisar();

    await ponerLector(d, 'mercadopago_qr');
    // The simulated customer pays: outside the bench its answer is given through the command.
    await valor(d, 'responder_qr', { respuesta: 'paga' });
    await vender(d, [b, c], { tecla: 'F4' });
    informe.ventas += 1;
    await ponerLector(d, 'ninguno');
    await revisar();

    await tamano(d, TAMANOS[(n + 2) % TAMANOS.length]);
    for (const p of await pantallasDelMarco(d)) await irA(d, p);
    for (const s of SECCIONES) {
      await configuracion(d, s);
      await tamano(d, TAMANOS[(n + SECCIONES.indexOf(s)) % TAMANOS.length]);
    }
    await revisar();

    await pulsar(d, 'Cerrar sesión');
    await ingresar(d);
    await revisar();
  };

  while (informe.vueltas === 0 || Date.now() < fin) {
    try {
      await vuelta(informe.vueltas);
    } catch (e) {
      // A page that died in the middle of a step fails that step; the round is given up.
      if (!v.aparte || pidDeLaPagina(programa) === pagina) throw e;
      await revisar();
    }
    informe.vueltas++;
    await alVuelta({ ...informe });
  }
  return informe;
}

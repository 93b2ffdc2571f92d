// Steps a person takes in the window, shared by the shop-day and the two-station files on top of
// the common window helpers: moving between screens, a sale at the till (with the test bench too),
// the fields that save on leaving, and finding the program's own process (and its page's) under a
// window's driver.
import { readdirSync, readFileSync, readlinkSync, realpathSync } from 'node:fs';
import path from 'node:path';
import { Key } from 'selenium-webdriver';
import { PROGRAMA, campo, esperarElemento, escribir, pulsar, tecla, valor } from './ventana.mjs';

const LIMITE_MS = 15_000;

/** Types into a field and leaves it, for the fields that save when they lose the focus. */
export async function escribirYSalir(d, elemento, texto) {
  await escribir(elemento, texto);
  await d.executeScript('arguments[0].blur()', elemento);
}

/** Picks an option of a select the way a change of the user does. */
export async function elegir(d, select, valorOpcion) {
  await d.executeScript(
    `const [s, v] = arguments; const set = Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set;
     set.call(s, v); s.dispatchEvent(new Event('change', { bubbles: true }));`,
    select,
    valorOpcion,
  );
}

const hayCaja = (d) => d.executeScript('return !!document.querySelector(".qz-facturador")');

/**
 * Leaves the till's billing screen when it is open (a linked till opens on it), by its own button:
 * a till that stays after it is a fault of the page, and fails the step.
 */
async function salirDeCaja(d) {
  if (!(await hayCaja(d))) return;
  await d.wait(
    async () => {
      // Pressed beneath the sale's toast, which lies over the header's corner for a few seconds.
      await d.executeScript(
        `[...document.querySelectorAll('.qz-facturador__cabecera button')].find((b) => !b.disabled && b.textContent.startsWith('Salir de Caja'))?.click()`,
      );
      if ((await d.executeScript("return !!document.querySelector('nav')")) && !(await hayCaja(d))) return true;
      await d.sleep(100);
      return false;
    },
    LIMITE_MS,
    'the billing screen did not close',
  );
}

/** Goes to a screen of the side bar; the screen mounts afresh on each visit. */
export async function irA(d, pantalla) {
  await salirDeCaja(d);
  await pulsar(d, pantalla, { dentro: 'nav' });
}

/** The configuration screen at one of its sections. */
export async function configuracion(d, seccion) {
  await irA(d, 'Configuración');
  await pulsar(d, seccion);
}

/**
 * One sale at the till screen: the codes typed into the search field, the method by its key
 * (F1 cash, F2 debit, F4 QR), a simulated card put on the reader when `tarjeta` names one, then
 * Charge. Gives the receipt's text.
 */
export async function vender(d, codigos, { tecla: medio = 'F1', tarjeta } = {}) {
  if (!(await hayCaja(d))) {
    await irA(d, 'Caja');
    await esperarElemento(d, '.qz-facturador');
  }
  const busqueda = await campo(d, 'Código o nombre del producto');
  for (const c of codigos) await busqueda.sendKeys(c, Key.ENTER);
  // Every unit on its line, not only every line: the exact amount is the total when it is pressed,
  // and a code scanned again that is still being looked up would leave it short.
  await d.wait(
    () =>
      d.executeScript(
        `const renglones = [...document.querySelectorAll('.qz-renglon')];
         const unidades = renglones.reduce((n, r) => n + Number(r.querySelector('.qz-renglon__unidades').value), 0);
         return renglones.length === arguments[0] && unidades === arguments[1];`,
        new Set(codigos).size,
        codigos.length,
      ),
    LIMITE_MS,
    'the lines did not show',
  );
  if (medio !== 'F1') await tecla(d, medio);
  if (medio === 'F1') await pulsar(d, 'Importe exacto');
  if (tarjeta) {
    const plastico = await d.wait(
      () =>
        d.executeScript(
          `return [...document.querySelectorAll('.qz-plastico-boton')].find((b) => b.textContent.includes(arguments[0])) ?? null`,
          tarjeta,
        ),
      LIMITE_MS,
      `no simulated card ${tarjeta}`,
    );
    await plastico.click();
    await d.wait(() => d.executeScript('return !!document.querySelector(".qz-plastico-boton.is-active")'), LIMITE_MS);
  }
  await pulsar(d, 'Cobrar');
  const ticket = await esperarElemento(d, '.qz-ticket', 30_000);
  const texto = await d.executeScript('return arguments[0].innerText', ticket);
  await pulsar(d, 'Nueva venta');
  await esperarElemento(d, '.qz-facturador');
  await salirDeCaja(d);
  return texto;
}

/**
 * A card sale in practice mode, driven from the test bench as its guide says: the bench's scanner
 * puts the product on the till, the method is chosen, and a card presented at the bench's reader
 * makes the till charge. Gives the receipt's text, and leaves the till open on a new sale.
 */
export async function venderConBanco(d, codigo, { tecla: medio, tarjeta }) {
  if (!(await hayCaja(d))) {
    await irA(d, 'Caja');
    await esperarElemento(d, '.qz-facturador');
  }
  const enBanco = async (selector, texto) => {
    const el = await d.wait(
      () =>
        d.executeScript(
          `return [...document.querySelectorAll('.qz-banco ' + arguments[0])].find((b) => !b.disabled && b.textContent.includes(arguments[1])) ?? null`,
          selector,
          texto,
        ),
      LIMITE_MS,
      `nothing in the bench with ${texto}`,
    );
    await d.executeScript('arguments[0].click()', el);
  };
  await enBanco('button', codigo);
  await d.wait(() => d.executeScript('return document.querySelectorAll(".qz-renglon").length === 1'), LIMITE_MS, 'the scan did not reach the till');
  await tecla(d, medio);
  await enBanco('.qz-mazo > *', tarjeta);
  const ticket = await esperarElemento(d, '.qz-ticket', 30_000);
  const texto = await d.executeScript('return arguments[0].innerText', ticket);
  await d.executeScript(
    `[...document.querySelectorAll('.qz-recibo button')].find((b) => b.textContent.trim() === 'Nueva venta').click()`,
  );
  await esperarElemento(d, '.qz-facturador');
  // The till stays open, with the bench over it, for the bench's next step.
  return texto;
}

/** Closes the test bench with its own button, which ends practice mode. */
export async function cerrarBanco(d) {
  await d.executeScript(
    `[...document.querySelectorAll('.qz-banco button')].find((b) => b.textContent.trim() === 'Cerrar').click()`,
  );
  await d.wait(async () => (await valor(d, 'en_prueba')) === false, LIMITE_MS, 'practice mode did not end');
}

/**
 * The program's own process among the descendants of a window's driver (the driver starts it):
 * the one whose executable is the program.
 */
export function pidDelPrograma(v, ejecutable = PROGRAMA) {
  const hijos = new Map();
  for (const n of readdirSync('/proc')) {
    if (!/^\d+$/.test(n)) continue;
    let stat;
    try {
      stat = readFileSync(`/proc/${n}/stat`, 'utf8');
    } catch {
      continue; // gone meanwhile
    }
    const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
    if (!hijos.has(ppid)) hijos.set(ppid, []);
    hijos.get(ppid).push(Number(n));
  }
  const programa = realpathSync(ejecutable);
  const pendientes = [v.grupo];
  while (pendientes.length) {
    const pid = pendientes.shift();
    try {
      if (realpathSync(readlinkSync(`/proc/${pid}/exe`)) === programa) return pid;
    } catch {}
    pendientes.push(...(hijos.get(pid) ?? []));
  }
  throw new Error('the program is not running under this window');
}

/** The page's own process: the web process the program started, found by its parent; null when there is none. */
export function pidDeLaPagina(programa) {
  for (const n of readdirSync('/proc')) {
    if (!/^\d+$/.test(n)) continue;
    try {
      const stat = readFileSync(`/proc/${n}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid !== programa) continue;
      const orden = readFileSync(`/proc/${n}/cmdline`, 'utf8').split('\0')[0];
      if (path.basename(orden) === 'WebKitWebProcess') return Number(n);
    } catch {
      // gone meanwhile
    }
  }
  return null;
}

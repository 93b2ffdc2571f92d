// Measures VELKORA's start: from the program's process start to the page's load event, five times,
// and prints each run and the median. Also prints the time from asking the driver for a session.
import { readFileSync, readdirSync, readlinkSync, realpathSync } from 'node:fs';
import { PROGRAMA, abrirVentana, esperarPagina } from './ventana.mjs';

const VECES = 5;
const HZ = 100; // clock ticks per second of /proc (USER_HZ)

// Wall-clock start of the program's process started by this driver (its process group).
function inicioDelProceso(grupo) {
  const programa = realpathSync(PROGRAMA);
  for (const pid of readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
    try {
      if (readlinkSync(`/proc/${pid}/exe`) !== programa) continue;
      const campos = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
      if (Number(campos[2]) !== grupo) continue; // field 5: process group
      const arranque = Number(campos[19]) / HZ; // field 22: start, seconds after boot
      const activo = Number(readFileSync('/proc/uptime', 'utf8').split(' ')[0]);
      return Date.now() - (activo - arranque) * 1000;
    } catch {}
  }
  return undefined;
}

const mediana = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const desdeProceso = [];
const desdeSesion = [];
for (let i = 0; i < VECES; i++) {
  const v = await abrirVentana();
  try {
    await esperarPagina(v.driver);
    const inicio = inicioDelProceso(v.grupo);
    const cargadaMs = await v.driver.executeScript(
      "return performance.timeOrigin + performance.getEntriesByType('navigation')[0].loadEventEnd",
    );
    if (inicio !== undefined) desdeProceso.push(cargadaMs - inicio);
    desdeSesion.push(cargadaMs - v.inicioMs);
  } finally {
    await v.cerrar();
  }
}
const escribir = (xs) => xs.map((t) => t.toFixed(0)).join(', ');
console.log(`process start to page loaded, ms (±10 ms): ${escribir(desdeProceso)}; median ${mediana(desdeProceso)?.toFixed(0)}`);
console.log(`session request to page loaded, ms: ${escribir(desdeSesion)}; median ${mediana(desdeSesion).toFixed(0)}`);

// Benchmark, not a test: VELKORA's start, from the program's process start to the page's load event,
// ten times, against the same for an empty document served by the same shell through the same
// scheme (the bench-only build `velkora_vacia`, see scripts/bench), in the same run and interleaved
// so the machine's load weighs on both alike. Prints each run, both medians and their ratio.
//   node e2e/medir-arranque.mjs [program] [bare-page program]
import { existsSync, readFileSync, readdirSync, readlinkSync, realpathSync } from 'node:fs';
import path from 'node:path';
import { PROGRAMA, abrirVentana, esperarPagina } from './ventana.mjs';

const VECES = 10;
const HZ = 100; // clock ticks per second of /proc (USER_HZ)
const programa = process.argv[2] ?? PROGRAMA;
const vacia = process.argv[3] ?? path.join(path.dirname(realpathSync(programa)), 'velkora_vacia');
if (!existsSync(vacia)) {
  console.error(`no bare-page build at ${vacia} (scripts/bench builds it)`);
  process.exit(1);
}

// Wall-clock start of the program's process started by this driver (its process group).
function inicioDelProceso(ejecutable, grupo) {
  const real = realpathSync(ejecutable);
  for (const pid of readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
    try {
      if (readlinkSync(`/proc/${pid}/exe`) !== real) continue;
      const campos = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
      if (Number(campos[2]) !== grupo) continue; // field 5: process group
      const arranque = Number(campos[19]) / HZ; // field 22: start, seconds after boot
      const activo = Number(readFileSync('/proc/uptime', 'utf8').split(' ')[0]);
      return Date.now() - (activo - arranque) * 1000;
    } catch {}
  }
  return undefined;
}

async function una(ejecutable, esperar) {
  const v = await abrirVentana({ programa: ejecutable });
  try {
    await esperar(v.driver);
    const inicio = inicioDelProceso(ejecutable, v.grupo);
    const cargada = await v.driver.executeScript(
      "return performance.timeOrigin + performance.getEntriesByType('navigation')[0].loadEventEnd",
    );
    if (inicio === undefined) throw new Error(`the process of ${ejecutable} was not found`);
    // Where the time went, each mark from the process start.
    const marcas = await v.driver.executeScript(`
      const n = performance.getEntriesByType('navigation')[0];
      const r = performance.getEntriesByType('resource');
      const fin = (re) => Math.max(0, ...r.filter((e) => re.test(e.name)).map((e) => e.responseEnd));
      const pintura = performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint');
      return { origen: performance.timeOrigin, documento: n.responseEnd, estilos: fin(/\\.css/), guiones: fin(/\\.js/),
               interactivo: n.domInteractive, contenido: n.domContentLoadedEventEnd, pintura: pintura ? pintura.startTime : 0 };`);
    const desde = (t) => (t > 0 ? marcas.origen + t - inicio : NaN);
    partes.push({
      navegacion: marcas.origen - inicio,
      documento: desde(marcas.documento),
      estilos: desde(marcas.estilos),
      guiones: desde(marcas.guiones),
      interactivo: desde(marcas.interactivo),
      contenido: desde(marcas.contenido),
      pintura: desde(marcas.pintura),
      carga: cargada - inicio,
      programa: ejecutable === programa,
    });
    return cargada - inicio;
  } finally {
    await v.cerrar();
  }
}

const cargaCompleta = (driver) =>
  driver.wait(
    () => driver.executeScript("return document.readyState === 'complete' && performance.getEntriesByType('navigation')[0]?.loadEventEnd > 0"),
    15_000,
    'the bare page did not load',
  );

const mediana = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const partes = [];
const pagina = [];
const desnuda = [];
for (let i = 0; i < VECES; i++) {
  desnuda.push(await una(vacia, cargaCompleta));
  pagina.push(await una(programa, esperarPagina));
}
const escribir = (xs) => xs.map((t) => t.toFixed(0)).join(', ');
console.log(`program, process start to page loaded, ms (±10 ms): ${escribir(pagina)}`);
console.log(`bare page, process start to page loaded, ms (±10 ms): ${escribir(desnuda)}`);
const mp = mediana(pagina);
const md = mediana(desnuda);
console.log(`start-up median of ${VECES}: program ${mp.toFixed(0)} ms, bare page ${md.toFixed(0)} ms, ratio ${(mp / md).toFixed(2)} (target <= 1.3)`);

// Medians of each mark, ms from the process start: the shell up to the navigation, the document,
// the last style sheet (the fonts are inlined in it) and script received through the scheme, the
// document parsed (scripts run), DOMContentLoaded, the first contentful paint, the load event.
for (const [cual, nombre] of [[true, 'program'], [false, 'bare page']]) {
  const de = partes.filter((p) => p.programa === cual);
  const texto = Object.keys(de[0] ?? {})
    .filter((k) => k !== 'programa')
    .map((k) => {
      const xs = de.map((p) => p[k]).filter((x) => !Number.isNaN(x));
      return `${k} ${xs.length ? mediana(xs).toFixed(0) : '-'}`;
    })
    .join(', ');
  console.log(`${nombre}, medians from process start, ms: ${texto}`);
}

// Benchmark, not a test: the summary screen in the real window with a long history. For each size a
// station is seeded with that many sales at so many a day up to now (the bench build's
// `velkora_sembrar`: years of history, of which the summary reads its month and its 30 days), signed
// in, and the summary is opened again from the movements screen several times: each time, from the
// click to the chart drawn and to every figure shown. Then one whole-history `listar_ventas` and one
// `listar_movimientos` from the page, each with the program's peak resident memory reset before it:
// how far the peak rose over what it held, against the answer's size. Prints each run, the medians
// and their ratios to the targets.
//   node e2e/medir-resumen.mjs [program] [seeding tool] [sales, comma-separated] [runs] [sales a day]
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { medirApertura } from '../ui/pruebas-navegador/resumen/medicion.mjs';
import { pidDeLaPagina, pidDelPrograma } from './tienda.mjs';
import { MODULO_COMANDOS, PROGRAMA, RAIZ, abrirVentana, campo, esperarElemento, esperarPagina, pulsar } from './ventana.mjs';

const programa = process.argv[2] ?? PROGRAMA;
const sembrador = process.argv[3] ?? path.join(RAIZ, 'build', 'banco', 'velkora_sembrar');
const TAMANOS = (process.argv[4] ?? '100000,1000000').split(',').map(Number);
const VECES = Number(process.argv[5] ?? 5);
const POR_DIA = Number(process.argv[6] ?? 300);
const CODIGO = '192837465019'; // the seeded manager's

const mediana = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const MB = 1e6;

/** A figure of /proc/<pid>/status in bytes (VmRSS: resident now; VmHWM: its peak since the last reset). */
function memoria(pid, campoDeEstado) {
  const m = readFileSync(`/proc/${pid}/status`, 'utf8').match(new RegExp(`^${campoDeEstado}:\\s+(\\d+) kB`, 'm'));
  return Number(m[1]) * 1024;
}
// Writing 5 to clear_refs sets a process's peak back to what it holds now.
const reiniciarPico = (pid) => writeFileSync(`/proc/${pid}/clear_refs`, '5');

async function medirTamano(ventas) {
  const datos = mkdtempSync(path.join(tmpdir(), 'velkora-medir-resumen-'));
  let v;
  try {
    const t = Date.now();
    execFileSync(sembrador, [path.join(datos, 'com.harlume.velkora'), String(ventas), String(POR_DIA)], { stdio: 'inherit' });
    console.log(`seeded ${ventas} sales, ${POR_DIA} a day, in ${Date.now() - t} ms (not measured)`);
    v = await abrirVentana({ programa, entornoExtra: { XDG_DATA_HOME: datos } });
    const d = v.driver;
    await esperarPagina(d);
    const t1 = Date.now();
    await (await campo(d, 'Código de acceso')).sendKeys(CODIGO);
    await esperarElemento(d, '.qz-chart__line', 300_000);
    console.log(`first summary after signing in, chart drawn ${Date.now() - t1} ms after the code was typed (key derivation included)`);
    await d.manage().setTimeouts({ script: 300_000 });

    const graficos = [];
    const todos = [];
    for (let vez = 0; vez < VECES; vez++) {
      await pulsar(d, 'Movimientos', { dentro: '.qz-nav' });
      await esperarElemento(d, 'table tbody tr', 300_000);
      // From a quiet window: the last summary's lists may still have been on their way.
      await d.sleep(3000);
      const m = await d.executeAsyncScript(
        `const listo = arguments[arguments.length - 1]; (${medirApertura})('Resumen').then(listo);`,
      );
      graficos.push(m.grafico);
      todos.push(m.todo);
      console.log(`${ventas} sales, run ${vez + 1}: click to chart drawn ${m.grafico.toFixed(0)} ms, to every figure ${m.todo.toFixed(0)} ms`);
    }
    const todo = mediana(todos);
    console.log(
      `summary with ${ventas} sales, median of ${VECES}: chart ${mediana(graficos).toFixed(0)} ms, every figure ${todo.toFixed(0)} ms; ` +
        `every figure / 1 s target = ${(todo / 1000).toFixed(2)} (target < 1)`,
    );

    // The whole history, asked for from the page as a screen would; the page keeps the value until
    // the peaks are read, then gives its size as JSON text (the answer the program wrote, give or
    // take the escapes of characters past ASCII).
    const pid = pidDelPrograma(v, programa);
    for (const cmd of ['listar_ventas', 'listar_movimientos']) {
      await pulsar(d, 'Movimientos', { dentro: '.qz-nav' });
      await d.sleep(3000);
      const pagina = pidDeLaPagina(pid);
      const antes = memoria(pid, 'VmRSS');
      const antesPagina = pagina ? memoria(pagina, 'VmRSS') : 0;
      reiniciarPico(pid);
      if (pagina) reiniciarPico(pagina);
      const t2 = Date.now();
      const n = await d.executeAsyncScript(
        `const [cmd, listo] = arguments;
         import('${MODULO_COMANDOS}').then((m) => m.invocar(cmd, {}))
           .then((valor) => { window.__medida = valor; listo(valor.length); }, (e) => listo(String(e?.message ?? e)));`,
        cmd,
      );
      const ms = Date.now() - t2;
      if (typeof n !== 'number') throw new Error(`${cmd}: ${n}`);
      const pico = memoria(pid, 'VmHWM');
      const picoPagina = pagina ? memoria(pagina, 'VmHWM') : 0;
      const largo = await d.executeScript('const n = JSON.stringify(window.__medida).length; delete window.__medida; return n;');
      const crecio = Math.max(0, pico - antes);
      console.log(
        `whole-history ${cmd} with ${ventas} sales: ${n} records, ${(largo / MB).toFixed(1)} MB of answer in ${ms} ms; ` +
          `program peak ${(pico / MB).toFixed(0)} MB, ${(crecio / MB).toFixed(0)} MB over the ${(antes / MB).toFixed(0)} MB it held = ` +
          `${(crecio / largo).toFixed(2)} answers (target about 2); page process peak +${((picoPagina - antesPagina) / MB).toFixed(0)} MB`,
      );
    }
  } finally {
    await v?.cerrar();
    rmSync(datos, { recursive: true, force: true });
  }
}

for (const ventas of TAMANOS) await medirTamano(ventas);

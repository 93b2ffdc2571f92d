// Benchmark, not a test: the summary screen in the real window with a long history. A station is
// seeded with that many sales (the bench build's `velkora_sembrar`), signed in, and the summary is
// opened again from the movements screen several times: each time, from the click to the chart
// drawn (the read of both lists included) and to every figure shown. Prints each run, the medians
// and the chart's ratio to its one-second target.
//   node e2e/medir-resumen.mjs [program] [seeding tool] [sales] [runs]
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { medirApertura } from '../ui/pruebas-navegador/resumen/medicion.mjs';
import { PROGRAMA, RAIZ, abrirVentana, campo, esperarElemento, esperarPagina, pulsar } from './ventana.mjs';

const programa = process.argv[2] ?? PROGRAMA;
const sembrador = process.argv[3] ?? path.join(RAIZ, 'build', 'banco', 'velkora_sembrar');
const VENTAS = Number(process.argv[4] ?? 100000);
const VECES = Number(process.argv[5] ?? 5);
const CODIGO = '192837465019'; // the seeded manager's

const datos = mkdtempSync(path.join(tmpdir(), 'velkora-medir-resumen-'));
const mediana = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

let v;
try {
  const t = Date.now();
  execFileSync(sembrador, [path.join(datos, 'com.harlume.velkora'), String(VENTAS)], { stdio: 'inherit' });
  console.log(`seeded ${VENTAS} sales in ${Date.now() - t} ms (not measured)`);
  v = await abrirVentana({ programa, entornoExtra: { XDG_DATA_HOME: datos } });
  const d = v.driver;
  await esperarPagina(d);
  const t1 = Date.now();
  await (await campo(d, 'Código de acceso')).sendKeys(CODIGO);
  await esperarElemento(d, '.qz-chart__line', 120_000);
  console.log(`first summary after signing in, chart drawn ${Date.now() - t1} ms after the code was typed (key derivation included)`);
  await d.manage().setTimeouts({ script: 120_000 });

  const graficos = [];
  const todos = [];
  for (let vez = 0; vez < VECES; vez++) {
    await pulsar(d, 'Movimientos', { dentro: '.qz-nav' });
    await esperarElemento(d, 'table tbody tr', 120_000);
    // From a quiet window: the last summary's sales may still have been on their way.
    await d.sleep(3000);
    const m = await d.executeAsyncScript(
      `const listo = arguments[arguments.length - 1]; (${medirApertura})('Resumen').then(listo);`,
    );
    graficos.push(m.grafico);
    todos.push(m.todo);
    console.log(`run ${vez + 1}: click to chart drawn ${m.grafico.toFixed(0)} ms, to every figure ${m.todo.toFixed(0)} ms`);
  }
  const g = mediana(graficos);
  console.log(
    `summary with ${VENTAS} sales, median of ${VECES}: chart ${g.toFixed(0)} ms, every figure ${mediana(todos).toFixed(0)} ms; ` +
      `chart / 1 s target = ${(g / 1000).toFixed(2)} (target < 1)`,
  );
} finally {
  await v?.cerrar();
  rmSync(datos, { recursive: true, force: true });
}

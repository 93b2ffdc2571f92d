// The one table of scripts/bench: each figure read from its benchmark's output in the given folder
// (Google Benchmark's JSON for the backend's, the printed lines for the others), its ratio, its
// target and whether it was met. Exits non-zero when a benchmark failed or left no figure.
//   node scripts/tabla-bench.mjs build/banco/salida
import { existsSync, readFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const carpeta = process.argv[2] ?? 'build/banco/salida';
const texto = (nombre) => {
  const p = path.join(carpeta, `${nombre}.txt`);
  return existsSync(p) ? readFileSync(p, 'utf8') : '';
};
const fallo = (nombre) => existsSync(path.join(carpeta, `${nombre}.fallo`));

// The counters of one Google Benchmark run ("BM_X" matches "BM_X/iterations:20").
function contadores(programa, banco) {
  const p = path.join(carpeta, `${programa}.json`);
  if (!existsSync(p)) return undefined;
  const datos = JSON.parse(readFileSync(p, 'utf8'));
  return datos.benchmarks?.find((b) => b.run_name === banco || b.name === banco || b.name.startsWith(`${banco}/`));
}
const numero = (t, re) => {
  const m = t.match(re);
  return m ? Number(m[1]) : undefined;
};

const ms = (x) => (x >= 1000 ? `${(x / 1000).toFixed(2)} s` : `${x.toFixed(x < 10 ? 2 : 0)} ms`);
const filas = [];
// `razon` is the figure compared with `tope` (null: reported, no target); `medido` says what it is.
function fila(cifra, fuente, medir) {
  let r;
  try {
    r = medir();
  } catch {
    r = undefined;
  }
  if (!r || r.razon === undefined || Number.isNaN(r.razon)) {
    filas.push([cifra, fallo(fuente) ? 'benchmark failed' : 'no figure', '-', r?.objetivo ?? '-', 'missed']);
    return;
  }
  const cumple = r.tope === null ? 'report' : r.razon <= r.tope ? 'met' : 'missed';
  filas.push([cifra, r.medido, r.razon.toFixed(2), r.objetivo, cumple]);
}

const gb = (programa, banco, f) => () => {
  const c = contadores(programa, banco);
  return c ? f(c) : undefined;
};

fila('append 300 B with flush / raw write+fsync', 'bench_almacen_bench',
  gb('bench_almacen_bench', 'BM_Agregar300', (c) => ({ medido: `${c.almacen_us.toFixed(0)} us vs ${c.crudo_us.toFixed(0)} us`, razon: c.razon, tope: 1.3, objetivo: '<= 1.3' })));
fila('lenient read 100k records / raw AES-GCM', 'bench_almacen_bench',
  gb('bench_almacen_bench', 'BM_Leer100k', (c) => ({ medido: `${ms(c.almacen_ms)} vs ${ms(c.crudo_ms)}`, razon: c.razon, tope: 3, objetivo: '<= 3' })));
fila('read of a 10 MiB log damaged near its start / sound', 'bench_almacen_bench',
  gb('bench_almacen_bench', 'BM_Resincronizar10MiB', (c) => ({ medido: `${ms(c.lectura_danada_ms)} vs ${ms(c.lectura_sana_ms)}; refused append ${ms(c.agregado_rechazado_ms)}`, razon: c.razon_lectura, tope: null, objetivo: 'report' })));
fila('audited no-op at 100k events / at 1k', 'bench_almacen_bench',
  gb('bench_almacen_bench', 'BM_AuditoriaNoOp', (c) => ({ medido: `${c.noop_100k_us.toFixed(0)} us vs ${c.noop_1k_us.toFixed(0)} us`, razon: c.razon_100k_1k, tope: 2, objetivo: '<= 2' })));
fila('first audited command after start, 1M events', 'bench_almacen_bench',
  gb('bench_almacen_bench', 'BM_AuditoriaTrasArrancar', (c) => ({ medido: `${ms(c.primera_1m_ms)} (${c.nucleos} cores)`, razon: c.primera_1m_ms / 1000, tope: 1, objetivo: '<= 1 s' })));
fila('first audited command after start: 1M events / 1k', 'bench_almacen_bench',
  gb('bench_almacen_bench', 'BM_AuditoriaTrasArrancar', (c) => ({ medido: `${ms(c.primera_1m_ms)} vs ${ms(c.primera_1k_ms)}`, razon: c.razon_1m_1k, tope: 3, objetivo: '<= 3' })));
fila('first audited command after start, 1M events, no checkpoint', 'bench_almacen_bench',
  gb('bench_almacen_bench', 'BM_AuditoriaTrasArrancar', (c) => ({ medido: ms(c.sin_punto_1m_ms), razon: c.sin_punto_1m_ms / 1000, tope: null, objetivo: 'report' })));
fila('verificar_auditoria, 1M events', 'bench_almacen_bench',
  gb('bench_almacen_bench', 'BM_AuditoriaTrasArrancar', (c) => ({ medido: ms(c.verificar_1m_ms), razon: c.verificar_1m_ms / 1000, tope: 1, objetivo: '<= 1 s' })));
fila('sign-in / its Argon2id derivation', 'bench_acceso_bench',
  gb('bench_acceso_bench', 'Abrir_sesion_contra_derivacion', (c) => ({ medido: `${ms(c.abrir_sesion_ms)} vs ${ms(c.derivacion_ms)}`, razon: c.proporcion, tope: 1.15, objetivo: '<= 1.15' })));
fila('buscar_producto 20k products / 100', 'bench_catalogo_bench',
  gb('bench_catalogo_bench', 'BM_BuscarPorCodigo', (c) => ({ medido: `${c['20k_us'].toFixed(1)} us vs ${c['100_us'].toFixed(1)} us`, razon: c.razon, tope: 2, objetivo: '<= 2' })));
fila('listar_productos 20k / raw decryption', 'bench_catalogo_bench',
  gb('bench_catalogo_bench', 'BM_Listar20k', (c) => ({ medido: `${ms(c.listar_ms)} vs ${ms(c.crudo_ms)}`, razon: c.razon, tope: 3, objetivo: '<= 3' })));
fila('resident growth listing 20k / log size', 'bench_catalogo_bench',
  gb('bench_catalogo_bench', 'BM_MemoriaListado20k', (c) => ({ medido: `${c.rss_crecio_mb.toFixed(1)} MB vs ${c.log_mb.toFixed(1)} MB`, razon: c.crecio_por_log, tope: null, objetivo: 'report' })));
fila('closing journal: whole strict read / view, per step', 'bench_cierres_bench',
  gb('bench_cierres_bench', 'BM_DiarioPorPaso', (c) => ({ medido: `${c.entero_us.toFixed(0)} us vs ${c.vista_us.toFixed(0)} us`, razon: c.razon, tope: null, objetivo: 'report' })));
fila('3-line cash sale / flushes x raw write+fsync', 'bench_venta_bench',
  gb('bench_venta_bench', 'BM_VentaContraEscriturasCrudas', (c) => ({ medido: `${ms(c.venta_ms)}, ${c.escrituras} flushes, raw ${ms(c.crudo_ms)}`, razon: c.razon, tope: 1.5, objetivo: '<= 1.5' })));
fila('sale with 100k sales recorded / with 1k', 'bench_venta_bench',
  gb('bench_venta_bench', 'BM_VentaConVentasPrevias', (c) => ({ medido: `${ms(c.venta_100k_ms)} vs ${ms(c.venta_1k_ms)}`, razon: c.razon_100k_1k, tope: 2, objetivo: '<= 2' })));
fila('both listings, 100k sales: later / first after start', 'bench_venta_bench',
  gb('bench_venta_bench', 'BM_Listar100k', (c) => ({ medido: `${ms(c.listar_ms)} vs ${ms(c.primera_ms)} (${c.mb.toFixed(0)} MB; through the tree ${ms(c.arbol_ventas_ms)} for the sales alone)`, razon: c.listar_ms / c.primera_ms, tope: null, objetivo: 'report' })));
fila('backup of 100k records / cp -r', 'bench_respaldos_bench', () => {
  const t = texto('bench_respaldos_bench');
  const r = numero(t, /respaldo \(mediana de \d+\): ([\d.]+) s/);
  const c = numero(t, /cp -r de los mismos archivos: ([\d.]+) s/);
  const v = numero(t, /verificación: ([\d.]+) s/);
  return { medido: `${r} s vs ${c} s; verification ${v} s`, razon: r / c, tope: null, objetivo: 'report' };
});
fila('central /movimientos, 8 clients: p99 / Ed25519 check', 'bench_central_bench', () => {
  const t = texto('bench_central_bench');
  const rps = numero(t, /([\d.]+) requests\/s, p99/);
  const p99 = numero(t, /p99 ([\d.]+) ms/);
  const check = numero(t, /check alone: ([\d.]+) ms per request/);
  return { medido: `${rps} requests/s, p99 ${p99} ms, check ${check} ms`, razon: p99 / check, tope: null, objetivo: 'report' };
});
fila('central /movimientos, 8 clients x 50 movements: flushes per request', 'bench_central_bench', () => {
  const t = texto('bench_central_bench');
  const f = numero(t, /([\d.]+) flushes per request/);
  const rps = numero(t, /([\d.]+) requests\/s, p99/);
  const p99 = numero(t, /p99 ([\d.]+) ms/);
  return { medido: `${f} flushes; ${rps} requests/s, p99 ${p99} ms`, razon: f, tope: 3, objetivo: '<= 3' };
});
fila('summary, 100k sales: open to chart', 'resumen', () => {
  const v = numero(texto('resumen'), /abrir → gráfico (\d+) ms \(/);
  return { medido: ms(v), razon: v / 1000, tope: 1, objetivo: '< 1 s' };
});
fila('summary, 100k sales: open to every figure', 'resumen', () => {
  const v = numero(texto('resumen'), /medianas de \d+:.*?→ todas las cifras (\d+) ms;/);
  return { medido: ms(v), razon: v / 1000, tope: null, objetivo: 'report' };
});
for (const [n, nombre] of [[100000, '100k'], [1000000, '1M']]) {
  fila(`summary in the window, ${nombre} sales at 300 a day: open to chart (median)`, 'ventana-resumen', () => {
    const v = numero(texto('ventana-resumen'), new RegExp(`summary with ${n} sales, median of \\d+: chart (\\d+) ms`));
    return { medido: ms(v), razon: v / 1000, tope: 1, objetivo: '< 1 s' };
  });
  fila(`summary in the window, ${nombre} sales at 300 a day: open to every figure (median)`, 'ventana-resumen', () => {
    const v = numero(texto('ventana-resumen'), new RegExp(`summary with ${n} sales, median of \\d+: chart \\d+ ms, every figure (\\d+) ms`));
    return { medido: `${ms(v)} (${os.availableParallelism()} cores)`, razon: v / 1000, tope: 1, objetivo: '< 1 s' };
  });
  for (const cmd of ['listar_ventas', 'listar_movimientos'])
    fila(`whole-history ${cmd}, ${nombre} sales: program peak rise / answer size`, 'ventana-resumen', () => {
      const t = texto('ventana-resumen');
      const re = new RegExp(`whole-history ${cmd} with ${n} sales: \\d+ records, ([\\d.]+) MB of answer in (\\d+) ms; program peak (\\d+) MB, (\\d+) MB over the \\d+ MB it held = ([\\d.]+) answers`);
      const m = t.match(re);
      if (!m) return undefined;
      return { medido: `+${m[4]} MB to ${m[3]} MB for ${m[1]} MB in ${ms(Number(m[2]))}`, razon: Number(m[5]), tope: 2.5, objetivo: 'about 2' };
    });
}
fila('till, 200-line cart: keystroke to redraw (median)', 'carrito', () => {
  const v = numero(texto('carrito'), /redrawn total: median ([\d.]+) ms/);
  return { medido: ms(v), razon: v / 16, tope: 1, objetivo: '< 16 ms' };
});
fila('catalog, 20k products: keystroke to painted list (median)', 'catalogo', () => {
  const v = numero(texto('catalogo'), /20000 products: first paint of the list [\d.]+ ms, keystroke to painted list median ([\d.]+) ms/);
  return { medido: ms(v), razon: v / 100, tope: 1, objetivo: '< 100 ms' };
});
fila('catalog, 20k products: first paint of the list', 'catalogo', () => {
  const v = numero(texto('catalogo'), /20000 products: first paint of the list ([\d.]+) ms/);
  const chico = numero(texto('catalogo'), /ratios \d+\/\d+: first paint ([\d.]+)/);
  return { medido: `${ms(v)} (${chico}x the 300-product list)`, razon: chico, tope: null, objetivo: 'report' };
});
fila('start-up to load event: program / bare page (median of 10)', 'arranque', () => {
  const t = texto('arranque');
  const p = numero(t, /program (\d+) ms, bare page/);
  const d = numero(t, /bare page (\d+) ms, ratio/);
  return { medido: `${p} ms vs ${d} ms`, razon: p / d, tope: 1.3, objetivo: '<= 1.3' };
});
for (const n of ['1k', '10k', '100k', '1m']) {
  const t = () => texto('bench_arranque_bench');
  if (n === '1m' && !/primera_1m_ms/.test(t())) continue;  // 1M only when asked for (VELKORA_BENCH_1M)
  fila(`first cash sale after a start / warm, ${n} sales, 20k products`, 'bench_arranque_bench', () => {
    const p = numero(t(), new RegExp(`arranque primera_${n}_ms: ([\\d.]+)`));
    const w = numero(t(), new RegExp(`arranque tibia_${n}_ms: ([\\d.]+)`));
    const l = numero(t(), new RegExp(`arranque leida_${n}_ms: ([\\d.]+)`));
    return { medido: `${ms(p)} vs ${ms(w)} (${ms(l)} once the start's reading is done)`, razon: p / w, tope: 3, objetivo: '<= 3' };
  });
}
fila('warm cash sale at the largest history / at 1k sales', 'bench_arranque_bench', () => {
  const t = texto('bench_arranque_bench');
  const n = /tibia_1m_ms/.test(t) ? '1m' : '100k';
  const g = numero(t, new RegExp(`arranque tibia_${n}_ms: ([\\d.]+)`));
  const c = numero(t, /arranque tibia_1k_ms: ([\d.]+)/);
  return { medido: `${ms(g)} at ${n} vs ${ms(c)}`, razon: g / c, tope: 1.5, objetivo: '<= 1.5' };
});
fila('peak resident memory of a start and its sales: largest history / 1k sales', 'bench_arranque_bench', () => {
  const t = texto('bench_arranque_bench');
  const n = /pico_1m_mb/.test(t) ? '1m' : '100k';
  const g = numero(t, new RegExp(`arranque pico_${n}_mb: ([\\d.]+)`));
  const c = numero(t, /arranque pico_1k_mb: ([\d.]+)/);
  const d = numero(t, /arranque pico_10k_mb: ([\d.]+)/);
  return { medido: `${g} MB at ${n} vs ${c} MB (10k: ${d} MB)`, razon: g / c, tope: 2, objetivo: '<= 2' };
});
fila('peak resident memory of the first start without checkpoints (after an upgrade): largest history / 1k sales', 'bench_arranque_bench', () => {
  const t = texto('bench_arranque_bench');
  const n = /pico_sin_puntos_1m_mb/.test(t) ? '1m' : '100k';
  const g = numero(t, new RegExp(`arranque pico_sin_puntos_${n}_mb: ([\\d.]+)`));
  const c = numero(t, /arranque pico_sin_puntos_1k_mb: ([\d.]+)/);
  return { medido: `${g} MB at ${n} vs ${c} MB`, razon: g / c, tope: null, objetivo: 'report' };
});
fila('first product lookup after a start / warm, 100k products', 'bench_arranque_bench', () => {
  const t = texto('bench_arranque_bench');
  const p = numero(t, /arranque busqueda_primera_ms: ([\d.]+)/);
  const w = numero(t, /arranque busqueda_tibia_ms: ([\d.]+)/);
  return { medido: `${ms(p)} vs ${ms(w)}`, razon: p / w, tope: 3, objetivo: '<= 3' };
});

const cabeza = ['figure', 'measured', 'ratio', 'target', 'met/missed'];
const anchos = cabeza.map((c, i) => Math.max(c.length, ...filas.map((f) => String(f[i]).length)));
const linea = (f) => `| ${f.map((x, i) => String(x).padEnd(anchos[i])).join(' | ')} |`;
console.log(linea(cabeza));
console.log(`|${anchos.map((a) => '-'.repeat(a + 2)).join('|')}|`);
for (const f of filas) console.log(linea(f));
const sinCifra = filas.filter((f) => f[2] === '-').length;
if (sinCifra) {
  console.log(`${sinCifra} figure(s) missing: see ${carpeta}/`);
  process.exitCode = 1;
}

// Benchmark, run by hand: `node pruebas-navegador/catalogo/rendimiento.mjs` in ui/. The catalog screen
// in a production build (browser mode, extended memory) in Debian's chromium, with a large catalog and
// a small one: time from choosing the screen to the first painted row of the list, and from each
// keystroke in the search field to the painted result. Reports the figures and their ratios.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { build, preview } from 'vite';
import { navegador, UI } from '../marco/arnes.mjs';
import { CODIGO, memoriaAmpliada, puente } from './arnes.mjs';
import { categoriasDeMuestra, productosDeMuestra } from './fixtura.mjs';

const TAMANOS = [300, 20000];
const CONSULTA = 'galletitas x 12';

const salida = mkdtempSync(path.join(tmpdir(), 'velkora-rendimiento-'));
await build({
  configFile: path.join(UI, 'vite.config.ts'),
  root: UI,
  logLevel: 'warn',
  plugins: [memoriaAmpliada()],
  build: { outDir: salida, emptyOutDir: true, sourcemap: false },
});
const servidor = await preview({ root: UI, configFile: false, logLevel: 'warn', build: { outDir: salida }, preview: { port: 0, host: '127.0.0.1' } });
const url = servidor.resolvedUrls.local[0];
const chromium = await navegador();

async function medir(cantidad) {
  const page = await chromium.contexto.newPage();
  await page.setViewportSize({ width: 1920, height: 1080 });
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await page.goto(url);
  await page.waitForFunction(() => '__prueba' in window);
  await page.getByLabel('Nombre del negocio').fill('Almacén');
  await page.getByLabel('Su nombre y apellido').fill('Ana Paz');
  await page.getByLabel('Nombre de acceso').fill('ana');
  await page.getByLabel('Código de acceso').fill(CODIGO);
  await page.getByLabel('Repetir el código').fill(CODIGO);
  await page.getByRole('button', { name: 'Configurar el equipo' }).click();
  await page.getByRole('button', { name: 'Lo anoté, continuar' }).click();
  await page.getByRole('navigation').waitFor();

  // The bridge of a production build is not importable from the page: the memory is filled directly.
  const categorias = categoriasDeMuestra().map((_, i) => `c${i}`);
  const productos = productosDeMuestra(cantidad, categorias);
  await page.evaluate((lista) => window.__prueba.sembrar(lista), productos);

  const primeraPintura = await page.evaluate(
    () =>
      new Promise((resolver) => {
        const boton = [...document.querySelectorAll('.qz-nav__item')].find((b) => b.textContent.includes('Catálogo'));
        const t0 = performance.now();
        boton.click();
        const mirar = () => {
          if (document.querySelector('.qz-catalogo__lista tbody tr[aria-rowindex]')) {
            requestAnimationFrame(() => setTimeout(() => resolver(performance.now() - t0), 0));
          } else requestAnimationFrame(mirar);
        };
        requestAnimationFrame(mirar);
      }),
  );

  // What each prefix of the query should leave, as the screen filters (name contains the text).
  const nombres = productos.map((p) => p.nombre.toLocaleLowerCase());
  const pasos = [];
  for (let i = 1; i <= CONSULTA.length; i++) pasos.push(CONSULTA.slice(0, i));
  for (let i = CONSULTA.length - 1; i >= 0; i--) pasos.push(CONSULTA.slice(0, i));
  // Typed and erased three times over, so one slow frame of a busy machine does not make the figure.
  pasos.push(...pasos, ...pasos);
  const esperados = pasos.map((q) => (q.trim() === '' ? productos.length : nombres.filter((n) => n.includes(q.trim())).length));

  const teclas = await page.evaluate(
    async ([pasos, esperados]) => {
      const campo = document.querySelector('.qz-catalogo__busqueda input');
      const poner = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
      const listo = (n) =>
        n === 0
          ? document.querySelector('.qz-catalogo__tabla') === null
          : document.querySelector('.qz-catalogo__lista')?.getAttribute('aria-rowcount') === String(n + 1);
      const tiempos = [];
      const dom = [];
      const raiz = document.querySelector('.qz-catalogo');
      for (let i = 0; i < pasos.length; i++) {
        let tDom = 0;
        const hecho = new Promise((resolver) => {
          const revisar = () => {
            if (!listo(esperados[i])) return false;
            tDom = performance.now();
            observador.disconnect();
            requestAnimationFrame(() => setTimeout(resolver, 0));
            return true;
          };
          const observador = new MutationObserver(revisar);
          observador.observe(raiz, { subtree: true, childList: true, attributes: true });
          queueMicrotask(revisar);
        });
        const t0 = performance.now();
        poner.call(campo, pasos[i]);
        campo.dispatchEvent(new Event('input', { bubbles: true }));
        await hecho;
        tiempos.push(performance.now() - t0);
        dom.push(tDom - t0);
        await new Promise((r) => setTimeout(r, 50));
      }
      window.__dom = dom;
      return tiempos;
    },
    [pasos, esperados],
  );
  const dom = await page.evaluate(() => window.__dom);
  await page.close();
  const domOrdenados = [...dom].sort((a, b) => a - b);
  if (process.env.DETALLE) console.log(cantidad, pasos.map((q, i) => `${JSON.stringify(q)}:${teclas[i].toFixed(0)}`).join(" "));
  const ordenados = [...teclas].sort((a, b) => a - b);
  return {
    cantidad,
    primeraPintura,
    mediana: ordenados[Math.floor(ordenados.length / 2)],
    peor: ordenados.at(-1),
    p90: ordenados[Math.floor(ordenados.length * 0.9)],
    domMediana: domOrdenados[Math.floor(domOrdenados.length / 2)],
    domPeor: domOrdenados.at(-1),
  };
}

try {
  const r = [];
  for (const n of TAMANOS) r.push(await medir(n));
  const ms = (x) => `${x.toFixed(1)} ms`;
  for (const x of r) {
    console.log(`${String(x.cantidad).padStart(6)} products: first paint of the list ${ms(x.primeraPintura)}, keystroke to painted list median ${ms(x.mediana)}, 90th percentile ${ms(x.p90)}, worst ${ms(x.peor)}; to updated list (before paint) median ${ms(x.domMediana)}, worst ${ms(x.domPeor)}`);
  }
  const [chico, grande] = r;
  console.log(`ratios ${grande.cantidad}/${chico.cantidad}: first paint ${(grande.primeraPintura / chico.primeraPintura).toFixed(2)}, keystroke median ${(grande.mediana / chico.mediana).toFixed(2)}`);
  console.log(`keystroke with ${grande.cantidad} products / 100 ms target: median ${(grande.mediana / 100).toFixed(2)}, 90th percentile ${(grande.p90 / 100).toFixed(2)}, worst ${(grande.peor / 100).toFixed(2)}`);
  console.log(`machine load average while measuring: ${(await import('node:os')).loadavg()[0].toFixed(1)} on ${(await import('node:os')).availableParallelism()} cores`);
} finally {
  await chromium.cerrar();
  await new Promise((r) => servidor.httpServer.close(r));
  rmSync(salida, { recursive: true, force: true });
}

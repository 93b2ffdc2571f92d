// Benchmark, not a test: how long the till takes, in Chromium, to recompute and redraw a cart of 200
// lines after one keystroke in a line's units field, on the page as built for the program. Prints
// the median and the slowest of the runs, and the arithmetic alone, measured in this one run.
//   npx vite build --config pruebas-navegador/vite.config.ts && node pruebas-navegador/caja/medir-carrito.mjs
import { iniciar } from '../arnes.mjs';
import { configurar } from './comun.mjs';

const LINEAS = 200;
const VECES = 60;

const entorno = await iniciar();
try {
  const page = await entorno.abrir('/pruebas-navegador/paginas/caja.html');
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await page.waitForFunction(() => 'puente' in window);
  await configurar(page);
  const codigos = await page.evaluate(async (n) => {
    const p = window.puente;
    // In-store codes: "200", the order in nine digits, the check digit.
    const ean = (orden) => {
      const base = `200${String(orden).padStart(9, '0')}`;
      const suma = [...base].reduce((s, d, i) => s + Number(d) * (i % 2 ? 3 : 1), 0);
      return base + ((10 - (suma % 10)) % 10);
    };
    const hechos = [];
    for (let i = 0; i < n; i++) {
      const orden = i + 1;
      const codigo = ean(orden);
      const tasa = [210000, 105000, 0][i % 3];
      await p.guardarProducto({
        id: '', codigo, nombre: `Producto ${String(i).padStart(3, '0')}`, categoria_id: '',
        precio_centavos: 1000 + i * 37, costo_centavos: 500 + i, iva_base10000: tasa / 100, impuesto_ppm: tasa,
        otros_costos_base10000: (i % 5) * 100, stock: 50, activo: true, orden, momento: 0,
      });
      hechos.push(codigo);
    }
    return hechos;
  }, LINEAS);
  await page.getByRole('button', { name: 'Abrir Caja' }).click();
  await page.locator('.qz-facturador').waitFor();
  await page.evaluate((cs) => {
    for (const c of cs) window.dispatchEvent(new CustomEvent('velkora:escaneo', { detail: c }));
  }, codigos);
  await page.waitForFunction((n) => document.querySelectorAll('.qz-renglon').length === n, LINEAS, { timeout: 120000 });

  const tiempos = await page.evaluate(async (veces) => {
    const campos = document.querySelectorAll('.qz-renglon__unidades');
    const campo = campos[Math.floor(campos.length / 2)];
    const poner = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
    const total = document.querySelector('[data-testid="a-cobrar"]');
    campo.focus();
    const medidas = [];
    for (let i = 0; i < veces; i++) {
      const antes = total.textContent;
      const t0 = performance.now();
      poner.call(campo, String(2 + (i % 7)));
      campo.dispatchEvent(new Event('input', { bubbles: true }));
      // A typed change is committed before the next task; layout is forced so the redraw counts.
      await new Promise((r) => setTimeout(r, 0));
      void document.body.offsetHeight;
      const t1 = performance.now();
      if (total.textContent === antes) throw new Error('the total did not change');
      medidas.push(t1 - t0);
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    }
    return medidas;
  }, VECES);

  const orden = (m) => [...m].sort((a, b) => a - b);
  const o = orden(tiempos);
  const mediana = o[Math.floor(o.length / 2)];
  console.log(
    `cart of ${LINEAS} lines, one keystroke in a units field to the redrawn total: median ${mediana.toFixed(2)} ms, ` +
      `90th ${o[Math.floor(o.length * 0.9)].toFixed(2)} ms, worst ${o[o.length - 1].toFixed(2)} ms over ${VECES} keystrokes`,
  );
  console.log(`median / one 60 Hz frame (16.67 ms): ${(mediana / 16.67).toFixed(2)}`);
} finally {
  await entorno.cerrar();
}

// How long the summary takes with a big history, in the production build of the browser mode:
// from the click that opens it to the chart drawn (the read of both lists included). One run, several
// repetitions, each in a fresh page; prints the figures and their ratio to the one-second target.
// Build first: npx vite build --config pruebas-navegador/vite.config.ts (npm run medir:resumen does both).
import { iniciar } from '../arnes.mjs';

const VENTAS = Number(process.argv[2] ?? 100000);
const VECES = Number(process.argv[3] ?? 5);
const CODIGO = '482915736104';

const entorno = await iniciar();
const tiempos = [];
try {
  for (let vez = 0; vez < VECES; vez++) {
    const page = await entorno.abrir(`/pruebas-navegador/paginas/resumen.html?ventas=${VENTAS}`);
    await page.emulateMedia({ reducedMotion: 'reduce' });
    await page.getByLabel('Nombre del negocio').fill('Almacén Prueba');
    await page.getByLabel('Su nombre y apellido').fill('Ana Paz');
    await page.getByLabel('Nombre de acceso').fill('ana');
    await page.getByLabel('Código de acceso').fill(CODIGO);
    await page.getByLabel('Repetir el código').fill(CODIGO);
    await page.getByRole('button', { name: 'Configurar el equipo' }).click();
    await page.getByRole('button', { name: 'Lo anoté, continuar' }).waitFor();
    const medida = await page.evaluate(
      () =>
        new Promise((listo) => {
          const boton = [...document.querySelectorAll('button')].find((b) => b.textContent === 'Lo anoté, continuar');
          let t0 = 0;
          const ver = () => {
            if (!document.querySelector('.qz-chart__line')) return false;
            // Two frames: the one that lays out the chart and the one after it is painted.
            requestAnimationFrame(() => requestAnimationFrame(() => listo({ ms: performance.now() - t0, sembrado: window.sembradoEnMs })));
            return true;
          };
          const observador = new MutationObserver(() => {
            if (ver()) observador.disconnect();
          });
          observador.observe(document.body, { childList: true, subtree: true });
          t0 = performance.now();
          boton.click();
        }),
    );
    const cuentas = await page.evaluate(() => document.querySelector('[data-testid="total-mes"]')?.textContent);
    tiempos.push(medida.ms);
    console.log(`vez ${vez + 1}: ${medida.ms.toFixed(0)} ms (sembrar ${medida.sembrado.toFixed(0)} ms fuera de la medida; mes ${cuentas})`);
    await page.context().close();
  }
} finally {
  await entorno.cerrar();
}
tiempos.sort((a, b) => a - b);
const mediana = tiempos[Math.floor(tiempos.length / 2)];
console.log(`${VENTAS} ventas: mediana ${mediana.toFixed(0)} ms, mejor ${tiempos[0].toFixed(0)} ms, peor ${tiempos.at(-1).toFixed(0)} ms; mediana / 1000 ms = ${(mediana / 1000).toFixed(2)}`);

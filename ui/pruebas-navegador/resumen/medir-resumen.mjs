// How long the summary takes with a big history, in the production build of the browser mode:
// from the click that opens it to the chart drawn (the read of both lists included), and to every
// figure shown (the ones that wait for the sales too). One run, several repetitions, each in a fresh
// page; prints the figures and their ratio to the one-second target.
// Build first: npx vite build --config pruebas-navegador/vite.config.ts (npm run medir:resumen does both).
import { iniciar } from '../arnes.mjs';
import { medirApertura } from './medicion.mjs';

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
    const apertura = await page.evaluate(medirApertura, 'Lo anoté, continuar');
    const medida = { ms: apertura.grafico, todo: apertura.todo, sembrado: await page.evaluate(() => window.sembradoEnMs) };
    // The same steps on their own, in the same page: the read as the screen makes it (the movements,
    // then the sales), the figures, and what decoding the two lists as JSON text costs (the window's
    // channel hands them over as JSON; the browser mode copies them instead).
    const partes = await page.evaluate(async () => {
      const t0 = performance.now();
      const movimientos = await window.memoria.listarMovimientos();
      const ventas = await window.memoria.listarVentas();
      const t1 = performance.now();
      window.cifrasDelResumen(movimientos, ventas, Date.now());
      const t2 = performance.now();
      const texto = [JSON.stringify(movimientos), JSON.stringify(ventas)];
      const t3 = performance.now();
      texto.forEach((t) => JSON.parse(t));
      const t4 = performance.now();
      return { lectura: t1 - t0, cifras: t2 - t1, json: t4 - t3, mb: (texto[0].length + texto[1].length) / 1e6 };
    });
    tiempos.push({ ...partes, total: medida.ms, todo: medida.todo });
    console.log(
      `vez ${vez + 1}: abrir → gráfico ${medida.ms.toFixed(0)} ms, → todas las cifras ${medida.todo.toFixed(0)} ms; lectura en memoria ${partes.lectura.toFixed(0)} ms, ` +
        `cifras ${partes.cifras.toFixed(0)} ms, resto (dibujo) ${(medida.todo - partes.lectura - partes.cifras).toFixed(0)} ms; ` +
        `decodificar ${partes.mb.toFixed(0)} MB de JSON ${partes.json.toFixed(0)} ms (sembrar ${medida.sembrado.toFixed(0)} ms, fuera de la medida)`,
    );
    await page.context().close();
  }
} finally {
  await entorno.cerrar();
}
const mediana = (clave) => tiempos.map((t) => t[clave]).sort((a, b) => a - b)[Math.floor(tiempos.length / 2)];
const total = mediana('total');
console.log(
  `${VENTAS} ventas, medianas de ${VECES}: abrir → gráfico ${total.toFixed(0)} ms (${(total / 1000).toFixed(2)} × el objetivo de 1 s), ` +
    `→ todas las cifras ${mediana('todo').toFixed(0)} ms; ` +
    `lectura ${(mediana('lectura') / total).toFixed(2)}, cifras ${(mediana('cifras') / total).toFixed(2)} del total; ` +
    `decodificar el JSON de la ventana ${(mediana('json') / 1000).toFixed(2)} × 1 s`,
);

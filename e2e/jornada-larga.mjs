// The day at the counter (jornada.mjs) for as long as asked, outside the suite:
//   node jornada-larga.mjs [minutes, 30 by default]
// Prints a line per round and a summary; ends with status 1 when the page's web process died (each
// death is counted, and the day goes on) or the program ended.
import { abrirVentana } from './ventana.mjs';
import { pidDeLaPagina, pidDelPrograma } from './tienda.mjs';
import { jornada } from './jornada.mjs';

const minutos = Number(process.argv[2] ?? 30);
if (!(minutos > 0)) {
  console.error('uso: node jornada-larga.mjs [minutos]');
  process.exit(2);
}

const inicio = Date.now();
const transcurrido = () => `${((Date.now() - inicio) / 60_000).toFixed(1)} min`;
// Apart, so that a page that dies is counted and the day goes on.
const v = await abrirVentana({ aparte: true });
let estado = 0;
try {
  const informe = await jornada(v, {
    duracionMs: minutos * 60_000,
    alVuelta: (i) => console.log(`[${transcurrido()}] round ${i.vueltas}: ${i.ventas} sales, ${i.caidas} page crashes`),
  });
  const mismos = pidDelPrograma(v) === informe.programa && pidDeLaPagina(informe.programa) === informe.pagina && informe.caidas === 0;
  console.log(
    JSON.stringify({ minutos: Number(((Date.now() - inicio) / 60_000).toFixed(1)), vueltas: informe.vueltas, ventas: informe.ventas, caidas: informe.caidas, mismos_procesos: mismos }),
  );
  if (informe.caidas > 0 || !mismos) estado = 1;
} catch (e) {
  console.error(`[${transcurrido()}] ${e.stack ?? e}`);
  await v.captura('jornada-larga').catch(() => {});
  estado = 1;
} finally {
  await v.cerrar();
}
process.exit(estado);

// The configuration tests: the real page in browser mode, with the memory extended by
// memoria-ampliada.ts so that practice mode, alerts, backups, closings and the central server answer.
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { navegador, servir } from '../marco/arnes.mjs';
import { memoriaAmpliada } from '../catalogo/arnes.mjs';

export { entrar, puente, aviso, ir } from '../catalogo/arnes.mjs';

const aqui = path.dirname(fileURLToPath(import.meta.url));
const AMPLIADA = path.join(aqui, 'memoria-ampliada.ts');
const esPuente = (id) => id?.replaceAll('\\', '/').split('?')[0].endsWith('/src/puente/index.ts');

function memoriaDeConfiguracion() {
  return {
    ...memoriaAmpliada(),
    name: 'memoria-configuracion',
    resolveId(fuente, importador) {
      if (fuente === './memoria' && esPuente(importador)) return AMPLIADA;
      return null;
    },
  };
}

export async function iniciar() {
  const [servidor, chromium] = await Promise.all([
    servir({ conPantallas: false, plugins: [memoriaDeConfiguracion()] }),
    navegador(),
  ]);
  return {
    servidor,
    chromium,
    async cerrar() {
      await chromium.cerrar();
      await servidor.cerrar();
    },
  };
}

export const llamadas = (page, nombre) =>
  page.evaluate((n) => window.__prueba.llamadas.filter(([f]) => f === n).map(([, a]) => a), nombre);

/** Sets fields of the test memory before the screen reads them. */
export const preparar = (page, valores) => page.evaluate((v) => Object.assign(window.__prueba, v), valores);

export async function abrirConfiguracion(page, seccion) {
  await page.getByRole('navigation').getByRole('button', { name: 'Configuración' }).click();
  await page.getByRole('heading', { name: 'Cómo trabaja este equipo.' }).waitFor();
  if (seccion) await page.getByRole('button', { name: seccion, exact: true }).click();
}

// Screenshots of the summary, movements, reconciliation and connections screens with a month of
// sales, in both languages (written to pruebas-navegador/artefactos). One file per window size, so
// each stays within the runner's time limit per file.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { captura, conciliacionDesdeLaCaja, entrar, ir } from './ayuda.mjs';

export function capturas(ancho, alto) {
  const PANTALLAS = {
    es: ['Resumen', 'Movimientos', 'Conciliación', 'Conexiones'],
    en: ['Overview', 'Movements', 'Reconciliation', 'Connections'],
  };
  describe(`screenshots at ${ancho}x${alto}`, () => {
    for (const idioma of ['es', 'en']) {
      it(`each screen with a month of sales at ${ancho}x${alto}, ${idioma}`, async () => {
        const tam = `${ancho}x${alto}`;
        const page = await entrar({ ancho, alto, idioma, rol: 'central', mes: true, otraCaja: true, vinculos: true });
        const [resumen, movimientos, conciliacion, conexiones] = PANTALLAS[idioma];
        await page.locator('.qz-chart__line').waitFor();
        await captura(page, `resumen-${idioma}-${tam}-resumen`);
        await page.getByRole('button', { name: new RegExp(`: ${idioma === 'es' ? 'Evolución diaria' : 'Daily trend'}$`) }).click();
        await page.locator('.qz-chart-day').first().waitFor();
        await captura(page, `resumen-${idioma}-${tam}-resumen-grafico`);
        await page.keyboard.press('Escape');
        await ir(page, movimientos);
        await page.getByRole('table').waitFor();
        await captura(page, `resumen-${idioma}-${tam}-movimientos`);
        await ir(page, conciliacion);
        await page.getByRole('table').waitFor();
        await captura(page, `resumen-${idioma}-${tam}-conciliacion`);
        await ir(page, conexiones);
        await page.getByTestId('identificador-pendiente').first().waitFor();
        await captura(page, `resumen-${idioma}-${tam}-conexiones`);
        await ir(page, resumen);
        assert.deepEqual(page.errores, []);
        await page.close();

        const caja = await entrar({ ancho, alto, idioma, rol: 'terminal', mes: true, pendientes: 3 });
        await conciliacionDesdeLaCaja(caja);
        await caja.locator('.qz-metric--warning').waitFor();
        await captura(caja, `resumen-${idioma}-${tam}-conciliacion-caja`);
        await caja.close();

        const vacia = await entrar({ ancho, alto, idioma });
        await vacia.locator('.qz-empty').waitFor();
        await captura(vacia, `resumen-${idioma}-${tam}-resumen-vacio`);
        await vacia.close();
      });
    }
  });
}

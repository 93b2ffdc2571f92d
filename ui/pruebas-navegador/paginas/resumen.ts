// The whole program in the browser mode with a history already in memory: `?ventas=N` seeds N sales,
// one movement each, spread over the last 30 days, before the page starts.
import * as memoria from '../../src/puente/memoria';
import { cifrasDelResumen } from '../../src/pantallas/Resumen/cifras';
import { mesDeVentas } from '../resumen/semilla';

const pedidas = Number(new URLSearchParams(location.search).get('ventas') ?? '0');
const inicio = performance.now();
if (pedidas > 0) {
  const { movimientos, ventas } = mesDeVentas(Date.now(), { porDia: Math.ceil(pedidas / 30) });
  // The oldest ones over the count go.
  memoria.sembrar({ movimientos: movimientos.slice(movimientos.length - pedidas), ventas: ventas.slice(0, pedidas) });
}
// For the measurement: the read and the figures on their own, outside the screen.
Object.assign(window, { sembradoEnMs: performance.now() - inicio, memoria, cifrasDelResumen });
await import('../../src/main');

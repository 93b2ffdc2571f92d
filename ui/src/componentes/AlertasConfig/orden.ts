import type { AlertaConfig } from '../../puente';
import type { StatusTone } from '../velkora-ui-kit';

export const TONO: Record<AlertaConfig['nivel'], StatusTone> = { falta: 'bad', aviso: 'warn', bien: 'ok' };

const PESO: Record<string, number> = { falta: 0, aviso: 1, bien: 2 };

/** What blocks work first, then what deserves a look, then what was found fine; each group in the backend's order. */
export function ordenarAlertas(alertas: readonly AlertaConfig[]): AlertaConfig[] {
  return alertas
    .map((a, i) => ({ a, i }))
    .sort((x, y) => (PESO[x.a.nivel] ?? 3) - (PESO[y.a.nivel] ?? 3) || x.i - y.i)
    .map(({ a }) => a);
}

export type Resumen =
  | { tono: 'warn'; clave: 'alerta.sinComprobar'; n: 0 }
  | { tono: 'bad'; clave: 'alerta.hayFaltantes' | 'alerta.hayFaltante'; n: number }
  | { tono: 'warn'; clave: 'alerta.hayAvisos' | 'alerta.hayAviso'; n: number }
  | { tono: 'ok'; clave: 'alerta.todoListo'; n: 0 };

/** The summary line: nothing checked is never read as ready; one of a kind reads in the singular. */
export function resumirAlertas(alertas: readonly AlertaConfig[]): Resumen {
  if (alertas.length === 0) return { tono: 'warn', clave: 'alerta.sinComprobar', n: 0 };
  const faltan = alertas.filter((a) => a.nivel === 'falta').length;
  if (faltan > 0) return { tono: 'bad', clave: faltan === 1 ? 'alerta.hayFaltante' : 'alerta.hayFaltantes', n: faltan };
  const avisos = alertas.filter((a) => a.nivel === 'aviso').length;
  if (avisos > 0) return { tono: 'warn', clave: avisos === 1 ? 'alerta.hayAviso' : 'alerta.hayAvisos', n: avisos };
  return { tono: 'ok', clave: 'alerta.todoListo', n: 0 };
}

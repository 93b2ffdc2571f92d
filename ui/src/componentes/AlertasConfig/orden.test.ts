import { describe, expect, it } from 'vitest';
import type { AlertaConfig } from '../../puente';
import { ordenarAlertas, resumirAlertas } from './orden';

const a = (clave: string, nivel: AlertaConfig['nivel']): AlertaConfig => ({ clave, nivel, detalle: '' });

describe('configuration alerts', () => {
  it('puts what blocks a sale first and keeps the backend order inside each level', () => {
    const lista = [
      a('neto.sin_tasas', 'aviso'),
      a('driver.responde', 'bien'),
      a('lector.sin_elegir', 'falta'),
      a('negocio.sin_nombre', 'aviso'),
      a('central.sin_vincular', 'falta'),
    ];
    expect(ordenarAlertas(lista).map((x) => x.clave)).toEqual([
      'lector.sin_elegir',
      'central.sin_vincular',
      'neto.sin_tasas',
      'negocio.sin_nombre',
      'driver.responde',
    ]);
  });

  it.each([
    [[], 'warn', 'alerta.sinComprobar', 0],
    [[a('x', 'aviso'), a('y', 'bien'), a('z', 'falta')], 'bad', 'alerta.hayFaltante', 1],
    [[a('x', 'falta'), a('y', 'falta'), a('z', 'aviso')], 'bad', 'alerta.hayFaltantes', 2],
    [[a('x', 'aviso'), a('z', 'bien')], 'warn', 'alerta.hayAviso', 1],
    [[a('x', 'aviso'), a('y', 'aviso'), a('z', 'bien')], 'warn', 'alerta.hayAvisos', 2],
    [[a('x', 'bien'), a('y', 'bien')], 'ok', 'alerta.todoListo', 0],
  ] as const)('summarises %j', (lista, tono, clave, n) => {
    expect(resumirAlertas(lista)).toEqual({ tono, clave, n });
  });
});

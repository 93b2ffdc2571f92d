import { describe, expect, it } from 'vitest';
import { calcularDescuento, type ReglaDeDescuento } from './index';

const regla = (cambios: Partial<ReglaDeDescuento>): ReglaDeDescuento => ({
  tipo: 'porcentaje',
  valor: 100000,
  minimo_centavos: 0,
  activo: true,
  ...cambios,
});

describe('calcularDescuento', () => {
  it.each([
    ['10 % of 1005 rounds 100.5 to the even 100', {}, 1005n, 100n],
    ['10 % of 1015 rounds 101.5 to the even 102', {}, 1015n, 102n],
    ['a fixed 5000 on 3000 is capped at the total', { tipo: 'importe' as const, valor: 5000 }, 3000n, 3000n],
    ['a fixed 500 on 3000', { tipo: 'importe' as const, valor: 500 }, 3000n, 500n],
    ['150 % is capped at the total', { valor: 1500000 }, 2000n, 2000n],
    ['an inactive discount', { activo: false }, 1005n, 0n],
    ['a total of zero', {}, 0n, 0n],
    ['a negative total', { tipo: 'importe' as const, valor: 500 }, -3000n, 0n],
    ['a total below the minimum', { minimo_centavos: 5000 }, 4999n, 0n],
    ['a total at the minimum', { minimo_centavos: 5000 }, 5000n, 500n],
  ])('%s', (_caso, cambios, total, esperado) => {
    expect(calcularDescuento(regla(cambios), total)).toBe(esperado);
  });
});

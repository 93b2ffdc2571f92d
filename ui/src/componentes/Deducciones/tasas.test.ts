import { describe, expect, it } from 'vitest';
import { EDICION_NUEVA, aDeduccion, aPpm, aTexto } from './tasas';

describe('deduction rates', () => {
  it.each([
    ['2,5', 25000],
    ['2.5', 25000],
    ['100', 1000000],
    ['', 0],
    ['  ', 0],
    ['0.875', 8750],
    ['100.0001', null],
    ['1000', null],
    ['.5', null],
    ['-1', null],
    ['2 %', null],
  ])('%j is %j ppm', (texto, ppm) => expect(aPpm(texto)).toBe(ppm));

  it.each([
    [25000, '2.5'],
    [8750, '0.875'],
    [1000000, '100'],
    [0, '0'],
  ])('%d ppm lists as %j', (ppm, texto) => expect(aTexto(ppm)).toBe(texto));

  it('sends instalments for credit only and the backend fills the rest', () => {
    const credito = aDeduccion({ ...EDICION_NUEVA, medio: 'Crédito', cuotas: '6', comision: '2,5', dias: '' });
    expect(credito).toMatchObject({ id: '', medio: 'Crédito', cuotas: 6, comision_ppm: 25000, dias_acreditacion: 0, activa: true, cargada_por: '', momento: 0 });
    expect(aDeduccion({ ...EDICION_NUEVA, medio: 'Débito', cuotas: '6' })?.cuotas).toBe(0);
    expect(aDeduccion({ ...EDICION_NUEVA, retenciones: '150' })).toBeNull();
  });
});

import { describe, expect, it } from 'vitest';
import tabla from '../casos.json';
import {
  aplicarTasa,
  aplicarTasaPpm,
  calcularNeto,
  dividirRedondeoBancario,
  quitarTasaPpm,
  repartir,
  repartirPorPesos,
} from './index';

type Caso = { funcion: string; nota?: string; entrada: Record<string, unknown>; esperado: unknown };

const e = (v: unknown): bigint => {
  if (typeof v !== 'string' || !/^-?\d+$/.test(v)) throw new Error(`entero mal escrito: ${String(v)}`);
  return BigInt(v);
};
const lista = (v: unknown): bigint[] => (v as unknown[]).map(e);
const texto = (xs: bigint[]): string[] => xs.map(String);

// Each runner returns the result written as the table writes it (decimal strings).
const ejecutores: Record<string, (x: Record<string, unknown>) => unknown> = {
  dividirRedondeoBancario: (x) => String(dividirRedondeoBancario(e(x.numerador), e(x.denominador))),
  aplicarTasa: (x) => String(aplicarTasa(e(x.monto), e(x.tasa))),
  aplicarTasaPpm: (x) => String(aplicarTasaPpm(e(x.monto), e(x.tasa))),
  quitarTasaPpm: (x) => String(quitarTasaPpm(e(x.monto), e(x.tasa))),
  repartirPorPesos: (x) => texto(repartirPorPesos(e(x.monto), lista(x.pesos))),
  repartir: (x) => texto(repartir(e(x.monto), e(x.partes))),
  deduccion: (x) => {
    const monto = e(x.monto);
    const comision = aplicarTasaPpm(monto, e(x.comisionPpm));
    const impuestoComision = aplicarTasaPpm(comision, e(x.impuestoComisionPpm));
    const retenciones = aplicarTasaPpm(monto, e(x.retencionPpm));
    const neto = calcularNeto({ bruto: monto, comision, impuestos: impuestoComision, retenciones });
    return {
      comision: String(comision),
      impuestoComision: String(impuestoComision),
      retenciones: String(retenciones),
      neto: String(neto),
    };
  },
};

const casos = (tabla as { casos: Caso[] }).casos;
// Rate-group splits are checked through calcularVenta in the product package's tests.
const VENTA = new Set(['grupoDeImpuesto']);

describe('shared money and tax table', () => {
  it('names only functions this side knows', () => {
    const desconocidas = casos
      .map((c) => c.funcion)
      .filter((f) => !(f in ejecutores) && !VENTA.has(f));
    expect(desconocidas).toEqual([]);
  });

  const propios = casos.map((c, i) => [i, c.funcion, c] as const).filter(([, f]) => !VENTA.has(f));
  it.each(propios)('case %i: %s', (_i, funcion, caso) => {
    expect(ejecutores[funcion]!(caso.entrada)).toEqual(caso.esperado);
  });
});

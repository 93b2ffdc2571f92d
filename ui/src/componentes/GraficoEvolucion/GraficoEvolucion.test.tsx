import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { ProveedorIdioma } from '../../i18n';
import type { PuntoEvolucion } from '../../pantallas/Resumen/cifras';
import { GraficoEvolucion } from '.';
import { coordenadas, indiceBajoPuntero, relleno, resumirGrafico, trazo } from './geometria';

afterEach(cleanup);


function puntos(brutos: number[], extra: (i: number) => Partial<PuntoEvolucion> = () => ({})): PuntoEvolucion[] {
  return brutos.map((b, i) => ({
    fecha: new Date(2026, 2, 1 + i).getTime(),
    bruto: BigInt(b),
    efectivo: BigInt(b),
    electronico: 0n,
    impuesto: 0n,
    ganancia: 0n,
    operaciones: b > 0 ? 1 : 0,
    ventasDetalladas: b > 0 ? 1 : 0,
    ...extra(i),
  }));
}

const treinta = (f: (i: number) => number) => Array.from({ length: 30 }, (_, i) => f(i));

describe('drawing', () => {
  it.each([
    { nombre: 'one movement today of 1000 cents', brutos: treinta((i) => (i === 29 ? 1000 : 0)), ys: treinta((i) => (i === 29 ? 24 : 196)) },
    { nombre: 'the same total every day', brutos: treinta(() => 5000), ys: treinta(() => 110) },
    { nombre: 'the range in integer proportions', brutos: [0, 1, 3], ys: [196, 196 - (3333 * 172) / 10000, 24] },
  ])('$nombre', ({ brutos, ys }) => {
    expect(coordenadas(puntos(brutos)).map((c) => c.y)).toEqual(ys);
  });

  it('spreads the points over the usable width, and centres a lone one', () => {
    expect(coordenadas(puntos([1, 2, 3])).map((c) => c.x)).toEqual([18, 360, 702]);
    expect(coordenadas(puntos([7]))).toEqual([{ x: 360, y: 110 }]);
  });

  it('writes the line with one decimal and closes the fill down to the bottom edge', () => {
    const c = coordenadas(puntos([0, 1, 3]));
    expect(trazo(c)).toBe('M18.0 196.0 L360.0 138.7 L702.0 24.0');
    expect(relleno(c)).toBe('M18.0 196.0 L360.0 138.7 L702.0 24.0 L702 220 L18 220 Z');
  });

  it('scales amounts far beyond a floating-point number’s exact range without losing the order', () => {
    const grande = 2n ** 80n;
    const p = puntos([0, 0, 0]);
    p[0]!.bruto = grande;
    p[1]!.bruto = grande + 1n;
    p[2]!.bruto = grande + 2n;
    expect(coordenadas(p).map((c) => c.y)).toEqual([196, 110, 24]);
  });
});

describe('the period summary', () => {
  it('takes the earliest of two equal top days and rounds the average ticket half to even', () => {
    const p = puntos([0, 300, 300, 0], (i) => ({ operaciones: i === 1 ? 2 : i === 2 ? 2 : 0 }));
    const r = resumirGrafico(p);
    expect(r.mejorDia?.fecha).toBe(p[1]!.fecha);
    expect(r.total).toBe(600n);
    expect(r.operaciones).toBe(4);
    expect(r.ticketPromedio).toBe(150n);
    expect(resumirGrafico(puntos([5, 0], (i) => ({ operaciones: i === 0 ? 2 : 0 }))).ticketPromedio).toBe(2n); // 2.5 → 2
    expect(resumirGrafico(puntos([7, 0], (i) => ({ operaciones: i === 0 ? 2 : 0 }))).ticketPromedio).toBe(4n); // 3.5 → 4
    expect(resumirGrafico(puntos([0, 0]))).toMatchObject({ mejorDia: null, ticketPromedio: 0n });
  });

  it.each([
    [0.5, 30, 15],
    [-2, 30, 0],
    [7, 30, 29],
    [0.99, 1, 0],
    [Number.NaN, 30, 0],
  ])('the pointer at %s of the width over %s points picks point %s', (p, n, i) => {
    expect(indiceBajoPuntero(p, n)).toBe(i);
  });
});

function dibujar(p: PuntoEvolucion[], detallado = false) {
  render(
    <ProveedorIdioma leerEquipo={() => Promise.reject(new Error('sin sesión'))} actualizarEquipo={async () => ({})}>
      <GraficoEvolucion puntos={p} detallado={detallado} />
    </ProveedorIdioma>,
  );
  return screen.getByRole('group', { name: /Evolución diaria/ });
}

const anuncio = (area: HTMLElement) => area.parentElement!.querySelector('[aria-live="polite"]')!.textContent;

describe('moving through the days', () => {
  it('focus takes the last day; the arrows, Home and End move and stop at the ends; blur clears', () => {
    const area = dibujar(puntos([100, 200, 300], (i) => ({ operaciones: i + 1 })));
    fireEvent.focus(area);
    expect(anuncio(area)).toBe('03 de mar de 2026, 00:00. $ 3,00. 3 operaciones.');
    fireEvent.keyDown(area, { key: 'ArrowRight' });
    expect(anuncio(area)).toMatch(/^03 de mar/);
    fireEvent.keyDown(area, { key: 'ArrowLeft' });
    expect(anuncio(area)).toBe('02 de mar de 2026, 00:00. $ 2,00. 2 operaciones.');
    fireEvent.keyDown(area, { key: 'Home' });
    fireEvent.keyDown(area, { key: 'ArrowLeft' });
    expect(anuncio(area)).toMatch(/^01 de mar/);
    fireEvent.keyDown(area, { key: 'End' });
    expect(anuncio(area)).toMatch(/^03 de mar/);
    fireEvent.blur(area);
    expect(anuncio(area)).toBe('');
  });

  it('the tooltip gives the day’s average per operation', () => {
    const area = dibujar(puntos([0, 1001], (i) => ({ operaciones: i === 1 ? 2 : 0 })));
    fireEvent.focus(area);
    // 10.01 / 2 = 5.005, to even: 5.00
    expect(area.textContent).toContain('2 operaciones · promedio $ 5,00');
  });
});

describe('the detailed chart', () => {
  it('lists days with operations newest first, shows a loss as negative and the days without product detail', () => {
    const p = puntos([1000, 0, 2000], (i) => ({
      operaciones: i === 1 ? 0 : 2,
      ventasDetalladas: i === 2 ? 1 : 2,
      ganancia: i === 0 ? -1250n : 300n,
      impuesto: 174n,
    }));
    dibujar(p, true);
    const dias = document.querySelectorAll('.qz-chart-day');
    expect([...dias].map((d) => d.textContent!.slice(0, 9))).toEqual(['03 de mar', '01 de mar']);
    expect(within(dias[0] as HTMLElement).getByText('1 de 2 operaciones tienen desglose de productos')).toBeTruthy();
    expect(within(dias[1] as HTMLElement).queryByText(/desglose/)).toBeNull();
    const perdida = within(dias[1] as HTMLElement).getByText('-$ 12,50');
    expect(perdida.className).toContain('qz-monto--negativo');
    expect(screen.getByText('Mayor día').nextElementSibling!.textContent).toBe('03 de mar de 2026, 00:00');
  });

  it('with no operations the top day reads never', () => {
    dibujar(puntos([0, 0]), true);
    expect(screen.getByText('Mayor día').nextElementSibling!.textContent).toBe('nunca');
  });
});

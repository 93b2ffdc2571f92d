// Read by Date on every call: the whole file runs in a zone with clock changes.
declare const process: { env: Record<string, string | undefined> };
process.env.TZ = 'America/New_York';

import { describe, expect, it } from 'vitest';
import type { MovimientoGuardado, Venta } from '../../puente';
import { cifrasDelResumen, indexarVentas, puntosDeEvolucion, ventaDe } from './cifras';

const HORA = 3_600_000;

function mov(id: string, ocurrido_en: number, monto: number, extra: Partial<MovimientoGuardado> = {}): MovimientoGuardado {
  return {
    id,
    monto_centavos: monto,
    medio: 'Efectivo',
    origen: 'caja',
    ocurrido_en,
    registrado_en: ocurrido_en,
    terminal_id: '',
    terminal_nombre: '',
    moneda: '',
    ...extra,
  };
}

function venta(movimiento_id: string, extra: Partial<Venta> = {}): Venta {
  return {
    id: `v-${movimiento_id}`,
    movimiento_id,
    renglones: [],
    bruto: 0,
    impuesto: 0,
    gravado: 0,
    costo_mercaderia: 0,
    otros_costos: 0,
    ganancia: 0,
    medio: 'Efectivo',
    descuento_centavos: 0,
    descuento_nombre: '',
    moneda: 'ARS',
    usuario_nombre: '',
    terminal_nombre: '',
    momento: 0,
    ...extra,
  };
}

/** The calendar day of an instant in New York, written YYYY-MM-DD HH:MM, by the platform's own zone data. */
const enNuevaYork = new Intl.DateTimeFormat('en-CA', {
  timeZone: 'America/New_York',
  year: 'numeric',
  month: '2-digit',
  day: '2-digit',
  hour: '2-digit',
  minute: '2-digit',
  hourCycle: 'h23',
});
const local = (ms: number) => enNuevaYork.format(ms).replace(', ', ' ');

/** Thirty consecutive calendar dates ending on the given one, stepped in UTC (which has no clock change). */
function treintaDias(y: number, m: number, d: number): string[] {
  return Array.from({ length: 30 }, (_, k) => new Date(Date.UTC(y, m - 1, d - 29 + k)).toISOString().slice(0, 10));
}

/** New York wall time to an instant; `desfase` is the zone's distance from UTC in hours at that moment. */
const aUtc = (fecha: string, hora: string, desfase: number) => Date.parse(`${fecha}T${hora}:00Z`) + desfase * HORA;

describe('the chart counts calendar days in the station’s zone', () => {
  const casos = [
    {
      nombre: 'spring forward (8 March) and the end of February',
      ahora: aUtc('2026-03-10', '12:00', 4),
      dias: treintaDias(2026, 3, 10),
      // Eastern standard time until 02:00 on 8 March, daylight time after.
      desfase: (fecha: string, hora: string) => (fecha < '2026-03-08' || (fecha === '2026-03-08' && hora < '02:00') ? 5 : 4),
    },
    {
      nombre: 'fall back (1 November) and the end of October',
      ahora: aUtc('2026-11-10', '09:00', 5),
      dias: treintaDias(2026, 11, 10),
      desfase: (fecha: string, hora: string) => (fecha < '2026-11-01' || (fecha === '2026-11-01' && hora < '01:00') ? 4 : 5),
    },
  ];

  it.each(casos)('$nombre: one point per day, at its midnight, each with its own movements', ({ ahora, dias, desfase }) => {
    // Just after midnight and just before the next one: the movements a 24-hour step misfiles.
    const movimientos = dias.flatMap((f, k) =>
      ['00:30', '23:30'].map((h, j) => mov(`${k}-${j}`, aUtc(f, h, desfase(f, h)), 100 * (k + 1))),
    );
    const puntos = puntosDeEvolucion(movimientos, indexarVentas([]), ahora);

    expect(puntos.map((p) => local(p.fecha))).toEqual(dias.map((f) => `${f} 00:00`));
    expect(puntos.map((p) => p.operaciones)).toEqual(dias.map(() => 2));
    expect(puntos.map((p) => p.bruto)).toEqual(dias.map((_, k) => BigInt(200 * (k + 1))));
  });

  it('skips the day before the chart and the days after today', () => {
    const ahora = aUtc('2026-03-10', '12:00', 4);
    const movimientos = [
      mov('antes', aUtc('2026-02-08', '23:59', 5), 1),
      mov('primero', aUtc('2026-02-09', '00:00', 5), 10),
      mov('manana', aUtc('2026-03-11', '00:00', 4), 1000),
    ];
    const puntos = puntosDeEvolucion(movimientos, indexarVentas([]), ahora);
    expect(puntos[0]!.bruto).toBe(10n);
    expect(puntos.reduce((s, p) => s + p.operaciones, 0)).toBe(1);
  });

  it('a month starts at its local midnight: the last evening of February is not March', () => {
    const ahora = aUtc('2026-03-10', '12:00', 4);
    const movimientos = [
      mov('feb', aUtc('2026-02-28', '23:30', 5), 700), // 04:30 on 1 March in UTC
      mov('mar', aUtc('2026-03-01', '00:10', 5), 50),
      mov('hoy', aUtc('2026-03-10', '00:05', 4), 5, { medio: 'QR' }),
    ];
    const c = cifrasDelResumen(movimientos, [], ahora);
    expect(c.totalMes).toBe(55n);
    expect(c.totalHoy).toBe(5n);
    expect(c.totalEfectivo).toBe(50n);
    expect(c.totalElectronico).toBe(5n);
  });

  it('a movement of this month older than the chart counts in the month only', () => {
    const ahora = aUtc('2026-03-31', '18:00', 4);
    const c = cifrasDelResumen([mov('uno', aUtc('2026-03-01', '10:00', 5), 900)], [], ahora);
    expect(c.totalMes).toBe(900n);
    expect(c.hayActividad).toBe(false);
  });
});

describe('the totals and the days, against their plain definitions', () => {
  // The pass adds each movement of the chart to its day only and the totals from the days; these
  // instants put the month's start before the chart (the 31st), inside it (the 10th) and on today
  // (the 1st), and clock changes among the days.
  const casos = [
    { nombre: 'the last day of a 31-day month', ahora: aUtc('2026-03-31', '18:00', 4) },
    { nombre: 'the 10th, a clock change in the chart', ahora: aUtc('2026-11-10', '09:00', 5) },
    { nombre: 'the first of the month', ahora: aUtc('2026-12-01', '08:00', 5) },
  ];
  const DIA = 24 * HORA;

  it.each(casos)('$nombre', ({ ahora }) => {
    // A fixed pseudo-random spread from 40 days before to 3 days after now, both methods.
    let semilla = 7;
    const azar = () => (semilla = (semilla * 1103515245 + 12345) % 2147483648) / 2147483648;
    const movimientos = Array.from({ length: 3000 }, (_, k) =>
      mov(`m${k}`, Math.floor(ahora - 40 * DIA + azar() * 43 * DIA), 1 + Math.floor(azar() * 500000), {
        medio: azar() < 0.6 ? 'Efectivo' : 'QR',
      }),
    );
    const c = cifrasDelResumen(movimientos, [], ahora);

    const ahoraFecha = new Date(ahora);
    const inicioMes = new Date(ahoraFecha.getFullYear(), ahoraFecha.getMonth(), 1).getTime();
    const inicioHoy = new Date(ahoraFecha.getFullYear(), ahoraFecha.getMonth(), ahoraFecha.getDate()).getTime();
    const suma = (lista: MovimientoGuardado[]) => lista.reduce((t, m) => t + BigInt(m.monto_centavos), 0n);
    const delMes = movimientos.filter((m) => m.ocurrido_en >= inicioMes);
    expect(c.totalMes).toBe(suma(delMes));
    expect(c.totalHoy).toBe(suma(movimientos.filter((m) => m.ocurrido_en >= inicioHoy)));
    expect(c.totalEfectivo).toBe(suma(delMes.filter((m) => m.medio === 'Efectivo')));
    expect(c.totalElectronico).toBe(suma(delMes.filter((m) => m.medio !== 'Efectivo')));
    expect(c.mes).toEqual(delMes);

    // Each point holds the movements of its own local calendar day.
    const diaDe = (ms: number) => local(ms).slice(0, 10);
    for (const p of c.puntos) {
      const delDia = movimientos.filter((m) => diaDe(m.ocurrido_en) === diaDe(p.fecha));
      expect(p.bruto).toBe(suma(delDia));
      expect(p.efectivo).toBe(suma(delDia.filter((m) => m.medio === 'Efectivo')));
      expect(p.electronico).toBe(suma(delDia.filter((m) => m.medio !== 'Efectivo')));
      expect(p.operaciones).toBe(delDia.length);
    }
  });
});

describe('matching movements to sales', () => {
  const ESTACION = 'b'.repeat(64);
  const ahora = aUtc('2026-03-10', '12:00', 4);
  const hoy = aUtc('2026-03-10', '10:00', 4);

  it('tells apart a sale of a linked till and one stored before linked tills under the same movement', () => {
    const ventas = [
      venta('m1', { terminal_id: ESTACION, ganancia: 30, impuesto: 3 }),
      venta('m1', { ganancia: 70, impuesto: 7 }),
    ];
    const indice = indexarVentas(ventas);
    expect(ventaDe(indice, mov('m1', hoy, 1, { terminal_id: ESTACION }))!.ganancia).toBe(30);
    expect(ventaDe(indice, mov('m1', hoy, 1))!.ganancia).toBe(70);
    // A station with no sale of its own under that key falls back to the one without a station.
    expect(ventaDe(indice, mov('m1', hoy, 1, { terminal_id: 'c'.repeat(64) }))!.ganancia).toBe(70);
  });

  it('a later sale in the list replaces an earlier one under the same key', () => {
    const indice = indexarVentas([venta('m1', { ganancia: 1 }), venta('m1', { ganancia: 2 })]);
    expect(ventaDe(indice, mov('m1', hoy, 1))!.ganancia).toBe(2);
  });

  it('movements received from linked tills count in the totals but add no tax, profit or detail', () => {
    const movimientos = [
      mov('propia', hoy, 1000, { medio: 'Débito' }),
      mov('ajena', hoy, 500, { medio: 'QR', terminal_id: ESTACION, terminal_nombre: 'Caja 2' }),
    ];
    const ventas = [venta('propia', { impuesto: 174, ganancia: -120, pago_token: 'tok' })];
    const c = cifrasDelResumen(movimientos, ventas, ahora);
    const dia = c.puntos[29]!;
    expect(dia).toMatchObject({ bruto: 1500n, electronico: 1500n, impuesto: 174n, ganancia: -120n, operaciones: 2, ventasDetalladas: 1 });
    expect(c.sinEvidencia).toBe(true);
  });

  const casosDeNeto: { nombre: string; ventas: Venta[]; neto: bigint | null }[] = [
    { nombre: 'no sale this month', ventas: [], neto: null },
    {
      nombre: 'every sale with its rates',
      ventas: [venta('a', { neto_configurado: true, neto_real_centavos: 950 }), venta('b', { neto_configurado: true, neto_real_centavos: 1890 })],
      neto: 2840n,
    },
    {
      nombre: 'one sale without rates hides the whole month',
      ventas: [venta('a', { neto_configurado: true, neto_real_centavos: 950 }), venta('b')],
      neto: null,
    },
    {
      nombre: 'a sale of another month does not count',
      ventas: [venta('a', { neto_configurado: true, neto_real_centavos: 950 }), venta('viejo')],
      neto: 950n,
    },
  ];

  it.each(casosDeNeto)('actual net: $nombre', ({ ventas, neto }) => {
    const movimientos = [
      mov('a', hoy, 1000),
      mov('b', hoy, 2000, { medio: 'Crédito' }),
      mov('viejo', aUtc('2026-02-27', '10:00', 5), 3000),
    ];
    expect(cifrasDelResumen(movimientos, ventas, ahora).netoReal).toBe(neto);
  });

  const casosDeEvidencia: { nombre: string; ventas: Venta[]; falta: boolean }[] = [
    { nombre: 'an electronic charge with its token', ventas: [venta('e', { pago_token: 'tok' })], falta: false },
    { nombre: 'an electronic charge whose sale has an empty token', ventas: [venta('e', { pago_token: '' })], falta: true },
    { nombre: 'an electronic charge with no sale at all', ventas: [], falta: true },
  ];

  it.each(casosDeEvidencia)('evidence: $nombre', ({ ventas, falta }) => {
    const movimientos = [mov('e', hoy, 1000, { medio: 'Débito' }), mov('c', hoy, 10)];
    expect(cifrasDelResumen(movimientos, ventas, ahora).sinEvidencia).toBe(falta);
  });

  it('adds cents of another currency unchanged', () => {
    const c = cifrasDelResumen([mov('ars', hoy, 1000, { moneda: 'ARS' }), mov('usd', hoy, 250, { moneda: 'USD' })], [], ahora);
    expect(c.totalMes).toBe(1250n);
  });

  it('sums amounts beyond what a floating-point number holds exactly', () => {
    const grande = 9007199254740991;
    const c = cifrasDelResumen([mov('a', hoy, grande), mov('b', hoy, grande)], [], ahora);
    expect(c.totalMes).toBe(18014398509481982n);
  });
});

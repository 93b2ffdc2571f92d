// The deductions form holds text; these turn it into the record the backend keeps, and back.
import type { Deduccion, MedioPago } from '../../puente';

export const MEDIOS: readonly MedioPago[] = ['Efectivo', 'Débito', 'Crédito', 'QR'];

/** The form as typed: every field a text. */
export interface Edicion {
  medio: MedioPago;
  cuotas: string;
  comision: string;
  impuesto: string;
  retenciones: string;
  dias: string;
}

export const EDICION_NUEVA: Readonly<Edicion> = Object.freeze({
  medio: 'Débito',
  cuotas: '0',
  comision: '',
  impuesto: '',
  retenciones: '',
  dias: '0',
});

const PPM_MAXIMO = 1000000;

/** A rate typed in percent to parts per million; null when it is not a rate from 0 to 100 %. */
export function aPpm(texto: string): number | null {
  const limpio = texto.trim().replace(',', '.');
  if (limpio === '') return 0;
  if (!/^\d{1,3}(\.\d{0,4})?$/.test(limpio)) return null;
  const [entera = '0', fraccion = ''] = limpio.split('.');
  const valor = Number(entera) * 10000 + Number(fraccion.padEnd(4, '0'));
  return valor > PPM_MAXIMO ? null : valor;
}

/** Parts per million as percent text, with a point: 25000 is "2.5". */
export function aTexto(ppm: number): string {
  const entera = Math.trunc(ppm / 10000);
  const resto = ppm % 10000;
  return resto === 0 ? String(entera) : `${entera}.${String(resto).padStart(4, '0').replace(/0+$/, '')}`;
}

/** What a digits-only field keeps. */
export const digitos = (texto: string, largo: number) => texto.replace(/[^0-9]/g, '').slice(0, largo);

export function deDeduccion(d: Deduccion): Edicion {
  return {
    medio: (MEDIOS as readonly string[]).includes(d.medio) ? (d.medio as MedioPago) : 'Débito',
    cuotas: String(d.cuotas),
    comision: aTexto(d.comision_ppm),
    impuesto: aTexto(d.impuesto_comision_ppm),
    retenciones: aTexto(d.retenciones_ppm),
    dias: String(d.dias_acreditacion),
  };
}

/** The record to send, or null when a rate is out of range. Identifier, author and time are the backend's. */
export function aDeduccion(e: Edicion): Deduccion | null {
  const comision = aPpm(e.comision);
  const impuesto = aPpm(e.impuesto);
  const retenciones = aPpm(e.retenciones);
  if (comision === null || impuesto === null || retenciones === null) return null;
  return {
    id: '',
    medio: e.medio,
    cuotas: e.medio === 'Crédito' ? Number(e.cuotas || '0') : 0,
    comision_ppm: comision,
    impuesto_comision_ppm: impuesto,
    retenciones_ppm: retenciones,
    dias_acreditacion: Number(e.dias || '0'),
    activa: true,
    cargada_por: '',
    momento: 0,
  };
}

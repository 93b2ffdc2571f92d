import { aplicarTasaPpm, type Centavos } from '@velkora/dinero';

/** The part of a stored discount its arithmetic reads. */
export interface ReglaDeDescuento {
  tipo: 'porcentaje' | 'importe';
  /** Parts per million for "porcentaje", cents for "importe". */
  valor: number;
  minimo_centavos: number;
  activo: boolean;
}

/** The discount on a total, with the backend's integer arithmetic. */
export function calcularDescuento(descuento: ReglaDeDescuento, total: Centavos): Centavos {
  if (!descuento.activo || total <= 0n) return 0n;
  if (total < BigInt(descuento.minimo_centavos)) return 0n;
  const valor = BigInt(descuento.valor);
  const monto = descuento.tipo === 'porcentaje' ? aplicarTasaPpm(total, valor) : valor;
  return monto < total ? monto : total;
}

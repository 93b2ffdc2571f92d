// The window events the till and the test bench exchange. They are two separate trees: the bench is
// mounted over any screen and talks to the till without the till knowing it exists.
import type { MedioPago, TarjetaSimulada } from '../puente';

export const EVENTO_ESCANEO = 'velkora:escaneo';
export const EVENTO_TARJETA = 'velkora:tarjeta';
export const EVENTO_COBRO_PEDIDO = 'velkora:cobro-pedido';
export const EVENTO_COBRO_RESUELTO = 'velkora:cobro-resuelto';
/** After a recorded sale or a finished closing: the screens that show movements read them again. */
export const EVENTO_MOVIMIENTO = 'velkora:movimiento';

/** The till asks the reader to switch on and show the amount. */
export interface CobroPedido {
  /** The amount as formatted text. */
  monto: string;
  medio: MedioPago;
}

export interface CobroResuelto {
  aprobado: boolean;
  motivo: string;
}

export function avisar(evento: string, detalle?: unknown): void {
  window.dispatchEvent(new CustomEvent(evento, { detail: detalle }));
}

/** Subscribes the handler and returns the function that unsubscribes it. */
export function escuchar<T = unknown>(evento: string, manejador: (detalle: T) => void): () => void {
  const oyente = (e: Event) => manejador((e as CustomEvent<T>).detail);
  window.addEventListener(evento, oyente);
  return () => window.removeEventListener(evento, oyente);
}

/** The card decides the method, as a terminal does when it reads the chip. */
export function medioDe(tarjeta: Pick<TarjetaSimulada, 'tipo'>): 'Crédito' | 'Débito' {
  return tarjeta.tipo === 'credito' ? 'Crédito' : 'Débito';
}

// The till's rules that need no screen: the order lines it sends, the search, the stock marks, the
// methods a terminal can charge and the failures after which a retry must keep its identifier.
import { CENTAVOS_POR_UNIDAD, type Centavos } from '@velkora/dinero';
import { calcularVenta, type CalculoDeVenta, type ModoImpuesto, type Producto } from '@velkora/dominio';
import {
  enteroSeguro,
  type Categoria,
  type Deduccion,
  type EstadoTerminal,
  type MedioPago,
  type ProductoGuardado,
  type RenglonVenta,
} from '../../puente';

export interface Linea {
  producto: ProductoGuardado;
  unidades: number;
}

export const MEDIOS: readonly { medio: MedioPago; icono: 'cashnote' | 'card' | 'qr'; tecla: string }[] = [
  { medio: 'Efectivo', icono: 'cashnote', tecla: 'F1' },
  { medio: 'Débito', icono: 'card', tecla: 'F2' },
  { medio: 'Crédito', icono: 'card', tecla: 'F3' },
  { medio: 'QR', icono: 'qr', tecla: 'F4' },
];

/** The rate of a catalog product: its own in parts per million, or the older field times 100. */
export function tasaPpm(p: Pick<ProductoGuardado, 'impuesto_ppm' | 'iva_base10000'>): bigint {
  return BigInt(p.impuesto_ppm ?? p.iva_base10000 * 100);
}

export function productoDe(p: ProductoGuardado): Producto {
  return {
    precio: BigInt(p.precio_centavos),
    costo: BigInt(p.costo_centavos),
    impuestoPpm: tasaPpm(p),
    otrosCostos: BigInt(p.otros_costos_base10000),
  };
}

export function calcular(carrito: readonly Linea[], modo: ModoImpuesto): CalculoDeVenta {
  return calcularVenta(
    carrito.map((l) => ({ producto: productoDe(l.producto), unidades: l.unidades })),
    modo,
  );
}

/** The order lines exactly as computed: the backend recomputes and checks every one of them. */
export function renglonesDelPedido(carrito: readonly Linea[], calculo: CalculoDeVenta): RenglonVenta[] {
  return carrito.map(({ producto: p, unidades }, i) => {
    const r = calculo.renglones[i]!;
    return {
      producto_id: p.id,
      codigo: p.codigo,
      nombre: p.nombre,
      categoria_id: p.categoria_id,
      unidades,
      precio_unitario: p.precio_centavos,
      costo_unitario: p.costo_centavos,
      iva_base10000: p.iva_base10000,
      impuesto_ppm: p.impuesto_ppm ?? null,
      otros_costos_base10000: p.otros_costos_base10000,
      bruto: enteroSeguro(r.bruto, 'Importe'),
      impuesto: enteroSeguro(r.impuesto, 'Impuesto'),
      gravado: enteroSeguro(r.gravado, 'Gravado'),
      costo_mercaderia: enteroSeguro(r.costoMercaderia, 'Costo'),
      otros_costos: enteroSeguro(r.otrosCostos, 'Otros costos'),
      ganancia: enteroSeguro(r.ganancia, 'Ganancia'),
    };
  });
}

/** One more unit of the product, or a new line with one. */
export function agregarAlCarrito(carrito: readonly Linea[], producto: ProductoGuardado): Linea[] {
  const i = carrito.findIndex((l) => l.producto.id === producto.id);
  if (i < 0) return [...carrito, { producto, unidades: 1 }];
  return carrito.map((l, j) => (j === i ? { ...l, unidades: l.unidades + 1 } : l));
}

/** Units of 0 or less take the line out. */
export function ponerUnidades(carrito: readonly Linea[], id: string, unidades: number): Linea[] {
  if (unidades <= 0) return carrito.filter((l) => l.producto.id !== id);
  return carrito.map((l) => (l.producto.id === id ? { ...l, unidades } : l));
}

export const soloDigitos = (texto: string) => texto.replace(/\D/g, '');
/** The cash field keeps digits and the two decimal separators. */
export const textoDeEfectivo = (texto: string) => texto.replace(/[^\d.,]/g, '');

const porNombre = (catalogo: readonly ProductoGuardado[], texto: string) => {
  const buscado = texto.trim().toLowerCase();
  return catalogo.filter((p) => p.activo && p.nombre.toLowerCase().includes(buscado));
};

export function buscarPorNombre(catalogo: readonly ProductoGuardado[], texto: string): ProductoGuardado[] {
  return porNombre(catalogo, texto);
}

/** Drawn only with two or more: a single match is added by Enter. */
export function sugerencias(catalogo: readonly ProductoGuardado[], texto: string): ProductoGuardado[] {
  if (texto.trim().length < 2) return [];
  const encontrados = porNombre(catalogo, texto).slice(0, 6);
  return encontrados.length >= 2 ? encontrados : [];
}

export type MarcaDeStock =
  | { tono: 'bad'; clave: 'fac.stockCorto'; valores: { n: number; v: number } }
  | { tono: 'warn' | 'ok'; clave: 'fac.quedan'; valores: { n: number } };

/** The stock left once this line is sold; a sale may take it below zero. */
export function marcaDeStock(stock: number, unidades: number): MarcaDeStock {
  const quedan = stock - unidades;
  if (quedan < 0) return { tono: 'bad', clave: 'fac.stockCorto', valores: { n: stock, v: unidades } };
  return { tono: quedan <= 3 ? 'warn' : 'ok', clave: 'fac.quedan', valores: { n: quedan } };
}

/** An amount as a person types it back: no symbol, no thousands separator, "." and two cents. */
export function decimalEditable(monto: Centavos): string {
  const absoluto = monto < 0n ? -monto : monto;
  const centavos = (absoluto % CENTAVOS_POR_UNIDAD).toString().padStart(2, '0');
  return `${monto < 0n ? '-' : ''}${absoluto / CENTAVOS_POR_UNIDAD}.${centavos}`;
}

const TERMINALES_DE_TARJETA = new Set(['stripe', 'stripe_local', 'simulador']);
const TERMINAL_QR = 'mercadopago_qr';

/**
 * Whether this station's terminal can charge the method: QR only through the QR provider, cards
 * only through a card reader. Cash needs none.
 */
export function terminalPara(medio: MedioPago, terminal: EstadoTerminal | null): boolean {
  if (medio === 'Efectivo' || !terminal) return false;
  if (medio === 'QR') return terminal.configurado === TERMINAL_QR;
  return TERMINALES_DE_TARJETA.has(terminal.configurado);
}

// The issuer's or the payer's refusal: the terminal answered and nothing was charged. Any other
// failure (a time-out, a lost answer, a busy reader) may have charged, so its retry keeps the
// identifier and the backend resumes that attempt instead of charging again.
const RECHAZOS = ['la tarjeta no tiene fondos suficientes', 'el emisor rechazó la operación'];

export function esRechazo(texto: string): boolean {
  return RECHAZOS.some((r) => texto.startsWith(r));
}

/** Instalment counts offered for credit, ascending, without repeats. */
export function planesDeCuotas(deducciones: readonly Deduccion[]): number[] {
  const planes = new Set<number>();
  for (const d of deducciones) if (d.activa && d.medio === 'Crédito' && d.cuotas > 0) planes.add(d.cuotas);
  return [...planes].sort((a, b) => a - b);
}

export interface CategoriaVisible {
  categoria: Categoria;
  productos: ProductoGuardado[];
}

/** Active categories that have at least one active product, in the list's order. */
export function categoriasVisibles(
  categorias: readonly Categoria[],
  catalogo: readonly ProductoGuardado[],
): CategoriaVisible[] {
  return categorias
    .filter((c) => c.activa)
    .map((categoria) => ({
      categoria,
      productos: catalogo.filter((p) => p.activo && p.categoria_id === categoria.id),
    }))
    .filter((c) => c.productos.length > 0);
}

import {
  aplicarTasa,
  aplicarTasaPpm,
  quitarTasaPpm,
  repartirPorPesos,
  type Centavos,
  type TasaBase10000,
  type TasaPpm,
} from '@velkora/dinero';

/** The business's tax regime; it belongs to the station record, never to one sale. */
export type ModoImpuesto = 'incluido' | 'agregado';

/** A whole number of units, as a number or a bigint. */
export type Unidades = number | bigint;

export interface Producto {
  /** Label price of one unit, with or without tax according to the regime. */
  precio: Centavos;
  /** What replacing one unit costs. */
  costo: Centavos;
  impuestoPpm: TasaPpm;
  /** Fees and other charges, as a rate on what is charged. */
  otrosCostos: TasaBase10000;
}

export interface LineaDeVenta {
  producto: Producto;
  unidades: Unidades;
}

/** The money of one line or of a whole sale. */
export interface Renglon {
  bruto: Centavos;
  impuesto: Centavos;
  gravado: Centavos;
  costoMercaderia: Centavos;
  otrosCostos: Centavos;
  ganancia: Centavos;
}

export interface CalculoDeVenta {
  renglones: Renglon[];
  total: Renglon;
}

export const MENSAJES_PRODUCTO = {
  unidades: 'Las unidades tienen que ser un entero mayor que cero.',
  montoNegativo: 'Ni el precio ni el costo pueden ser negativos.',
  tasaNegativa: 'Las tasas no pueden ser negativas.',
} as const;

export class ErrorProducto extends Error {
  constructor(mensaje: string) {
    super(mensaje);
    this.name = 'ErrorProducto';
  }
}

function validar(producto: Producto, unidades: Unidades): bigint {
  const enteras =
    typeof unidades === 'bigint'
      ? unidades > 0n
      : typeof unidades === 'number' && Number.isSafeInteger(unidades) && unidades > 0;
  if (!enteras) throw new ErrorProducto(MENSAJES_PRODUCTO.unidades);
  if (producto.precio < 0n || producto.costo < 0n) {
    throw new ErrorProducto(MENSAJES_PRODUCTO.montoNegativo);
  }
  if (producto.impuestoPpm < 0n || producto.otrosCostos < 0n) {
    throw new ErrorProducto(MENSAJES_PRODUCTO.tasaNegativa);
  }
  return BigInt(unidades);
}

function completar(
  producto: Producto,
  unidades: bigint,
  gravado: Centavos,
  impuesto: Centavos,
): Renglon {
  const bruto = gravado + impuesto;
  const costoMercaderia = producto.costo * unidades;
  const otrosCostos = aplicarTasa(bruto, producto.otrosCostos);
  return {
    bruto,
    impuesto,
    gravado,
    costoMercaderia,
    otrosCostos,
    ganancia: gravado - costoMercaderia - otrosCostos,
  };
}

/**
 * One line computed on its own, to show what a product leaves. A sale is never added up
 * from these: its tax is computed once per rate (see calcularVenta).
 */
export function descomponer(
  producto: Producto,
  unidades: Unidades,
  modo: ModoImpuesto = 'incluido',
): Renglon {
  const u = validar(producto, unidades);
  const etiqueta = producto.precio * u;
  if (modo === 'incluido') {
    const gravado = quitarTasaPpm(etiqueta, producto.impuestoPpm);
    return completar(producto, u, gravado, etiqueta - gravado);
  }
  return completar(producto, u, etiqueta, aplicarTasaPpm(etiqueta, producto.impuestoPpm));
}

export function sumarRenglones(renglones: readonly Renglon[]): Renglon {
  const total: Renglon = {
    bruto: 0n,
    impuesto: 0n,
    gravado: 0n,
    costoMercaderia: 0n,
    otrosCostos: 0n,
    ganancia: 0n,
  };
  for (const r of renglones) {
    total.bruto += r.bruto;
    total.impuesto += r.impuesto;
    total.gravado += r.gravado;
    total.costoMercaderia += r.costoMercaderia;
    total.otrosCostos += r.otrosCostos;
    total.ganancia += r.ganancia;
  }
  return total;
}

/**
 * The lines of a sale. Tax is computed once per rate over the group's labels and split
 * back over its lines by largest remainder, so the lines add up exactly to the tax
 * declared and the total is always the sum of the lines.
 */
export function calcularVenta(
  lineas: readonly LineaDeVenta[],
  modo: ModoImpuesto = 'incluido',
): CalculoDeVenta {
  // Every line is checked before anything is computed.
  const unidades = lineas.map((l) => validar(l.producto, l.unidades));
  const etiquetas = lineas.map((l, i) => l.producto.precio * unidades[i]!);
  const gravados: Centavos[] = lineas.map(() => 0n);
  const impuestos: Centavos[] = lineas.map(() => 0n);

  const grupos = new Map<TasaPpm, number[]>();
  lineas.forEach((l, i) => {
    const grupo = grupos.get(l.producto.impuestoPpm);
    if (grupo) grupo.push(i);
    else grupos.set(l.producto.impuestoPpm, [i]);
  });

  for (const [tasa, indices] of grupos) {
    const pesos = indices.map((i) => etiquetas[i]!);
    const suma = pesos.reduce((a, b) => a + b, 0n);
    if (suma === 0n) continue;
    if (modo === 'incluido') {
      const partes = repartirPorPesos(quitarTasaPpm(suma, tasa), pesos);
      indices.forEach((i, k) => {
        gravados[i] = partes[k]!;
        impuestos[i] = etiquetas[i]! - partes[k]!;
      });
    } else {
      const partes = repartirPorPesos(aplicarTasaPpm(suma, tasa), pesos);
      indices.forEach((i, k) => {
        gravados[i] = etiquetas[i]!;
        impuestos[i] = partes[k]!;
      });
    }
  }

  const renglones = lineas.map((l, i) =>
    completar(l.producto, unidades[i]!, gravados[i]!, impuestos[i]!),
  );
  return { renglones, total: sumarRenglones(renglones) };
}

/** Profit over the taxed base in hundredths of a percent, truncated; for display only. */
export function margenBase10000(renglon: Renglon): TasaBase10000 {
  if (renglon.gravado === 0n) return 0n;
  return (renglon.ganancia * 10000n) / renglon.gravado;
}

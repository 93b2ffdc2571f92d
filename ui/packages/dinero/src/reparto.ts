import { ErrorDinero, MENSAJES_DINERO, type Centavos } from './tipos';

function conSigno(negativo: boolean, valor: bigint): Centavos {
  return negativo ? -valor : valor;
}

/** Equal split; the first parts take the leftover cents, so the parts always add up. */
export function repartir(monto: Centavos, partes: number | bigint): Centavos[] {
  const valida =
    typeof partes === 'bigint' ? partes > 0n : Number.isSafeInteger(partes) && partes > 0;
  if (!valida) throw new ErrorDinero(MENSAJES_DINERO.partes);
  const n = BigInt(partes);
  const negativo = monto < 0n;
  const absoluto = negativo ? -monto : monto;
  const base = absoluto / n;
  const resto = absoluto % n;
  const resultado: Centavos[] = [];
  for (let i = 0n; i < n; i++) resultado.push(conSigno(negativo, i < resto ? base + 1n : base));
  return resultado;
}

/**
 * Largest-remainder split in proportion to the weights. Equal remainders favour the lower
 * index, so the same input always gives the same cents.
 */
export function repartirPorPesos(monto: Centavos, pesos: readonly bigint[]): Centavos[] {
  if (pesos.length === 0) throw new ErrorDinero(MENSAJES_DINERO.sinPesos);
  let total = 0n;
  for (const p of pesos) {
    if (p < 0n) throw new ErrorDinero(MENSAJES_DINERO.pesoNegativo);
    total += p;
  }
  if (total === 0n) throw new ErrorDinero(MENSAJES_DINERO.pesosCero);

  const negativo = monto < 0n;
  const absoluto = negativo ? -monto : monto;
  const bases: bigint[] = [];
  const restos: bigint[] = [];
  let repartido = 0n;
  for (const p of pesos) {
    const crudo = absoluto * p;
    const base = crudo / total;
    bases.push(base);
    restos.push(crudo % total);
    repartido += base;
  }
  let faltante = absoluto - repartido;
  const orden = pesos.map((_, i) => i);
  orden.sort((a, b) => {
    const ra = restos[a]!;
    const rb = restos[b]!;
    if (ra !== rb) return ra > rb ? -1 : 1;
    return a - b;
  });
  for (const i of orden) {
    if (faltante === 0n) break;
    bases[i] = bases[i]! + 1n;
    faltante -= 1n;
  }
  return bases.map((b) => conSigno(negativo, b));
}

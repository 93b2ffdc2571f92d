import { CENTAVOS_POR_UNIDAD, type Centavos, type Convencion } from './tipos';

const SIMBOLOS: Readonly<Record<string, string>> = { ARS: '$', USD: 'US$', EUR: '€' };

const SEPARADORES: Readonly<Record<Convencion, { miles: string; decimal: string }>> = {
  rioplatense: { miles: '.', decimal: ',' },
  anglosajona: { miles: ',', decimal: '.' },
};

function simboloDeMoneda(moneda: string): string {
  return Object.hasOwn(SIMBOLOS, moneda) ? SIMBOLOS[moneda]! : moneda;
}

/**
 * Display text of an amount, written digit by digit: the platform's number formatting
 * goes through floating point and would lose cents on large amounts.
 */
export function formatear(
  monto: Centavos,
  moneda: string = 'ARS',
  convencion: Convencion = 'rioplatense',
): string {
  const { miles, decimal } = SEPARADORES[convencion];
  const absoluto = monto < 0n ? -monto : monto;
  const digitos = (absoluto / CENTAVOS_POR_UNIDAD).toString();
  const centavos = (absoluto % CENTAVOS_POR_UNIDAD).toString().padStart(2, '0');
  let agrupado = '';
  for (let i = 0; i < digitos.length; i++) {
    const restantes = digitos.length - i;
    if (i > 0 && restantes % 3 === 0) agrupado += miles;
    agrupado += digitos[i];
  }
  const signo = monto < 0n ? '-' : '';
  return `${signo}${simboloDeMoneda(moneda)} ${agrupado}${decimal}${centavos}`;
}

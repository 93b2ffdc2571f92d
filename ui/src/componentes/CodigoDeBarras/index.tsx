import { codigoLegible, patronDeBarras } from '@velkora/dominio';

export interface CodigoDeBarrasProps {
  codigo: string;
  /** Bar height in pixels. */
  alto?: number;
  /** Width of one module in pixels. */
  modulo?: number;
}

// Scanners need blank space on both sides of the bars to find where the symbol starts.
const MODULOS_DE_MARGEN = 8;
const MODULOS = 95;
const BANDA_DE_TEXTO = 13;

/** Guard bars (start, centre, end) run longer than the digit bars. */
const esGuarda = (i: number) => i < 3 || (i >= 45 && i <= 49) || i >= 92;

/** An EAN-13 code drawn as bars over its digits; a code that is not valid is shown as text. */
export function CodigoDeBarras({ codigo, alto = 54, modulo = 2 }: CodigoDeBarrasProps) {
  let patron: string;
  try {
    patron = patronDeBarras(codigo);
  } catch {
    return <span className="qz-mono qz-faint">{codigo}</span>;
  }
  const margen = MODULOS_DE_MARGEN * modulo;
  const ancho = MODULOS * modulo + 2 * margen;
  const altoTotal = alto + BANDA_DE_TEXTO;
  const barras = [];
  for (let i = 0; i < patron.length; i++) {
    if (patron[i] !== '1') continue;
    barras.push(
      <rect key={i} x={margen + i * modulo} y={0} width={modulo} height={esGuarda(i) ? alto + 5 : alto} fill="#000" />,
    );
  }
  return (
    <svg
      width={ancho}
      height={altoTotal}
      viewBox={`0 0 ${ancho} ${altoTotal}`}
      role="img"
      aria-label={codigo}
      xmlns="http://www.w3.org/2000/svg"
    >
      <rect x={0} y={0} width={ancho} height={altoTotal} fill="#fff" />
      {barras}
      <text
        x={margen}
        y={alto + BANDA_DE_TEXTO - 2}
        textLength={MODULOS * modulo}
        lengthAdjust="spacingAndGlyphs"
        fontFamily="ui-monospace, Menlo, monospace"
        fontSize={11}
        fill="#000"
      >
        {codigoLegible(codigo)}
      </text>
    </svg>
  );
}

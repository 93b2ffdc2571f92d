// Draws a QR matrix computed by the backend. Vector drawing with crisp edges keeps it sharp at any
// size: a blurred code does not scan.

const MARGEN = 4;

export interface CodigoQrProps {
  /** Modules per side. */
  ancho: number;
  /** Row after row, true = dark. */
  modulos: readonly boolean[];
  lado?: number;
}

export function CodigoQr({ ancho, modulos, lado = 220 }: CodigoQrProps) {
  if (!(ancho > 0) || modulos.length !== ancho * ancho) return null;
  const total = ancho + 2 * MARGEN;
  const cuadros: string[] = [];
  modulos.forEach((oscuro, i) => {
    if (oscuro) cuadros.push(`M${(i % ancho) + MARGEN} ${Math.floor(i / ancho) + MARGEN}h1v1h-1z`);
  });
  return (
    <svg
      role="img"
      aria-label="QR"
      width={lado}
      height={lado}
      viewBox={`0 0 ${total} ${total}`}
      shapeRendering="crispEdges"
      className="qz-qr"
    >
      <rect width={total} height={total} fill="#ffffff" />
      <path d={cuadros.join('')} fill="#000000" />
    </svg>
  );
}

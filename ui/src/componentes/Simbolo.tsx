// The brand symbol: a V cut across into two closed outlines, drawn in a 100 by 100 box.

export const SIMBOLO_ALTO = 'M6 16 L38 16 L50 40 L62 16 L94 16 L73 54 L27 54 Z';
export const SIMBOLO_BAJO = 'M31 62 L69 62 L50 94 Z';

interface Props {
  tamano?: number;
  color?: string;
  className?: string;
}

export function Simbolo({ tamano = 88, color = 'currentColor', className }: Props) {
  return (
    <svg
      className={className}
      width={tamano}
      height={tamano}
      viewBox="0 0 100 100"
      role="img"
      aria-label="VELKORA"
      fill={color}
    >
      <path d={SIMBOLO_ALTO} />
      <path d={SIMBOLO_BAJO} />
    </svg>
  );
}

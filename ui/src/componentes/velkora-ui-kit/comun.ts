import type { CSSProperties } from 'react';

/** Joins the class names that are set, skipping false, null and empty values. */
export function cx(...nombres: Array<string | false | null | undefined>): string {
  return nombres.filter(Boolean).join(' ');
}

/** Style object carrying custom properties (`--qz-…`), which React's style type does not list. */
export function variables(valores: Record<`--qz-${string}`, string | number>): CSSProperties {
  return valores as CSSProperties;
}

/** Characters of a shown figure, counted as the reader sees them (code points, not UTF-16 units). */
export function largoVisible(texto: string): number {
  return Array.from(texto).length;
}

/**
 * Style for a figure that must shrink with its length instead of being cut: sets `--qz-digitos`.
 * Used by `Metric` and by the screens' large amounts (`qz-amount`).
 */
export function conDigitos(texto: string): CSSProperties {
  return variables({ '--qz-digitos': Math.max(1, largoVisible(texto)) });
}

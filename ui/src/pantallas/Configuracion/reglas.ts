// The configuration screen's small rules, apart from the components so they can be checked alone.

/** A hexadecimal text in groups of four separated by blanks; the last group may be shorter. */
export function enGrupos(hex: string): string {
  return (hex.match(/.{1,4}/g) ?? []).join(' ');
}

/** The driver port as typed: a whole number, or 0 when the text is empty or not a number. */
export function puertoDeLector(texto: string): number {
  const limpio = texto.trim();
  if (!/^[0-9]+$/.test(limpio)) return 0;
  const n = Number(limpio);
  return Number.isSafeInteger(n) ? n : 0;
}

/** The central server's port to save, or null when the text must not be saved (0, empty, letters, unchanged). */
export function puertoCentralASalvar(texto: string, guardado: number): number | null {
  const n = puertoDeLector(texto);
  return n === 0 || n === guardado ? null : n;
}

export const LARGO_CODIGO_CENTRAL = 12;

/** What the central station's code field keeps: decimal digits only, at most twelve. */
export function digitosDeCodigo(texto: string): string {
  return texto.replace(/[^0-9]/g, '').slice(0, LARGO_CODIGO_CENTRAL);
}

/** The operating system's time-zone name as the web view reports it. */
export function zonaHoraria(): string {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone || '';
  } catch {
    return '';
  }
}

/** An identifier longer than 20 characters as its first 8, "…" and its last 8; a shorter one whole. */
export function abreviado(id: string): string {
  return id.length > 20 ? `${id.slice(0, 8)}…${id.slice(-8)}` : id;
}

/**
 * The whole identifier in groups of four, for comparing it character by character with the one a
 * till shows on its own screen. Never shortened: two tills can share a first and last eight.
 */
export function agrupadoDeACuatro(id: string): string {
  return (id.match(/.{1,4}/gsu) ?? []).join(' ');
}

/** The groups of four laid out eight to a line: a 64-character identifier reads as two lines of 32. */
export function lineasDeIdentificador(id: string): string[] {
  const grupos = agrupadoDeACuatro(id).split(' ');
  const lineas: string[] = [];
  for (let i = 0; i < grupos.length; i += 8) lineas.push(grupos.slice(i, i + 8).join(' '));
  return lineas;
}

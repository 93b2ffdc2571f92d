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

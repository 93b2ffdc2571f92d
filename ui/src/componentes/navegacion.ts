// The frame's navigation rules, kept apart from the components so they can be checked on their own.

export const ORDEN = [
  'resumen',
  'movimientos',
  'caja',
  'catalogo',
  'conciliacion',
  'conexiones',
  'usuarios',
  'configuracion',
] as const;

export type Pantalla = (typeof ORDEN)[number];

/** What a linked till may show: the business's view is read at the central station. */
export const DE_CAJA_ADHERIDA: readonly Pantalla[] = ['caja', 'conciliacion', 'configuracion'];

export interface Anuncio {
  titulo: string;
  texto: string;
  tono: 'ok' | 'warn' | 'bad';
}

export type Icono =
  | 'overview'
  | 'movement'
  | 'cash'
  | 'reconcile'
  | 'connections'
  | 'terminal'
  | 'settings';

export const ICONOS: Record<Pantalla, Icono> = {
  resumen: 'overview',
  movimientos: 'movement',
  caja: 'cash',
  catalogo: 'movement',
  conciliacion: 'reconcile',
  conexiones: 'connections',
  usuarios: 'terminal',
  configuracion: 'settings',
};

export function esPantalla(valor: unknown): valor is Pantalla {
  return typeof valor === 'string' && (ORDEN as readonly string[]).includes(valor);
}

/** Whether the station may show a screen at all; the user's role is not part of it. */
export function permitida(pantalla: unknown, rolEquipo: string | undefined): pantalla is Pantalla {
  if (!esPantalla(pantalla)) return false;
  return rolEquipo !== 'terminal' || DE_CAJA_ADHERIDA.includes(pantalla);
}

/** The screen actually shown: on a linked till anything it may not show gives way to the till. */
export function pantallaEfectiva(activa: Pantalla, rolEquipo: string | undefined): Pantalla {
  return permitida(activa, rolEquipo) ? activa : 'caja';
}

/** The side bar's entries, in order: allowed on this station, users only for a manager, built ones only. */
export function entradasLaterales(
  rolEquipo: string | undefined,
  esGerente: boolean,
  existe: (p: Pantalla) => boolean,
): Pantalla[] {
  return ORDEN.filter(
    (p) => permitida(p, rolEquipo) && (p !== 'usuarios' || esGerente) && existe(p),
  );
}

/** Command or Control with a digit 1 to 8 names the screen at that place; anything else names none. */
export function pantallaDeAtajo(e: {
  key: string;
  metaKey: boolean;
  ctrlKey: boolean;
  altKey?: boolean;
}): Pantalla | null {
  if (!(e.metaKey || e.ctrlKey) || e.altKey) return null;
  if (!/^[1-8]$/.test(e.key)) return null;
  return ORDEN[Number(e.key) - 1];
}

/** Today's month and year written out in the region's language, upper-cased ("DICIEMBRE 2026"). */
export function periodo(fecha: Date, region: string): string {
  const texto = new Intl.DateTimeFormat(region, { month: 'long', year: 'numeric' }).format(fecha);
  return texto.toLocaleUpperCase(region).replace(/ DE /g, ' ');
}

/** The avatar's letters: the first two characters of the name, upper-cased. */
export function iniciales(nombre: string | undefined): string {
  return [...(nombre ?? '').trim()].slice(0, 2).join('').toLocaleUpperCase();
}

export type Capa = 'arranque' | 'acceso' | 'espera' | 'caja' | 'marco';

/**
 * What the frame draws, in this order: the splash until it ends and the access state is known; the access
 * screens while no session is open; nothing until the station record has been read in this session (until
 * then a linked till is not known to be one, and would draw the business's view); the till alone (no side
 * bar behind it to reach with the keyboard); otherwise the frame around the active screen.
 */
export function capaDelMarco(s: {
  arrancando: boolean;
  estado: { abierto: boolean } | null;
  equipoLeido: boolean;
  efectiva: Pantalla;
  hayCaja: boolean;
}): Capa {
  if (s.arrancando || s.estado === null) return 'arranque';
  if (!s.estado.abierto) return 'acceso';
  if (!s.equipoLeido) return 'espera';
  if (s.efectiva === 'caja' && s.hayCaja) return 'caja';
  return 'marco';
}

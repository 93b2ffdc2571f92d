// The browser mode's memory, extended for the screen tests with what it leaves to the desktop window
// (users, deletion, photos, deductions, stored secrets) and with the backend's refusals that the tests
// need to see in a toast. Everything else is the browser mode itself. Tests steer it through
// `window.__prueba`.
import * as base from '../../src/puente/memoria';
import type {
  Deduccion,
  EntornoLocal,
  ProductoGuardado,
  RolUsuario,
  SecretoVisible,
  Usuario,
} from '../../src/puente/tipos';

export * from '../../src/puente/memoria';

interface Prueba {
  /** Every call of the functions below, with its arguments, in order. */
  llamadas: [string, unknown[]][];
  /** Holds `leerEntorno` until `entornoListo` is called. */
  retenerEntorno: boolean;
  entornoListo: () => void;
  terminalId: string;
  /** Products put straight into memory, as if read from a large store. */
  sembrar: (productos: ProductoGuardado[]) => void;
  usuarios: Usuario[];
  /** The signed-in sample user reads as a cashier. */
  cajero: boolean;
}

const idCorto = () => crypto.getRandomValues(new Uint32Array(2)).reduce((t, n) => t + n.toString(16).padStart(8, '0'), '');

let soltarEntorno: (() => void) | null = null;
const prueba: Prueba = {
  llamadas: [],
  retenerEntorno: false,
  entornoListo: () => {
    prueba.retenerEntorno = false;
    soltarEntorno?.();
  },
  terminalId: 'a'.repeat(64),
  sembrar: (lista) => {
    sembrados.push(...lista);
  },
  usuarios: [],
  cajero: false,
};
(window as unknown as { __prueba: Prueba }).__prueba = prueba;

const anotar = (nombre: string, args: unknown[]) => prueba.llamadas.push([nombre, structuredClone(args)]);

export async function leerEntorno(): Promise<EntornoLocal> {
  if (prueba.retenerEntorno) await new Promise<void>((r) => (soltarEntorno = r));
  return { ...(await base.leerEntorno()), terminalId: prueba.terminalId };
}

export async function leerEstadoAcceso() {
  const estado = await base.leerEstadoAcceso();
  if (prueba.cajero && estado.usuario) estado.usuario.rol = 'cajero';
  return estado;
}

// Users, with the backend's rules for a code being set.

function revisarCodigo(codigo: string) {
  if (!/^[0-9]{12}$/.test(codigo)) throw new Error('el código son 12 dígitos, sin letras ni espacios');
  if (new Set(codigo).size === 1) throw new Error('ese código es el mismo dígito repetido; poné otro');
}

export async function listarUsuarios(): Promise<Usuario[]> {
  const propios = await base.listarUsuarios();
  return structuredClone([...propios, ...prueba.usuarios].sort((a, b) => a.usuario.localeCompare(b.usuario)));
}

export async function crearUsuario(usuario: string, nombre: string, rol: RolUsuario, contrasena: string, cajaAsignada: string) {
  anotar('crearUsuario', [usuario, nombre, rol, contrasena, cajaAsignada]);
  revisarCodigo(contrasena);
  if (prueba.usuarios.some((u) => u.usuario === usuario)) throw new Error('ya existe un usuario con ese acceso');
  const nuevo: Usuario = { id: idCorto(), usuario, nombre, rol, activo: true, caja_asignada: cajaAsignada, creado_por: 'memoria', momento: Date.now() };
  prueba.usuarios.push(nuevo);
  return structuredClone(nuevo);
}

function usuarioPorId(id: string): Usuario {
  const u = prueba.usuarios.find((x) => x.id === id);
  if (!u) throw new Error('ese usuario no existe');
  return u;
}

export async function cambiarEstadoUsuario(id: string, activo: boolean) {
  anotar('cambiarEstadoUsuario', [id, activo]);
  const u = usuarioPorId(id);
  u.activo = activo;
  return structuredClone(u);
}

export async function asignarCaja(id: string, caja: string) {
  anotar('asignarCaja', [id, caja]);
  const u = usuarioPorId(id);
  u.caja_asignada = caja;
  return structuredClone(u);
}

export async function ponerContrasenaUsuario(id: string, contrasena: string) {
  anotar('ponerContrasenaUsuario', [id, contrasena]);
  revisarCodigo(contrasena);
  return structuredClone(usuarioPorId(id));
}

// Catalog: deletion, photos, the rate check and the backend's order by name.

const eliminados = new Set<string>();
const sembrados: ProductoGuardado[] = [];
const imagenes = new Map<string, string>();

export async function listarProductos(): Promise<ProductoGuardado[]> {
  const todos = [...(await base.listarProductos()), ...structuredClone(sembrados)].filter((p) => !eliminados.has(p.id));
  const clave = new Map(todos.map((p) => [p, p.nombre.toLocaleLowerCase()]));
  return todos.sort((a, b) => (clave.get(a)! < clave.get(b)! ? -1 : clave.get(a)! > clave.get(b)! ? 1 : 0));
}

export async function guardarProducto(producto: ProductoGuardado) {
  anotar('guardarProducto', [producto]);
  const tasa = producto.impuesto_ppm ?? producto.iva_base10000 * 100;
  if (tasa > 1000000) throw new Error('la alícuota tiene que estar entre 0 y 100 por ciento');
  return base.guardarProducto(producto);
}

export async function reponerStock(id: string, unidades: number) {
  anotar('reponerStock', [id, unidades]);
  return base.reponerStock(id, unidades);
}

export async function eliminarProducto(id: string, motivo: string): Promise<void> {
  anotar('eliminarProducto', [id, motivo]);
  if (!(await listarProductos()).some((p) => p.id === id)) throw new Error('ese producto no existe');
  eliminados.add(id);
}

export async function guardarImagen(tipo: string, datos: string): Promise<string> {
  anotar('guardarImagen', [tipo, datos.length]);
  const id = idCorto();
  imagenes.set(id, `data:${tipo};base64,${datos}`);
  return id;
}

export async function leerImagen(id: string): Promise<string> {
  anotar('leerImagen', [id]);
  return imagenes.get(id) ?? '';
}

// Deductions: the latest version per method and instalments.

let deducciones: Deduccion[] = [];

export async function listarDeducciones(): Promise<Deduccion[]> {
  return structuredClone(deducciones);
}

export async function guardarDeduccion(d: Deduccion): Promise<Deduccion> {
  anotar('guardarDeduccion', [d]);
  if (d.cuotas > 24) throw new Error('las cuotas van hasta 24');
  const guardada: Deduccion = { ...structuredClone(d), id: idCorto(), cargada_por: 'memoria', momento: Date.now() };
  deducciones = [...deducciones.filter((x) => !(x.medio === d.medio && x.cuotas === d.cuotas)), guardada].sort(
    (a, b) => a.medio.localeCompare(b.medio) || a.cuotas - b.cuotas,
  );
  return structuredClone(guardada);
}

// Stored secrets: only whether each one is set ever comes back.

const secretos = new Map<string, SecretoVisible>();

export async function estadoSecretos(): Promise<SecretoVisible[]> {
  return [...secretos.values()].map((s) => ({ ...s }));
}

export async function guardarSecreto(nombre: string, valor: string): Promise<SecretoVisible> {
  anotar('guardarSecreto', [nombre, valor]);
  if (nombre === 'stripe_clave' && !/^sk_(test|live)_/.test(valor)) throw new Error('la clave tiene que empezar con sk_test_ o sk_live_');
  const s: SecretoVisible = { nombre, configurado: true, actualizado_por: 'memoria', momento: Date.now() };
  secretos.set(nombre, s);
  return { ...s };
}

export async function olvidarSecreto(nombre: string): Promise<SecretoVisible> {
  anotar('olvidarSecreto', [nombre]);
  secretos.delete(nombre);
  return { nombre, configurado: false, actualizado_por: 'memoria', momento: Date.now() };
}

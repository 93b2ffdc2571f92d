// The one way from the interface to the backend. Inside the program's window every function sends exactly
// one command through the shell's script module; in an ordinary browser it answers from memory instead.
import type { Centavos } from '@velkora/dinero';
import { normalizar } from '../sistema';
import { enteroSeguro } from './base';
import * as memoria from './memoria';
import type {
  AlertaConfig,
  Categoria,
  CierrePendiente,
  CierreVenta,
  ConfiguracionInicial,
  DatosCobro,
  Deduccion,
  Descuento,
  DescuentoAplicado,
  EntornoLocal,
  EquipoLocal,
  EstadoAcceso,
  EstadoCentral,
  EstadoQr,
  EstadoTerminal,
  IntegridadAuditoria,
  MedioPago,
  MovimientoGuardado,
  Periodo,
  ProductoGuardado,
  Recibo,
  RenglonVenta,
  RespaldoVisible,
  RespuestaQr,
  ResumenDemostracion,
  ResumenEnvio,
  Rol,
  RolUsuario,
  SecretoVisible,
  Usuario,
  Venta,
  Vinculo,
} from './tipos';

export * from './tipos';
export {
  ALFABETO_RECUPERACION,
  EQUIPO_VACIO,
  FORMA_RECUPERACION,
  LADO_IMAGEN,
  LARGO_CODIGO,
  STRIPE_CLAVE,
  STRIPE_LECTOR,
  TOPE_IMAGEN,
  crearIdOperacion,
  enteroSeguro,
  normalizarCodigoRecuperacion,
} from './base';
export { achicarImagen } from './imagen';

type Argumentos = Record<string, unknown>;
type Llamada = (cmd: string, args: Argumentos) => Promise<unknown>;

/** What the one shell test of this page found. */
type Salida =
  | { modo: 'ventana'; llamar: Llamada }
  | { modo: 'navegador' }
  | { modo: 'falla'; mensaje: string };

const SIN_MENSAJE = 'el proceso principal no dijo qué falló';

let prueba: Promise<Salida> | undefined;

// Only a page the program serves itself may call commands; anywhere else the bridge answers from memory.
// Inside the program a missing channel is a fault to show, never a reason to pretend with memory.
async function probarVentana(): Promise<Salida> {
  if (globalThis.location?.protocol !== 'velkora:') return { modo: 'navegador' };
  let nucleo: typeof import('./nucleo');
  try {
    nucleo = await import('./nucleo');
  } catch (e) {
    return { modo: 'falla', mensaje: `no se pudo cargar el módulo de comandos de la ventana: ${textoDeError(e)}` };
  }
  if (!nucleo.enVentana()) {
    return { modo: 'falla', mensaje: 'la ventana no ofrece el canal de comandos del programa' };
  }
  return {
    modo: 'ventana',
    llamar: (cmd, args) =>
      Promise.resolve()
        .then(() => nucleo.invocar(cmd, args))
        .catch((e: unknown) => {
          throw envolverError(e);
        }),
  };
}

function jsonSeguro(valor: unknown): string {
  try {
    return JSON.stringify(valor) ?? '';
  } catch {
    // Cycles and BigInt values have no JSON text.
    try {
      return String(valor);
    } catch {
      return '';
    }
  }
}

function textoDeError(e: unknown): string {
  if (typeof e === 'string') return e;
  if (typeof e === 'object' && e !== null && 'message' in e) {
    const mensaje = (e as { message: unknown }).message;
    return typeof mensaje === 'string' ? mensaje : jsonSeguro(mensaje);
  }
  return jsonSeguro(e);
}

/** A rejection of the shell becomes an Error whose message is the text to show. */
function envolverError(e: unknown): Error {
  if (e instanceof Error) return e;
  return new Error(textoDeError(e) || SIN_MENSAJE);
}

async function ejecutar<T>(
  cmd: string,
  args: Argumentos,
  enMemoria: () => Promise<T>,
  deVentana: (respuesta: unknown) => T = (respuesta) => respuesta as T,
): Promise<T> {
  // Every call made while the test is pending shares it; it runs once per page.
  const salida = await (prueba ??= probarVentana());
  switch (salida.modo) {
    case 'ventana':
      return deVentana(await salida.llamar(cmd, args));
    case 'navegador':
      return enMemoria();
    case 'falla':
      throw new Error(salida.mensaje);
  }
}

const nada = (): void => undefined;

interface EntornoBackend {
  sistema: string;
  version: string;
  ruta_datos: string;
  terminal_id: string;
}

// Access and users.

export function leerEntorno(): Promise<EntornoLocal> {
  return ejecutar('entorno', {}, memoria.leerEntorno, (r) => {
    const e = r as EntornoBackend;
    return {
      sistema: normalizar(e.sistema),
      version: e.version,
      rutaDatos: e.ruta_datos,
      persistente: true,
      terminalId: e.terminal_id,
    };
  });
}

export function leerEstadoAcceso(): Promise<EstadoAcceso> {
  return ejecutar('estado_acceso', {}, memoria.leerEstadoAcceso, (r) => ({
    ...(r as Omit<EstadoAcceso, 'real'>),
    real: true,
  }));
}

export function configurarEquipo(
  negocio: string,
  nombre: string,
  usuario: string,
  contrasena: string,
): Promise<ConfiguracionInicial> {
  return ejecutar('configurar_equipo', { negocio, nombre, usuario, contrasena }, () =>
    memoria.configurarEquipo(negocio, nombre, usuario, contrasena),
  );
}

export function abrirSesion(codigo: string): Promise<Usuario> {
  return ejecutar('abrir_sesion', { codigo }, () => memoria.abrirSesion(codigo));
}

export function cerrarSesion(): Promise<void> {
  return ejecutar('cerrar_sesion', {}, memoria.cerrarSesion, nada);
}

export function recuperarAcceso(codigo: string, usuario: string, contrasena: string): Promise<string> {
  return ejecutar('recuperar_acceso', { codigo, usuario, contrasena }, memoria.recuperarAcceso);
}

export function cambiarMiContrasena(actual: string, nueva: string): Promise<void> {
  return ejecutar('cambiar_mi_contrasena', { actual, nueva }, memoria.cambiarMiContrasena, nada);
}

export function listarUsuarios(): Promise<Usuario[]> {
  return ejecutar('listar_usuarios', {}, memoria.listarUsuarios);
}

export function crearUsuario(
  usuario: string,
  nombre: string,
  rol: RolUsuario,
  contrasena: string,
  cajaAsignada: string,
): Promise<Usuario> {
  return ejecutar(
    'crear_usuario',
    { usuario, nombre, rol, contrasena, cajaAsignada },
    memoria.crearUsuario,
  );
}

export function cambiarEstadoUsuario(id: string, activo: boolean): Promise<Usuario> {
  return ejecutar('cambiar_estado_usuario', { id, activo }, memoria.cambiarEstadoUsuario);
}

export function asignarCaja(id: string, caja: string): Promise<Usuario> {
  return ejecutar('asignar_caja', { id, caja }, memoria.asignarCaja);
}

export function ponerContrasenaUsuario(id: string, contrasena: string): Promise<Usuario> {
  return ejecutar('poner_contrasena_usuario', { id, contrasena }, memoria.ponerContrasenaUsuario);
}

// Stored secrets, station record, backups and checks.

export function estadoSecretos(): Promise<SecretoVisible[]> {
  return ejecutar('estado_secretos', {}, memoria.estadoSecretos);
}

export function guardarSecreto(nombre: string, valor: string): Promise<SecretoVisible> {
  return ejecutar('guardar_secreto', { nombre, valor }, memoria.guardarSecreto);
}

export function olvidarSecreto(nombre: string): Promise<SecretoVisible> {
  return ejecutar('olvidar_secreto', { nombre }, memoria.olvidarSecreto);
}

export function leerEquipo(): Promise<EquipoLocal> {
  return ejecutar('leer_equipo', {}, memoria.leerEquipo);
}

export function guardarEquipo(nuevo: EquipoLocal): Promise<EquipoLocal> {
  return ejecutar('guardar_equipo', { nuevo }, () => memoria.guardarEquipo(nuevo));
}

export function listarRespaldos(): Promise<RespaldoVisible[]> {
  return ejecutar('listar_respaldos', {}, memoria.listarRespaldos);
}

export function crearRespaldo(): Promise<RespaldoVisible> {
  return ejecutar('crear_respaldo', {}, memoria.crearRespaldo);
}

export function verificarRespaldo(id: string): Promise<RespaldoVisible> {
  return ejecutar('verificar_respaldo', { id }, memoria.verificarRespaldo);
}

export function verificarAuditoria(): Promise<IntegridadAuditoria> {
  return ejecutar('verificar_auditoria', {}, memoria.verificarAuditoria);
}

export function revisarConfiguracion(): Promise<AlertaConfig[]> {
  return ejecutar('revisar_configuracion', {}, memoria.revisarConfiguracion);
}

// Catalog.

export function listarProductos(): Promise<ProductoGuardado[]> {
  return ejecutar('listar_productos', {}, memoria.listarProductos);
}

export function buscarProducto(codigo: string): Promise<ProductoGuardado | null> {
  return ejecutar('buscar_producto', { codigo }, () => memoria.buscarProducto(codigo));
}

export function guardarProducto(producto: ProductoGuardado): Promise<ProductoGuardado> {
  return ejecutar('guardar_producto', { producto }, () => memoria.guardarProducto(producto));
}

export function reponerStock(id: string, unidades: number): Promise<ProductoGuardado> {
  return ejecutar('reponer_stock', { id, unidades }, () => memoria.reponerStock(id, unidades));
}

export function darDeBajaProducto(id: string, motivo: string): Promise<ProductoGuardado> {
  return ejecutar('dar_de_baja_producto', { id, motivo }, memoria.darDeBajaProducto);
}

export function reactivarProducto(id: string): Promise<ProductoGuardado> {
  return ejecutar('reactivar_producto', { id }, memoria.reactivarProducto);
}

export function eliminarProducto(id: string, motivo: string): Promise<void> {
  return ejecutar('eliminar_producto', { id, motivo }, memoria.eliminarProducto, nada);
}

export function proximoOrden(): Promise<number> {
  return ejecutar('proximo_orden', {}, memoria.proximoOrden);
}

export function listarCategorias(): Promise<Categoria[]> {
  return ejecutar('listar_categorias', {}, memoria.listarCategorias);
}

export function guardarCategoria(id: string, nombre: string, activa: boolean): Promise<Categoria> {
  return ejecutar('guardar_categoria', { id, nombre, activa }, () =>
    memoria.guardarCategoria(id, nombre, activa),
  );
}

export function listarDescuentos(): Promise<Descuento[]> {
  return ejecutar('listar_descuentos', {}, memoria.listarDescuentos);
}

export function buscarDescuento(codigo: string): Promise<Descuento | null> {
  return ejecutar('buscar_descuento', { codigo }, () => memoria.buscarDescuento(codigo));
}

export function guardarDescuento(descuento: Descuento): Promise<Descuento> {
  return ejecutar('guardar_descuento', { descuento }, () => memoria.guardarDescuento(descuento));
}

export function eliminarDescuento(id: string): Promise<void> {
  return ejecutar('eliminar_descuento', { id }, memoria.eliminarDescuento, nada);
}

export function listarDeducciones(): Promise<Deduccion[]> {
  return ejecutar('listar_deducciones', {}, memoria.listarDeducciones);
}

export function guardarDeduccion(deduccion: Deduccion): Promise<Deduccion> {
  return ejecutar('guardar_deduccion', { deduccion }, memoria.guardarDeduccion);
}

export function netoConfigurado(): Promise<boolean> {
  return ejecutar('neto_configurado', {}, memoria.netoConfigurado);
}

/** Resolves with the image identifier. */
export function guardarImagen(tipo: string, datos: string): Promise<string> {
  return ejecutar('guardar_imagen', { tipo, datos }, memoria.guardarImagen);
}

/** A data URL for an image source, or an empty text. */
export function leerImagen(id: string): Promise<string> {
  return ejecutar('leer_imagen', { id }, () => memoria.leerImagen(id));
}

export function cargarDemostracion(): Promise<ResumenDemostracion> {
  return ejecutar('cargar_demostracion', {}, memoria.cargarDemostracion);
}

/** Resolves with how many demo products were retired. */
export function quitarDemostracion(): Promise<number> {
  return ejecutar('quitar_demostracion', {}, memoria.quitarDemostracion);
}

/** Pairs of [code, name]. */
export function codigosDemostracion(): Promise<[string, string][]> {
  return ejecutar('codigos_demostracion', {}, memoria.codigosDemostracion);
}

export function enPrueba(): Promise<boolean> {
  return ejecutar('en_prueba', {}, memoria.enPrueba);
}

export function entrarEnPrueba(): Promise<void> {
  return ejecutar('entrar_en_prueba', {}, memoria.entrarEnPrueba, nada);
}

export function salirDePrueba(): Promise<void> {
  return ejecutar('salir_de_prueba', {}, memoria.salirDePrueba, nada);
}

// Sales and movements.

export async function registrarVenta(
  renglones: RenglonVenta[],
  medio: MedioPago,
  datos: DatosCobro,
  descuento?: DescuentoAplicado,
): Promise<CierreVenta> {
  // Amounts are checked before anything is sent, in both modes.
  const pedido = {
    renglones,
    medio,
    descuento_centavos: descuento ? enteroSeguro(descuento.centavos, 'Descuento') : 0,
    descuento_nombre: descuento ? descuento.nombre : '',
    cuotas: datos.cuotas ?? 0,
  };
  const importeRecibidoCentavos =
    datos.importeRecibidoCentavos === undefined
      ? null
      : enteroSeguro(datos.importeRecibidoCentavos, 'Importe recibido');
  return ejecutar(
    'registrar_venta',
    { pedido, operacionId: datos.operacionId, importeRecibidoCentavos },
    () => memoria.registrarVenta(renglones, medio, datos, descuento),
  );
}

export function repararCierre(operacionId: string): Promise<CierreVenta> {
  return ejecutar('reparar_cierre', { operacionId }, memoria.repararCierre);
}

export function listarCierresIncompletos(): Promise<CierrePendiente[]> {
  return ejecutar('listar_cierres_incompletos', {}, memoria.listarCierresIncompletos);
}

/** Both ends always go, an open one as null, so the command's keys are the same on every call. */
const argumentosDe = (periodo: Periodo) => ({ desde: periodo.desde ?? null, hasta: periodo.hasta ?? null });

export function listarVentas(periodo: Periodo = {}): Promise<Venta[]> {
  return ejecutar('listar_ventas', argumentosDe(periodo), () => memoria.listarVentas(periodo));
}

export function listarMovimientos(periodo: Periodo = {}): Promise<MovimientoGuardado[]> {
  return ejecutar('listar_movimientos', argumentosDe(periodo), () => memoria.listarMovimientos(periodo));
}

export async function registrarMovimiento(
  monto: Centavos,
  medio: string,
  origen = 'caja',
): Promise<Recibo> {
  if (monto <= 0n) throw new Error('El importe tiene que ser mayor que cero.');
  const montoCentavos = enteroSeguro(monto, 'Importe');
  return ejecutar('registrar_movimiento', { montoCentavos, medio, origen }, () =>
    memoria.registrarMovimiento(montoCentavos, medio, origen),
  );
}

export function registrarDialogoImpresion(documentoId: string): Promise<void> {
  return ejecutar(
    'registrar_dialogo_impresion',
    { documentoId },
    () => memoria.registrarDialogoImpresion(documentoId),
    nada,
  );
}

// Payment terminal and QR.

export function leerEstadoTerminal(): Promise<EstadoTerminal> {
  return ejecutar('estado_terminal', {}, memoria.leerEstadoTerminal);
}

export function acercarTarjeta(clave: string): Promise<void> {
  return ejecutar('acercar_tarjeta', { clave }, () => memoria.acercarTarjeta(clave), nada);
}

export function retirarTarjeta(): Promise<void> {
  return ejecutar('retirar_tarjeta', {}, memoria.retirarTarjeta, nada);
}

export function leerEstadoQr(): Promise<EstadoQr> {
  return ejecutar('estado_qr', {}, memoria.leerEstadoQr);
}

export function responderQr(respuesta: RespuestaQr): Promise<void> {
  return ejecutar('responder_qr', { respuesta }, () => memoria.responderQr(respuesta), nada);
}

// Central station and linking.

export function leerEstadoCentral(): Promise<EstadoCentral> {
  return ejecutar('estado_central', {}, memoria.leerEstadoCentral);
}

export function iniciarCentral(): Promise<EstadoCentral> {
  return ejecutar('iniciar_central', {}, memoria.iniciarCentral);
}

export function detenerCentral(): Promise<EstadoCentral> {
  return ejecutar('detener_central', {}, memoria.detenerCentral);
}

export function listarVinculos(): Promise<Vinculo[]> {
  return ejecutar('listar_vinculos', {}, memoria.listarVinculos);
}

export function aprobarVinculo(terminalId: string): Promise<Vinculo> {
  return ejecutar('aprobar_vinculo', { terminalId }, memoria.aprobarVinculo);
}

export function rechazarVinculo(terminalId: string, motivo: string): Promise<Vinculo> {
  return ejecutar('rechazar_vinculo', { terminalId, motivo }, memoria.rechazarVinculo);
}

export function solicitarVinculo(): Promise<void> {
  return ejecutar('solicitar_vinculo', {}, memoria.solicitarVinculo, nada);
}

export function pendientesDeEnvio(): Promise<number> {
  return ejecutar('pendientes_de_envio', {}, memoria.pendientesDeEnvio);
}

export function sincronizarConCentral(): Promise<ResumenEnvio> {
  return ejecutar('sincronizar_con_central', {}, memoria.sincronizarConCentral);
}

/** `codigo` is an access code of the central station. */
export function cambiarModoConCentral(codigo: string, rol: Rol): Promise<EquipoLocal> {
  return ejecutar('cambiar_modo_con_central', { codigo, rol }, memoria.cambiarModoConCentral);
}

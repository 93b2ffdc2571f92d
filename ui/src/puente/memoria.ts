// Browser mode: outside the desktop window every bridge function answers from these module variables.
// Nothing is encrypted or stored; a page reload starts again from nothing.
import { restar, type Centavos } from '@velkora/dinero';
import { emitirCodigo, sumarRenglones, type Renglon } from '@velkora/dominio';
import { version } from '../../package.json';
import { EQUIPO_VACIO, crearIdOperacion, enteroSeguro } from './base';
import type {
  Categoria,
  CierreVenta,
  ConfiguracionInicial,
  DatosCobro,
  Descuento,
  DescuentoAplicado,
  EntornoLocal,
  EquipoLocal,
  EstadoAcceso,
  EstadoCentral,
  EstadoQr,
  EstadoTerminal,
  IntegridadAuditoria,
  MovimientoGuardado,
  Periodo,
  ProductoGuardado,
  Recibo,
  RenglonVenta,
  ResumenCobro,
  ResumenDemostracion,
  Sistema,
  TarjetaSimulada,
  Usuario,
  Venta,
  Vinculo,
} from './tipos';

export const TEXTO_VENTANA = 'Esto solo funciona dentro de la ventana de escritorio.';

const CATEGORIA_DEMOSTRACION = 'Demostración';
// A fixed code of the real form, so that what the screens show of it looks as it will.
const CODIGO_RECUPERACION_MUESTRA = 'KGNM-DEEV-BQSD-PCAW-RRMH-T7X3';

// The same three cards as the backend's card simulator.
const TARJETAS: readonly TarjetaSimulada[] = [
  {
    clave: 'debito_ok',
    etiqueta: 'Débito con fondos',
    marca: 'visa',
    tipo: 'debito',
    numero_visible: '4000 0566 5566 5556',
    ultimos_cuatro: '5556',
    rechazo: '',
  },
  {
    clave: 'credito_ok',
    etiqueta: 'Crédito',
    marca: 'visa',
    tipo: 'credito',
    numero_visible: '4242 4242 4242 4242',
    ultimos_cuatro: '4242',
    rechazo: '',
  },
  {
    clave: 'debito_sin_fondos',
    etiqueta: 'Débito sin fondos',
    marca: 'visa',
    tipo: 'debito',
    numero_visible: '4000 0000 0000 9995',
    ultimos_cuatro: '9995',
    rechazo: 'fondos_insuficientes',
  },
];

// The same three products as the backend's demo data, all at 21 %.
const PRODUCTOS_DEMOSTRACION = [
  { nombre: 'Café en grano 340 g', precio: 18500, costo: 9200, otros: 0, stock: 24 },
  { nombre: 'Agua mineral 500 ml', precio: 1800, costo: 1350, otros: 250, stock: 60 },
  { nombre: 'Cargador USB-C 20 W', precio: 12000, costo: 11400, otros: 300, stock: 8 },
] as const;
// 21 % in both of the product's units, written out: the fixture computes nothing.
const IMPUESTO_DEMOSTRACION = { ppm: 210000, base10000: 2100 } as const;

let movimientos: MovimientoGuardado[] = [];
let configurado = false;
let usuario: Usuario | null = null;
let categorias: Categoria[] = [];
let productos: ProductoGuardado[] = [];
let descuentos: Descuento[] = [];
/** Newest first. */
let ventas: Venta[] = [];
let equipo: EquipoLocal = { ...EQUIPO_VACIO };
let tarjetaEnLector: TarjetaSimulada | null = null;
// Empty and 0 unless a test seeds them: the browser has no central station.
let vinculos: Vinculo[] = [];
let pendientes = 0;

const ahora = () => Date.now();
const copia = <T>(valor: T): T => structuredClone(valor);
/** The instants of a period, as the backend takes them: an end before the start is refused, equal ends are empty. */
function enPeriodo({ desde, hasta }: Periodo): (ms: number) => boolean {
  if (desde !== undefined && hasta !== undefined && hasta < desde) throw new Error('el período termina antes de empezar');
  return (ms) => (desde === undefined || ms >= desde) && (hasta === undefined || ms < hasta);
}
const idCorto = () => crearIdOperacion().slice(0, 16);

async function soloEnVentana(): Promise<never> {
  throw new Error(TEXTO_VENTANA);
}

function usuarioDeMuestra(login: string, nombre: string): Usuario {
  return {
    id: 'memoria',
    usuario: login,
    nombre,
    rol: 'gerente',
    activo: true,
    caja_asignada: '',
    creado_por: '',
    momento: ahora(),
  };
}

function reemplazarOAgregar<T extends { id: string }>(lista: T[], registro: T): T[] {
  const i = lista.findIndex((r) => r.id === registro.id);
  if (i < 0) return [...lista, registro];
  const nueva = [...lista];
  nueva[i] = registro;
  return nueva;
}

function sistemaDelNavegador(): Sistema {
  const agente = globalThis.navigator?.userAgent ?? '';
  if (agente.includes('Mac')) return 'macos';
  if (agente.includes('Windows')) return 'windows';
  return 'linux';
}

// Access and users.

export async function leerEntorno(): Promise<EntornoLocal> {
  return {
    sistema: sistemaDelNavegador(),
    version,
    rutaDatos: 'memoria del navegador',
    persistente: false,
    terminalId: '',
  };
}

export async function leerEstadoAcceso(): Promise<EstadoAcceso> {
  return { configurado, abierto: usuario !== null, usuario: copia(usuario), real: false };
}

export async function configurarEquipo(
  negocio: string,
  nombre: string,
  login: string,
  _contrasena: string,
): Promise<ConfiguracionInicial> {
  usuario = usuarioDeMuestra(login, nombre);
  configurado = true;
  equipo = { ...equipo, negocio };
  return { codigo_recuperacion: CODIGO_RECUPERACION_MUESTRA, usuario: copia(usuario) };
}

export async function abrirSesion(_codigo: string): Promise<Usuario> {
  usuario = usuarioDeMuestra('demostracion', 'Sin ventana');
  configurado = true;
  return copia(usuario);
}

export async function cerrarSesion(): Promise<void> {
  usuario = null;
}

export async function listarUsuarios(): Promise<Usuario[]> {
  return usuario ? [copia(usuario)] : [];
}

export const recuperarAcceso = soloEnVentana;
export const cambiarMiContrasena = soloEnVentana;
export const crearUsuario = soloEnVentana;
export const cambiarEstadoUsuario = soloEnVentana;
export const asignarCaja = soloEnVentana;
export const ponerContrasenaUsuario = soloEnVentana;

// Station and central station.

export async function leerEquipo(): Promise<EquipoLocal> {
  return copia(equipo);
}

export async function guardarEquipo(nuevo: EquipoLocal): Promise<EquipoLocal> {
  equipo = { ...copia(nuevo), guardado_en: ahora() };
  return copia(equipo);
}

export async function leerEstadoCentral(): Promise<EstadoCentral> {
  return {
    escuchando: false,
    puerto: equipo.puerto,
    huella: '',
    direccion: 'sin determinar',
    aprobadas: 0,
    pendientes: 0,
  };
}

export const iniciarCentral = soloEnVentana;
export const detenerCentral = soloEnVentana;
export const aprobarVinculo = soloEnVentana;
export const rechazarVinculo = soloEnVentana;
export const solicitarVinculo = soloEnVentana;
export const sincronizarConCentral = soloEnVentana;
export const cambiarModoConCentral = soloEnVentana;

export async function listarVinculos(): Promise<Vinculo[]> {
  return copia(vinculos);
}

export async function pendientesDeEnvio(): Promise<number> {
  return pendientes;
}

// Movements.

/** The amount has already passed the bridge's checks. */
export async function registrarMovimiento(
  montoCentavos: number,
  medio: string,
  origen: string,
): Promise<Recibo> {
  const momento = ahora();
  const id = crearIdOperacion();
  movimientos.push({
    id,
    monto_centavos: montoCentavos,
    medio,
    origen,
    ocurrido_en: momento,
    registrado_en: momento,
    terminal_id: '',
    terminal_nombre: '',
    moneda: '',
  });
  return { id, guardados: movimientos.length };
}

export async function listarMovimientos(periodo: Periodo = {}): Promise<MovimientoGuardado[]> {
  const dentro = enPeriodo(periodo);
  return copia(movimientos.filter((m) => dentro(m.ocurrido_en))).reverse();
}

// Catalog.

export async function listarCategorias(): Promise<Categoria[]> {
  return copia(categorias);
}

export async function guardarCategoria(id: string, nombre: string, activa: boolean): Promise<Categoria> {
  const categoria: Categoria = { id: id || idCorto(), nombre, activa, momento: ahora() };
  categorias = reemplazarOAgregar(categorias, categoria);
  return copia(categoria);
}

export async function listarProductos(): Promise<ProductoGuardado[]> {
  return copia(productos);
}

function ordenSiguiente(): number {
  return productos.reduce((alto, p) => Math.max(alto, p.orden), 0) + 1;
}

export async function proximoOrden(): Promise<number> {
  return ordenSiguiente();
}

export async function guardarProducto(producto: ProductoGuardado): Promise<ProductoGuardado> {
  const guardado: ProductoGuardado = { ...copia(producto), id: producto.id || idCorto(), momento: ahora() };
  productos = reemplazarOAgregar(productos, guardado);
  return copia(guardado);
}

export async function reponerStock(id: string, unidades: number): Promise<ProductoGuardado> {
  const producto = productos.find((p) => p.id === id);
  if (!producto) throw new Error('ese producto no existe');
  producto.stock += unidades;
  return copia(producto);
}

export async function buscarProducto(codigo: string): Promise<ProductoGuardado | null> {
  const buscado = codigo.trim();
  const producto = productos.find((p) => p.activo && p.codigo === buscado);
  return producto ? copia(producto) : null;
}

export const darDeBajaProducto = soloEnVentana;
export const eliminarProducto = soloEnVentana;
export const reactivarProducto = soloEnVentana;
export const guardarImagen = soloEnVentana;

export async function leerImagen(_id: string): Promise<string> {
  return '';
}

// Discounts, deductions and the rest of the back office.

export async function listarDescuentos(): Promise<Descuento[]> {
  return copia(descuentos);
}

export async function guardarDescuento(descuento: Descuento): Promise<Descuento> {
  const guardado: Descuento = {
    ...copia(descuento),
    id: descuento.id || idCorto(),
    codigo: descuento.codigo.trim().toUpperCase(),
    momento: ahora(),
  };
  descuentos = reemplazarOAgregar(descuentos, guardado);
  return copia(guardado);
}

export async function buscarDescuento(codigo: string): Promise<Descuento | null> {
  const buscado = codigo.trim().toUpperCase();
  const descuento = descuentos.find((d) => d.activo && d.codigo === buscado);
  return descuento ? copia(descuento) : null;
}

export const eliminarDescuento = soloEnVentana;

async function listaVacia(): Promise<never[]> {
  return [];
}

export const listarDeducciones = listaVacia;
export const estadoSecretos = listaVacia;
export const listarRespaldos = listaVacia;
export const listarCierresIncompletos = listaVacia;
export const revisarConfiguracion = listaVacia;

export const guardarDeduccion = soloEnVentana;
export const guardarSecreto = soloEnVentana;
export const olvidarSecreto = soloEnVentana;
export const crearRespaldo = soloEnVentana;
export const verificarRespaldo = soloEnVentana;
export const repararCierre = soloEnVentana;

export async function netoConfigurado(): Promise<boolean> {
  return false;
}

export async function verificarAuditoria(): Promise<IntegridadAuditoria> {
  return { valida: true, total: 0, primer_error: null, cabeza: '' };
}

// Simulated card reader and QR.

export async function leerEstadoTerminal(): Promise<EstadoTerminal> {
  return { configurado: 'simulador', simulado: true, tarjetas: copia([...TARJETAS]) };
}

export async function acercarTarjeta(clave: string): Promise<void> {
  const tarjeta = TARJETAS.find((t) => t.clave === clave);
  if (!tarjeta) throw new Error('esa tarjeta no existe en el simulador');
  tarjetaEnLector = tarjeta;
}

export async function retirarTarjeta(): Promise<void> {
  tarjetaEnLector = null;
}

export async function leerEstadoQr(): Promise<EstadoQr> {
  return { esperando: false, monto_centavos: 0, ancho: 0, modulos: [] };
}

export async function responderQr(_respuesta: string): Promise<void> {}

// Demo products.

function categoriaDemostracion(): Categoria | undefined {
  return categorias.find((c) => c.nombre === CATEGORIA_DEMOSTRACION);
}

export async function cargarDemostracion(): Promise<ResumenDemostracion> {
  let categoria = categoriaDemostracion();
  if (!categoria) {
    categoria = { id: idCorto(), nombre: CATEGORIA_DEMOSTRACION, activa: true, momento: ahora() };
    categorias = [...categorias, categoria];
  }
  let creados = 0;
  let yaEstaban = 0;
  for (const semilla of PRODUCTOS_DEMOSTRACION) {
    const existente = productos.find(
      (p) => p.nombre === semilla.nombre && p.categoria_id === categoria.id,
    );
    if (existente) {
      if (!existente.activo) {
        existente.activo = true;
        existente.momento = ahora();
      }
      yaEstaban++;
      continue;
    }
    const orden = ordenSiguiente();
    productos = [
      ...productos,
      {
        id: idCorto(),
        codigo: emitirCodigo(orden),
        nombre: semilla.nombre,
        categoria_id: categoria.id,
        precio_centavos: semilla.precio,
        costo_centavos: semilla.costo,
        iva_base10000: IMPUESTO_DEMOSTRACION.base10000,
        impuesto_ppm: IMPUESTO_DEMOSTRACION.ppm,
        otros_costos_base10000: semilla.otros,
        stock: semilla.stock,
        activo: true,
        orden,
        momento: ahora(),
      },
    ];
    creados++;
  }
  return { categoria_id: categoria.id, creados, ya_estaban: yaEstaban };
}

export async function quitarDemostracion(): Promise<number> {
  const categoria = categoriaDemostracion();
  if (!categoria) return 0;
  let retirados = 0;
  for (const p of productos) {
    if (p.categoria_id === categoria.id && p.activo) {
      p.activo = false;
      p.momento = ahora();
      retirados++;
    }
  }
  return retirados;
}

export async function codigosDemostracion(): Promise<[string, string][]> {
  const categoria = categoriaDemostracion();
  if (!categoria) return [];
  return productos
    .filter((p) => p.categoria_id === categoria.id && p.activo)
    .map((p): [string, string] => [p.codigo, p.nombre]);
}

// Practice mode: the browser is itself a rehearsal without records.

export async function enPrueba(): Promise<boolean> {
  return true;
}

export async function entrarEnPrueba(): Promise<void> {}

export async function salirDePrueba(): Promise<void> {}

// Sales.

/** A sale line's money as the pricing package counts it. */
function dineroDelRenglon(r: RenglonVenta): Renglon {
  return {
    bruto: BigInt(r.bruto),
    impuesto: BigInt(r.impuesto),
    gravado: BigInt(r.gravado),
    costoMercaderia: BigInt(r.costo_mercaderia),
    otrosCostos: BigInt(r.otros_costos),
    ganancia: BigInt(r.ganancia),
  };
}

/** Takes the card off the reader and checks it can pay by the chosen method. */
function tarjetaParaCobrar(medio: string): TarjetaSimulada {
  const tarjeta = tarjetaEnLector;
  tarjetaEnLector = null;
  if (!tarjeta) throw new Error('no se acercó ninguna tarjeta al lector');
  if (tarjeta.rechazo === 'fondos_insuficientes') throw new Error('la tarjeta no tiene fondos suficientes');
  if (tarjeta.rechazo !== '') throw new Error('el emisor rechazó la operación');
  const esperado = tarjeta.tipo === 'credito' ? 'Crédito' : 'Débito';
  if (medio !== esperado) throw new Error(`se eligió ${medio.toLowerCase()} y la tarjeta es de ${tarjeta.tipo}`);
  return tarjeta;
}

export async function registrarVenta(
  renglones: RenglonVenta[],
  medio: string,
  datos: DatosCobro,
  descuento?: DescuentoAplicado,
): Promise<CierreVenta> {
  const tarjeta = medio === 'Efectivo' ? null : tarjetaParaCobrar(medio);

  const total = sumarRenglones(renglones.map(dineroDelRenglon));
  const enRango = (valor: Centavos) => enteroSeguro(valor, 'Total de la venta');
  const sumas = {
    bruto: enRango(total.bruto),
    impuesto: enRango(total.impuesto),
    gravado: enRango(total.gravado),
    costo_mercaderia: enRango(total.costoMercaderia),
    otros_costos: enRango(total.otrosCostos),
    ganancia: enRango(total.ganancia),
  };

  // As in the backend, the discount comes off before the cash check, the change and the movement;
  // the sale's bruto keeps the gross.
  const descuentoCentavos: Centavos = descuento?.centavos ?? 0n;
  const aCobrarExacto = restar(total.bruto, descuentoCentavos);
  const aCobrar = enRango(aCobrarExacto);
  const recibido: Centavos = datos.importeRecibidoCentavos ?? 0n;
  if (!tarjeta && recibido < aCobrarExacto) {
    throw new Error('El importe recibido no alcanza el total de la operación.');
  }

  const momento = ahora();
  const autorizacion = String(momento % 1000000).padStart(6, '0');
  const venta: Venta = {
    id: idCorto(),
    movimiento_id: datos.operacionId,
    operacion_id: datos.operacionId,
    pago_token: datos.operacionId,
    renglones: copia(renglones),
    ...sumas,
    medio,
    descuento_centavos: enteroSeguro(descuentoCentavos, 'Descuento'),
    descuento_nombre: descuento?.nombre ?? '',
    moneda: equipo.moneda,
    usuario_nombre: usuario?.nombre ?? '',
    terminal_nombre: equipo.nombre,
    evidencia_id: crearIdOperacion(),
    ...(tarjeta
      ? {
          tipo_tarjeta: tarjeta.tipo,
          marca_tarjeta: tarjeta.marca,
          ultimos_cuatro: tarjeta.ultimos_cuatro,
          codigo_autorizacion: autorizacion,
          presentacion: 'contactless',
          cuotas: datos.cuotas ?? 0,
          importe_recibido_centavos: aCobrar,
          cambio_centavos: 0,
        }
      : {
          tipo_tarjeta: 'cash',
          cuotas: 0,
          importe_recibido_centavos: enteroSeguro(recibido, 'Importe recibido'),
          cambio_centavos: enteroSeguro(restar(recibido, aCobrarExacto), 'Cambio'),
        }),
    momento,
  };

  for (const r of renglones) {
    const producto = productos.find((p) => p.id === r.producto_id);
    if (producto) producto.stock -= r.unidades;
  }

  movimientos.push({
    id: datos.operacionId,
    monto_centavos: aCobrar,
    medio,
    origen: 'caja',
    ocurrido_en: momento,
    registrado_en: momento,
    terminal_id: '',
    terminal_nombre: equipo.nombre,
    moneda: equipo.moneda,
  });
  ventas = [venta, ...ventas];

  const cobro: ResumenCobro = tarjeta
    ? {
        proveedor: 'terminal:simulador',
        marca: tarjeta.marca,
        tipo: tarjeta.tipo,
        ultimos_cuatro: tarjeta.ultimos_cuatro,
        autorizacion,
        presentacion: 'contactless',
      }
    : { proveedor: 'efectivo', marca: '', tipo: 'cash', ultimos_cuatro: '', autorizacion: '', presentacion: '' };

  return {
    venta: copia(venta),
    documento: {
      id: datos.operacionId,
      tipo: 'comprobante_interno_no_fiscal',
      venta_id: venta.id,
      texto: '',
      texto_hash: '',
      creado_en: momento,
      estado_impresion: 'pendiente',
    },
    cobro,
  };
}

export async function registrarDialogoImpresion(_documentoId: string): Promise<void> {}

export async function listarVentas(periodo: Periodo = {}): Promise<Venta[]> {
  const dentro = enPeriodo(periodo);
  return copia(ventas.filter((v) => dentro(v.momento)));
}

// Test fixtures.

export interface Historial {
  /** In order of registration (the list answers them newest first). */
  movimientos?: MovimientoGuardado[];
  /** Newest first, as the list answers them. */
  ventas?: Venta[];
  vinculos?: Vinculo[];
  pendientes?: number;
}

/** For browser tests and measurements only: replaces the given parts of the stored history. */
export function sembrar(historial: Historial): void {
  if (historial.movimientos) movimientos = copia(historial.movimientos);
  if (historial.ventas) ventas = copia(historial.ventas);
  if (historial.vinculos) vinculos = copia(historial.vinculos);
  if (historial.pendientes !== undefined) pendientes = historial.pendientes;
}

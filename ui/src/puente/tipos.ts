// The interface's view of the backend's records. Field names are the records' own; numbers arrive as
// JSON numbers. The bridge passes results on as received and does not check them at run time.
import type { Centavos } from '@velkora/dinero';

export type RolUsuario = 'gerente' | 'cajero';
export type Rol = 'sin-definir' | 'central' | 'terminal';
export type Sistema = 'macos' | 'windows' | 'linux';
export type Idioma = 'es' | 'en';
export type ModoImpuesto = 'incluido' | 'agregado';
export type ModoPantalla = 'auto' | 'si' | 'no';
export type MedioPago = 'Efectivo' | 'Débito' | 'Crédito' | 'QR';
export type RespuestaQr = 'paga' | 'rechaza' | 'nada';
export type EstadoVinculo = 'pendiente' | 'aprobado' | 'rechazado';

export interface Usuario {
  id: string;
  usuario: string;
  nombre: string;
  rol: RolUsuario;
  activo: boolean;
  /** Empty: the user may work at any station. */
  caja_asignada: string;
  creado_por: string;
  momento: number;
}

export interface EstadoAcceso {
  configurado: boolean;
  abierto: boolean;
  usuario: Usuario | null;
  /** True inside the desktop window; false when the page answers from memory. */
  real: boolean;
}

export interface ConfiguracionInicial {
  codigo_recuperacion: string;
  usuario: Usuario;
}

export interface EquipoLocal {
  nombre: string;
  negocio: string;
  rol: Rol;
  puerto: number;
  central: string;
  huella_central: string;
  idioma: Idioma;
  moneda: string;
  terminal_pago: string;
  lector_marca?: string;
  lector_puerto?: number;
  modo_impuesto: ModoImpuesto;
  modo_pantalla: ModoPantalla;
  guardado_en: number;
}

export interface EntornoLocal {
  sistema: Sistema;
  version: string;
  rutaDatos: string;
  persistente: boolean;
  terminalId: string;
}

/**
 * The period a listing is asked for: the instants (ms) from `desde` on and before `hasta`, by a
 * sale's `momento` and a movement's `ocurrido_en`. An end left out is open; with neither the
 * listing is the whole history.
 */
export interface Periodo {
  desde?: number;
  hasta?: number;
}

export interface MovimientoGuardado {
  id: string;
  monto_centavos: number;
  medio: string;
  origen: string;
  ocurrido_en: number;
  registrado_en: number;
  /** This and the next two are empty in older records: this same station, the current currency. */
  terminal_id: string;
  terminal_nombre: string;
  moneda: string;
}

export interface Recibo {
  id: string;
  guardados: number;
}

export interface Categoria {
  id: string;
  nombre: string;
  activa: boolean;
  momento: number;
}

export interface ProductoGuardado {
  id: string;
  codigo: string;
  nombre: string;
  categoria_id: string;
  precio_centavos: number;
  costo_centavos: number;
  iva_base10000: number;
  /** Null in older records, which take the rate from `iva_base10000`. */
  impuesto_ppm: number | null;
  otros_costos_base10000: number;
  stock: number;
  activo: boolean;
  imagen_id?: string;
  orden: number;
  momento: number;
}

export interface RenglonVenta {
  producto_id: string;
  codigo: string;
  nombre: string;
  categoria_id: string;
  unidades: number;
  precio_unitario: number;
  costo_unitario: number;
  iva_base10000: number;
  impuesto_ppm: number | null;
  otros_costos_base10000: number;
  bruto: number;
  impuesto: number;
  gravado: number;
  costo_mercaderia: number;
  otros_costos: number;
  ganancia: number;
}

export interface Venta {
  id: string;
  movimiento_id: string;
  renglones: RenglonVenta[];
  bruto: number;
  impuesto: number;
  gravado: number;
  costo_mercaderia: number;
  otros_costos: number;
  ganancia: number;
  medio: string;
  descuento_centavos: number;
  descuento_nombre: string;
  moneda: string;
  usuario_id?: string;
  usuario_nombre: string;
  terminal_id?: string;
  terminal_nombre: string;
  // Absent in records of earlier versions.
  operacion_id?: string;
  evidencia_id?: string;
  pago_token?: string;
  cuenta_destino?: string;
  tipo_tarjeta?: string;
  marca_tarjeta?: string;
  ultimos_cuatro?: string;
  codigo_autorizacion?: string;
  presentacion?: string;
  cuotas?: number;
  importe_recibido_centavos?: number;
  cambio_centavos?: number;
  comision_centavos?: number;
  impuesto_comision_centavos?: number;
  retenciones_centavos?: number;
  neto_real_centavos?: number;
  neto_configurado?: boolean;
  momento: number;
}

export interface DocumentoVenta {
  id: string;
  tipo: 'comprobante_interno_no_fiscal';
  venta_id: string;
  texto: string;
  texto_hash: string;
  creado_en: number;
  estado_impresion: 'pendiente' | 'dialogo_presentado';
}

export interface ResumenCobro {
  proveedor: string;
  marca: string;
  tipo: string;
  ultimos_cuatro: string;
  autorizacion: string;
  presentacion: string;
}

export interface CierreVenta {
  venta: Venta;
  documento: DocumentoVenta;
  cobro: ResumenCobro;
}

export interface CierrePendiente {
  operacion_id: string;
  paso_actual: string;
  bruto_centavos: number;
  moneda: string;
  usuario_nombre: string;
  terminal_nombre: string;
  iniciado_en: number;
}

export interface TarjetaSimulada {
  clave: string;
  etiqueta: string;
  marca: string;
  tipo: string;
  numero_visible: string;
  ultimos_cuatro: string;
  /** Empty when the card authorises. */
  rechazo: string;
}

export interface EstadoTerminal {
  configurado: string;
  /** True only with the simulated reader. */
  simulado: boolean;
  tarjetas: TarjetaSimulada[];
}

export interface EstadoQr {
  esperando: boolean;
  monto_centavos: number;
  ancho: number;
  modulos: boolean[];
}

export interface Descuento {
  id: string;
  nombre: string;
  tipo: 'porcentaje' | 'importe';
  /** Parts per million for "porcentaje", cents for "importe". */
  valor: number;
  codigo: string;
  minimo_centavos: number;
  activo: boolean;
  creado_por: string;
  momento: number;
}

export interface Deduccion {
  id: string;
  medio: string;
  cuotas: number;
  // Rates in parts per million.
  comision_ppm: number;
  /** On the fee, not on the gross. */
  impuesto_comision_ppm: number;
  retenciones_ppm: number;
  dias_acreditacion: number;
  activa: boolean;
  cargada_por: string;
  momento: number;
}

export interface AlertaConfig {
  clave: string;
  nivel: 'falta' | 'aviso' | 'bien';
  detalle: string;
}

export interface ResumenDemostracion {
  categoria_id: string;
  creados: number;
  ya_estaban: number;
}

export interface RespaldoVisible {
  id: string;
  creado_en: number;
  creado_por: string;
  terminal_id: string;
  cantidad_archivos: number;
  bytes: string;
  integridad: 'pendiente' | 'verificada' | 'danada';
  verificado_en?: number | null;
}

export interface IntegridadAuditoria {
  valida: boolean;
  total: number;
  primer_error?: string | null;
  cabeza: string;
}

export interface ResumenEnvio {
  enviados: number;
  aceptados: number;
  duplicados: number;
  rechazados: number;
  pendientes: number;
}

export interface EstadoCentral {
  escuchando: boolean;
  puerto: number;
  huella: string;
  direccion: string;
  aprobadas: number;
  pendientes: number;
}

export interface Vinculo {
  terminal_id: string;
  nombre: string;
  estado: EstadoVinculo;
  motivo: string;
  momento: number;
  visto_en: number;
}

/** A stored secret as the interface sees it; its value never comes back. */
export interface SecretoVisible {
  nombre: string;
  configurado: boolean;
  actualizado_por: string;
  momento: number;
}

export interface DatosCobro {
  /** 32 hexadecimal characters, kept across retries of the same sale. */
  operacionId: string;
  importeRecibidoCentavos?: Centavos;
  /** 0 is a single payment. */
  cuotas?: number;
}

export interface DescuentoAplicado {
  centavos: Centavos;
  nombre: string;
}

export interface ImagenAchicada {
  tipo: 'image/jpeg';
  datos: string;
}

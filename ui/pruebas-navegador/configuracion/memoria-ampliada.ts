// The browser mode's memory, extended for the configuration tests with what it leaves to the desktop
// window (practice mode with its refusals, alerts, backups, interrupted closings, the central server)
// and with the timing of a backend whose answers do not come back in the order they were asked.
// Tests steer it through `window.__prueba`.
import * as base from '../../src/puente/memoria';
import type {
  AlertaConfig,
  CierrePendiente,
  EntornoLocal,
  EquipoLocal,
  EstadoCentral,
  EstadoQr,
  RespaldoVisible,
} from '../../src/puente/tipos';

export * from '../../src/puente/memoria';

type Veredicto = 'bien' | 'danada' | 'ocupado';

interface Prueba {
  llamadas: [string, unknown[]][];
  terminalId: string;
  cajero: boolean;
  /** Practice mode as the backend holds it. */
  practica: boolean;
  /** Entering takes longer than leaving, as when a copy of the data is made first. */
  demoraEntrar: number;
  demoraSalir: number;
  fallarEntrada: string;
  fallarSalida: string;
  fallarGuardado: string;
  alertas: AlertaConfig[] | null;
  respaldos: RespaldoVisible[];
  /** How verifying each backup ends. */
  veredictos: Record<string, Veredicto>;
  /** Holds a backup's creation until the test calls `soltarRespaldo`: no race with a slow machine. */
  retenerRespaldo: boolean;
  soltarRespaldo: (() => void) | null;
  cierres: CierrePendiente[];
  /** Operation ids whose journal does not match. */
  cierresARevisar: string[];
  escuchando: boolean;
  qr: EstadoQr | null;
  /** Functions that fail with the given text. */
  fallas: Record<string, string>;
}

const espera = (ms: number) => new Promise((r) => setTimeout(r, ms));

const prueba: Prueba = {
  llamadas: [],
  terminalId: 'ab12'.repeat(16),
  cajero: false,
  practica: false,
  demoraEntrar: 60,
  demoraSalir: 5,
  fallarEntrada: '',
  fallarSalida: '',
  fallarGuardado: '',
  alertas: null,
  respaldos: [],
  veredictos: {},
  retenerRespaldo: false,
  soltarRespaldo: null,
  cierres: [],
  cierresARevisar: [],
  escuchando: false,
  qr: null,
  fallas: {},
};
(window as unknown as { __prueba: Prueba }).__prueba = prueba;

const anotar = (nombre: string, args: unknown[] = []) => {
  prueba.llamadas.push([nombre, structuredClone(args)]);
  if (prueba.fallas[nombre]) throw new Error(prueba.fallas[nombre]);
};

export async function verificarAuditoria() {
  anotar('verificarAuditoria');
  return base.verificarAuditoria();
}

export async function leerEntorno(): Promise<EntornoLocal> {
  return { ...(await base.leerEntorno()), terminalId: prueba.terminalId };
}

export async function leerEstadoAcceso() {
  const estado = await base.leerEstadoAcceso();
  if (prueba.cajero && estado.usuario) estado.usuario.rol = 'cajero';
  return estado;
}

export async function guardarEquipo(nuevo: EquipoLocal): Promise<EquipoLocal> {
  anotar('guardarEquipo', [nuevo]);
  if (prueba.fallarGuardado) throw new Error(prueba.fallarGuardado);
  return base.guardarEquipo(nuevo);
}

// Practice mode.

export async function enPrueba(): Promise<boolean> {
  return prueba.practica;
}

export async function entrarEnPrueba(): Promise<void> {
  anotar('entrarEnPrueba');
  await espera(prueba.demoraEntrar);
  if (prueba.fallarEntrada) throw new Error(prueba.fallarEntrada);
  if (prueba.practica) throw new Error('el modo de prueba ya está activo');
  prueba.practica = true;
}

export async function salirDePrueba(): Promise<void> {
  anotar('salirDePrueba');
  await espera(prueba.demoraSalir);
  if (prueba.fallarSalida) throw new Error(prueba.fallarSalida);
  prueba.practica = false;
}

export async function cargarDemostracion() {
  anotar('cargarDemostracion', [prueba.practica]);
  return base.cargarDemostracion();
}

export async function quitarDemostracion() {
  anotar('quitarDemostracion', [prueba.practica]);
  return base.quitarDemostracion();
}

export async function acercarTarjeta(clave: string): Promise<void> {
  anotar('acercarTarjeta', [clave]);
  return base.acercarTarjeta(clave);
}

export async function leerEstadoQr(): Promise<EstadoQr> {
  return prueba.qr ?? (await base.leerEstadoQr());
}

export async function responderQr(respuesta: string): Promise<void> {
  anotar('responderQr', [respuesta]);
  prueba.qr = null;
}

// Alerts.

export async function revisarConfiguracion(): Promise<AlertaConfig[]> {
  anotar('revisarConfiguracion');
  if (prueba.alertas === null) throw new Error('no se pudo revisar');
  return structuredClone(prueba.alertas);
}

// Backups.

export async function listarRespaldos(): Promise<RespaldoVisible[]> {
  anotar('listarRespaldos');
  return structuredClone(prueba.respaldos);
}

export async function crearRespaldo(): Promise<RespaldoVisible> {
  anotar('crearRespaldo');
  if (prueba.retenerRespaldo) await new Promise<void>((soltar) => (prueba.soltarRespaldo = soltar));
  if (prueba.practica) throw new Error('no se puede respaldar en modo de prueba');
  const nuevo: RespaldoVisible = {
    id: `r${prueba.respaldos.length + 1}`.padEnd(16, '0'),
    creado_en: Date.UTC(2026, 11, 15, 12, 0),
    creado_por: 'ana',
    terminal_id: prueba.terminalId,
    cantidad_archivos: 7,
    bytes: '48213',
    integridad: 'pendiente',
    verificado_en: null,
  };
  prueba.respaldos = [nuevo, ...prueba.respaldos];
  return structuredClone(nuevo);
}

export async function verificarRespaldo(id: string): Promise<RespaldoVisible> {
  anotar('verificarRespaldo', [id]);
  const r = prueba.respaldos.find((x) => x.id === id);
  if (!r) throw new Error('ese respaldo no existe');
  const veredicto = prueba.veredictos[id] ?? 'bien';
  if (veredicto === 'ocupado') throw new Error('hay otra operación de escritura en curso');
  if (veredicto === 'danada') {
    r.integridad = 'danada';
    throw new Error('el archivo ventas.vlk no coincide con el manifiesto');
  }
  r.integridad = 'verificada';
  r.verificado_en = Date.now();
  return structuredClone(r);
}

// Interrupted closings.

export async function listarCierresIncompletos(): Promise<CierrePendiente[]> {
  anotar('listarCierresIncompletos');
  return structuredClone(prueba.cierres);
}

export async function repararCierre(operacionId: string) {
  anotar('repararCierre', [operacionId]);
  if (prueba.cierresARevisar.includes(operacionId)) throw new Error('el cierre necesita revisión manual: el stock no coincide');
  prueba.cierres = prueba.cierres.filter((c) => c.operacion_id !== operacionId);
  return {} as never;
}

// Central server and the role change.

function estadoCentral(equipo: EquipoLocal): EstadoCentral {
  return {
    escuchando: prueba.escuchando,
    puerto: equipo.puerto,
    huella: prueba.escuchando ? 'cd34'.repeat(16) : '',
    direccion: '192.168.0.10',
    aprobadas: 0,
    pendientes: 0,
  };
}

export async function leerEstadoCentral(): Promise<EstadoCentral> {
  return estadoCentral(await base.leerEquipo());
}

export async function iniciarCentral(): Promise<EstadoCentral> {
  anotar('iniciarCentral');
  const e = await base.leerEquipo();
  if (e.rol !== 'central') throw new Error('esta máquina no está configurada como central');
  prueba.escuchando = true;
  return estadoCentral(e);
}

export async function detenerCentral(): Promise<EstadoCentral> {
  anotar('detenerCentral');
  prueba.escuchando = false;
  return estadoCentral(await base.leerEquipo());
}

export async function cambiarModoConCentral(codigo: string, rol: EquipoLocal['rol']): Promise<EquipoLocal> {
  anotar('cambiarModoConCentral', [codigo, rol]);
  if (codigo !== '482915736104') throw new Error('la caja central no aceptó el código');
  const e = await base.leerEquipo();
  return base.guardarEquipo({ ...e, rol });
}

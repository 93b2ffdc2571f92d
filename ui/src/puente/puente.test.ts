// @vitest-environment node
// The window path, against a scripted stand-in for the shell's script module.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Descuento, EquipoLocal, ProductoGuardado, RenglonVenta } from './tipos';
import contrato from './comandos.json';

const nucleo = vi.hoisted(() => ({
  enVentana: vi.fn<() => boolean>(),
  invocar: vi.fn<(cmd: string, args: Record<string, unknown>) => Promise<unknown>>(),
}));
vi.mock('./nucleo', () => nucleo);

type Puente = typeof import('./index');

/** A fresh bridge, as after a page load, served by the program unless told otherwise. */
async function cargarPuente(protocolo = 'velkora:'): Promise<Puente> {
  vi.resetModules();
  vi.stubGlobal('location', { protocol: protocolo });
  return import('./index');
}

beforeEach(() => {
  nucleo.enVentana.mockReset().mockReturnValue(true);
  nucleo.invocar.mockReset().mockResolvedValue(null);
});

afterEach(() => {
  vi.unstubAllGlobals();
});

const EQUIPO = { nombre: 'Caja 1', negocio: 'Kiosco', rol: 'central' } as unknown as EquipoLocal;
const PRODUCTO = { id: 'p1', nombre: 'Yerba' } as unknown as ProductoGuardado;
const DESCUENTO = { id: 'd1', nombre: 'Promo' } as unknown as Descuento;
const DEDUCCION = { id: 'x1', medio: 'Débito' } as unknown as import('./tipos').Deduccion;

// Every bridge function but registrarVenta and registrarMovimiento (below): the call, the command and the
// exact arguments it must send.
const COMANDOS: [string, (p: Puente) => Promise<unknown>, string, Record<string, unknown>][] = [
  ['leerEntorno', (p) => p.leerEntorno(), 'entorno', {}],
  ['leerEstadoAcceso', (p) => p.leerEstadoAcceso(), 'estado_acceso', {}],
  [
    'configurarEquipo',
    (p) => p.configurarEquipo('Kiosco', 'Ana', 'ana', '123456789012'),
    'configurar_equipo',
    { negocio: 'Kiosco', nombre: 'Ana', usuario: 'ana', contrasena: '123456789012' },
  ],
  ['abrirSesion', (p) => p.abrirSesion('123456789012'), 'abrir_sesion', { codigo: '123456789012' }],
  ['cerrarSesion', (p) => p.cerrarSesion(), 'cerrar_sesion', {}],
  [
    'recuperarAcceso',
    (p) => p.recuperarAcceso('KGI-X', 'ana', '210987654321'),
    'recuperar_acceso',
    { codigo: 'KGI-X', usuario: 'ana', contrasena: '210987654321' },
  ],
  [
    'cambiarMiContrasena',
    (p) => p.cambiarMiContrasena('111111111111', '222222222222'),
    'cambiar_mi_contrasena',
    { actual: '111111111111', nueva: '222222222222' },
  ],
  ['listarUsuarios', (p) => p.listarUsuarios(), 'listar_usuarios', {}],
  [
    'crearUsuario',
    (p) => p.crearUsuario('beto', 'Beto', 'cajero', '333333333333', ''),
    'crear_usuario',
    { usuario: 'beto', nombre: 'Beto', rol: 'cajero', contrasena: '333333333333', cajaAsignada: '' },
  ],
  [
    'cambiarEstadoUsuario',
    (p) => p.cambiarEstadoUsuario('u1', false),
    'cambiar_estado_usuario',
    { id: 'u1', activo: false },
  ],
  ['asignarCaja', (p) => p.asignarCaja('u1', 'ab12'), 'asignar_caja', { id: 'u1', caja: 'ab12' }],
  [
    'ponerContrasenaUsuario',
    (p) => p.ponerContrasenaUsuario('u1', '444444444444'),
    'poner_contrasena_usuario',
    { id: 'u1', contrasena: '444444444444' },
  ],
  ['estadoSecretos', (p) => p.estadoSecretos(), 'estado_secretos', {}],
  [
    'guardarSecreto',
    (p) => p.guardarSecreto('stripe_clave', 'sk_test_1'),
    'guardar_secreto',
    { nombre: 'stripe_clave', valor: 'sk_test_1' },
  ],
  ['olvidarSecreto', (p) => p.olvidarSecreto('stripe_lector'), 'olvidar_secreto', { nombre: 'stripe_lector' }],
  ['leerEquipo', (p) => p.leerEquipo(), 'leer_equipo', {}],
  ['guardarEquipo', (p) => p.guardarEquipo(EQUIPO), 'guardar_equipo', { nuevo: EQUIPO }],
  ['listarRespaldos', (p) => p.listarRespaldos(), 'listar_respaldos', {}],
  ['crearRespaldo', (p) => p.crearRespaldo(), 'crear_respaldo', {}],
  ['verificarRespaldo', (p) => p.verificarRespaldo('r1'), 'verificar_respaldo', { id: 'r1' }],
  ['verificarAuditoria', (p) => p.verificarAuditoria(), 'verificar_auditoria', {}],
  ['revisarConfiguracion', (p) => p.revisarConfiguracion(), 'revisar_configuracion', {}],
  ['listarProductos', (p) => p.listarProductos(), 'listar_productos', {}],
  ['buscarProducto', (p) => p.buscarProducto(' 2000000000015 '), 'buscar_producto', { codigo: ' 2000000000015 ' }],
  ['guardarProducto', (p) => p.guardarProducto(PRODUCTO), 'guardar_producto', { producto: PRODUCTO }],
  ['reponerStock', (p) => p.reponerStock('p1', 12), 'reponer_stock', { id: 'p1', unidades: 12 }],
  [
    'darDeBajaProducto',
    (p) => p.darDeBajaProducto('p1', 'vencido'),
    'dar_de_baja_producto',
    { id: 'p1', motivo: 'vencido' },
  ],
  ['reactivarProducto', (p) => p.reactivarProducto('p1'), 'reactivar_producto', { id: 'p1' }],
  [
    'eliminarProducto',
    (p) => p.eliminarProducto('p1', 'duplicado'),
    'eliminar_producto',
    { id: 'p1', motivo: 'duplicado' },
  ],
  ['proximoOrden', (p) => p.proximoOrden(), 'proximo_orden', {}],
  ['listarCategorias', (p) => p.listarCategorias(), 'listar_categorias', {}],
  [
    'guardarCategoria',
    (p) => p.guardarCategoria('', 'Bebidas', true),
    'guardar_categoria',
    { id: '', nombre: 'Bebidas', activa: true },
  ],
  ['listarDescuentos', (p) => p.listarDescuentos(), 'listar_descuentos', {}],
  ['buscarDescuento', (p) => p.buscarDescuento('promo'), 'buscar_descuento', { codigo: 'promo' }],
  ['guardarDescuento', (p) => p.guardarDescuento(DESCUENTO), 'guardar_descuento', { descuento: DESCUENTO }],
  ['eliminarDescuento', (p) => p.eliminarDescuento('d1'), 'eliminar_descuento', { id: 'd1' }],
  ['listarDeducciones', (p) => p.listarDeducciones(), 'listar_deducciones', {}],
  ['guardarDeduccion', (p) => p.guardarDeduccion(DEDUCCION), 'guardar_deduccion', { deduccion: DEDUCCION }],
  ['netoConfigurado', (p) => p.netoConfigurado(), 'neto_configurado', {}],
  [
    'guardarImagen',
    (p) => p.guardarImagen('image/jpeg', 'QUJD'),
    'guardar_imagen',
    { tipo: 'image/jpeg', datos: 'QUJD' },
  ],
  ['leerImagen', (p) => p.leerImagen('i1'), 'leer_imagen', { id: 'i1' }],
  ['cargarDemostracion', (p) => p.cargarDemostracion(), 'cargar_demostracion', {}],
  ['quitarDemostracion', (p) => p.quitarDemostracion(), 'quitar_demostracion', {}],
  ['codigosDemostracion', (p) => p.codigosDemostracion(), 'codigos_demostracion', {}],
  ['enPrueba', (p) => p.enPrueba(), 'en_prueba', {}],
  ['entrarEnPrueba', (p) => p.entrarEnPrueba(), 'entrar_en_prueba', {}],
  ['salirDePrueba', (p) => p.salirDePrueba(), 'salir_de_prueba', {}],
  ['repararCierre', (p) => p.repararCierre('ab'.repeat(16)), 'reparar_cierre', { operacionId: 'ab'.repeat(16) }],
  ['listarCierresIncompletos', (p) => p.listarCierresIncompletos(), 'listar_cierres_incompletos', {}],
  ['listarVentas', (p) => p.listarVentas(), 'listar_ventas', { desde: null, hasta: null }],
  ['listarVentas', (p) => p.listarVentas({ desde: 1772334000000 }), 'listar_ventas', { desde: 1772334000000, hasta: null }],
  [
    'listarVentas',
    (p) => p.listarVentas({ desde: 1770606000000, hasta: 1772334000000 }),
    'listar_ventas',
    { desde: 1770606000000, hasta: 1772334000000 },
  ],
  ['listarMovimientos', (p) => p.listarMovimientos(), 'listar_movimientos', { desde: null, hasta: null }],
  ['listarMovimientos', (p) => p.listarMovimientos({ hasta: 0 }), 'listar_movimientos', { desde: null, hasta: 0 }],
  [
    'registrarDialogoImpresion',
    (p) => p.registrarDialogoImpresion('cd'.repeat(16)),
    'registrar_dialogo_impresion',
    { documentoId: 'cd'.repeat(16) },
  ],
  ['leerEstadoTerminal', (p) => p.leerEstadoTerminal(), 'estado_terminal', {}],
  ['acercarTarjeta', (p) => p.acercarTarjeta('debito_ok'), 'acercar_tarjeta', { clave: 'debito_ok' }],
  ['retirarTarjeta', (p) => p.retirarTarjeta(), 'retirar_tarjeta', {}],
  ['leerEstadoQr', (p) => p.leerEstadoQr(), 'estado_qr', {}],
  ['responderQr', (p) => p.responderQr('rechaza'), 'responder_qr', { respuesta: 'rechaza' }],
  ['leerEstadoCentral', (p) => p.leerEstadoCentral(), 'estado_central', {}],
  ['iniciarCentral', (p) => p.iniciarCentral(), 'iniciar_central', {}],
  ['detenerCentral', (p) => p.detenerCentral(), 'detener_central', {}],
  ['listarVinculos', (p) => p.listarVinculos(), 'listar_vinculos', {}],
  ['aprobarVinculo', (p) => p.aprobarVinculo('ef'.repeat(32)), 'aprobar_vinculo', { terminalId: 'ef'.repeat(32) }],
  [
    'rechazarVinculo',
    (p) => p.rechazarVinculo('ef'.repeat(32), 'desconocida'),
    'rechazar_vinculo',
    { terminalId: 'ef'.repeat(32), motivo: 'desconocida' },
  ],
  ['solicitarVinculo', (p) => p.solicitarVinculo(), 'solicitar_vinculo', {}],
  ['pendientesDeEnvio', (p) => p.pendientesDeEnvio(), 'pendientes_de_envio', {}],
  ['sincronizarConCentral', (p) => p.sincronizarConCentral(), 'sincronizar_con_central', {}],
  [
    'cambiarModoConCentral',
    (p) => p.cambiarModoConCentral('555555555555', 'terminal'),
    'cambiar_modo_con_central',
    { codigo: '555555555555', rol: 'terminal' },
  ],
];

// Functions whose answer is not passed on as received.
const SIN_RESULTADO = new Set([
  'cerrarSesion',
  'cambiarMiContrasena',
  'eliminarProducto',
  'eliminarDescuento',
  'entrarEnPrueba',
  'salirDePrueba',
  'registrarDialogoImpresion',
  'acercarTarjeta',
  'retirarTarjeta',
  'responderQr',
  'solicitarVinculo',
]);
const CONVERTIDAS = new Set(['leerEntorno', 'leerEstadoAcceso']);

const RENGLON: RenglonVenta = {
  producto_id: 'p1',
  codigo: '2000000000015',
  nombre: 'Café en grano 340 g',
  categoria_id: 'c1',
  unidades: 2,
  precio_unitario: 18500,
  costo_unitario: 9200,
  iva_base10000: 2100,
  impuesto_ppm: 210000,
  otros_costos_base10000: 0,
  bruto: 37000,
  impuesto: 6421,
  gravado: 30579,
  costo_mercaderia: 18400,
  otros_costos: 0,
  ganancia: 12179,
};
const OPERACION = '0123456789abcdef0123456789abcdef';

describe('each function sends exactly its command and keys', () => {
  it('covers every function the bridge exports', async () => {
    const p = await cargarPuente();
    const funciones = Object.entries(p)
      .filter(([nombre, valor]) => typeof valor === 'function' && !/^[A-Z]/.test(nombre))
      .map(([nombre]) => nombre);
    const probadas = new Set([...COMANDOS.map(([n]) => n), 'registrarVenta', 'registrarMovimiento']);
    const ayudas = ['crearIdOperacion', 'enteroSeguro', 'achicarImagen', 'normalizarCodigoRecuperacion'];
    expect(funciones.filter((f) => !probadas.has(f) && !ayudas.includes(f))).toEqual([]);
    expect(probadas.size).toBe(69);
  });

  // The backend's command table is checked against this file (backend/tests), so the two sides
  // cannot drift apart: every command the bridge sends, with the keys it sends, in key order.
  it('the command names and keys are those of comandos.json', async () => {
    const p = await cargarPuente();
    const enviados: Record<string, string[]> = {};
    for (const [, llamar] of COMANDOS) {
      nucleo.invocar.mockClear();
      await llamar(p).catch(() => undefined);  // answers are not the point here
      const [cmd, args] = nucleo.invocar.mock.calls[0];
      enviados[cmd] = Object.keys(args).sort();
    }
    for (const llamar of [
      () => p.registrarVenta([RENGLON], 'Efectivo', { operacionId: OPERACION, importeRecibidoCentavos: 1n }),
      () => p.registrarMovimiento(100n, 'Efectivo'),
    ]) {
      nucleo.invocar.mockClear();
      await llamar();
      const [cmd, args] = nucleo.invocar.mock.calls[0];
      enviados[cmd] = Object.keys(args).sort();
    }
    const ordenado = Object.fromEntries(Object.entries(enviados).sort(([a], [b]) => (a < b ? -1 : 1)));
    expect(ordenado).toStrictEqual(contrato);
  });

  it.each(COMANDOS)('%s', async (nombre, llamar, cmd, args) => {
    const p = await cargarPuente();
    const respuesta = { de: cmd };
    nucleo.invocar.mockResolvedValueOnce(respuesta);
    const resultado = await llamar(p);
    expect(nucleo.invocar).toHaveBeenCalledTimes(1);
    expect(nucleo.invocar.mock.calls[0]).toStrictEqual([cmd, args]);
    if (SIN_RESULTADO.has(nombre)) expect(resultado).toBeUndefined();
    else if (!CONVERTIDAS.has(nombre)) expect(resultado).toBe(respuesta);
  });

  it('leerEntorno maps the backend names and normalises the system', async () => {
    const p = await cargarPuente();
    nucleo.invocar.mockResolvedValueOnce({
      sistema: 'freebsd',
      version: '1.2.0',
      ruta_datos: '/datos/movimientos.vlk',
      terminal_id: 'ab'.repeat(32),
    });
    expect(await p.leerEntorno()).toStrictEqual({
      sistema: 'linux',
      version: '1.2.0',
      rutaDatos: '/datos/movimientos.vlk',
      persistente: true,
      terminalId: 'ab'.repeat(32),
    });
  });

  it('leerEstadoAcceso adds real = true', async () => {
    const p = await cargarPuente();
    nucleo.invocar.mockResolvedValueOnce({ configurado: true, abierto: false, usuario: null });
    expect(await p.leerEstadoAcceso()).toStrictEqual({
      configurado: true,
      abierto: false,
      usuario: null,
      real: true,
    });
  });
});

describe('registrarVenta', () => {
  it.each([
    [
      'cash without a discount',
      'Efectivo' as const,
      { operacionId: OPERACION, importeRecibidoCentavos: 40000n },
      undefined,
      { descuento_centavos: 0, descuento_nombre: '', cuotas: 0 },
      40000,
    ],
    [
      'cash with a discount of 150 named Promo',
      'Efectivo' as const,
      { operacionId: OPERACION, importeRecibidoCentavos: 36850n },
      { centavos: 150n, nombre: 'Promo' },
      { descuento_centavos: 150, descuento_nombre: 'Promo', cuotas: 0 },
      36850,
    ],
    [
      'card without an amount received, in three instalments',
      'Crédito' as const,
      { operacionId: OPERACION, cuotas: 3 },
      undefined,
      { descuento_centavos: 0, descuento_nombre: '', cuotas: 3 },
      null,
    ],
  ])('%s', async (_caso, medio, datos, descuento, delPedido, recibido) => {
    const p = await cargarPuente();
    await p.registrarVenta([RENGLON], medio, datos, descuento);
    expect(nucleo.invocar).toHaveBeenCalledTimes(1);
    const [cmd, args] = nucleo.invocar.mock.calls[0];
    expect(cmd).toBe('registrar_venta');
    expect(args).toStrictEqual({
      pedido: { renglones: [RENGLON], medio, ...delPedido },
      operacionId: OPERACION,
      importeRecibidoCentavos: recibido,
    });
    expect(Object.keys(args.pedido as object).sort()).toEqual(
      ['cuotas', 'descuento_centavos', 'descuento_nombre', 'medio', 'renglones'],
    );
  });
});

describe('amounts are checked before anything is sent', () => {
  const MAS_ALLA = 9007199254740992n;
  it.each([
    [
      'an amount received one past the exact range',
      (p: Puente) =>
        p.registrarVenta([RENGLON], 'Efectivo', { operacionId: OPERACION, importeRecibidoCentavos: MAS_ALLA }),
      'Importe recibido fuera de rango.',
    ],
    [
      'a discount one past the exact range below zero',
      (p: Puente) =>
        p.registrarVenta([RENGLON], 'Efectivo', { operacionId: OPERACION }, { centavos: -MAS_ALLA, nombre: 'X' }),
      'Descuento fuera de rango.',
    ],
    ['a movement one past the exact range', (p: Puente) => p.registrarMovimiento(MAS_ALLA, 'Efectivo'), 'Importe fuera de rango.'],
    ['a movement of zero', (p: Puente) => p.registrarMovimiento(0n, 'Efectivo'), 'El importe tiene que ser mayor que cero.'],
    ['a negative movement', (p: Puente) => p.registrarMovimiento(-5n, 'Efectivo'), 'El importe tiene que ser mayor que cero.'],
  ])('%s', async (_caso, llamar, mensaje) => {
    const p = await cargarPuente();
    await expect(llamar(p)).rejects.toThrow(new Error(mensaje));
    expect(nucleo.invocar).not.toHaveBeenCalled();
  });

  it('the largest exact amount passes as that number, with the origin defaulting to "caja"', async () => {
    const p = await cargarPuente();
    await p.registrarMovimiento(9007199254740991n, 'Efectivo');
    expect(nucleo.invocar.mock.calls[0]).toStrictEqual([
      'registrar_movimiento',
      { montoCentavos: 9007199254740991, medio: 'Efectivo', origen: 'caja' },
    ]);
  });
});

describe('error wrapping', () => {
  const ciclico: Record<string, unknown> = {};
  ciclico.yo = ciclico;
  it.each([
    ['a backend text, unchanged', 'hace falta ser gerente para esto', 'hace falta ser gerente para esto'],
    ['an object with a message', { message: 'sesión ocupada' }, 'sesión ocupada'],
    ['an object without a message, as JSON', { codigo: 7 }, '{"codigo":7}'],
    ['an empty text', '', 'el proceso principal no dijo qué falló'],
    ['an empty message', { message: '' }, 'el proceso principal no dijo qué falló'],
    ['nothing at all', undefined, 'el proceso principal no dijo qué falló'],
    ['a value JSON cannot write', 5n, '5'],
    ['an object JSON cannot write', ciclico, '[object Object]'],
  ])('%s', async (_caso, rechazo, mensaje) => {
    const p = await cargarPuente();
    nucleo.invocar.mockRejectedValueOnce(rechazo);
    const error = await p.listarUsuarios().catch((e: unknown) => e);
    expect(error).toBeInstanceOf(Error);
    expect((error as Error).message).toBe(mensaje);
  });

  it('passes an error object on unchanged, and catches a shell that throws instead of rejecting', async () => {
    const p = await cargarPuente();
    const propio = new Error('Command entorno2 not found');
    nucleo.invocar.mockRejectedValueOnce(propio);
    await expect(p.leerEquipo()).rejects.toBe(propio);
    nucleo.invocar.mockImplementationOnce(() => {
      throw 'registro ocupado';
    });
    await expect(p.leerEquipo()).rejects.toThrow(new Error('registro ocupado'));
  });
});

describe('the shell test', () => {
  it('runs once: calls made while it is pending all reach the shell', async () => {
    const p = await cargarPuente();
    nucleo.invocar.mockImplementation(async (cmd) => cmd);
    const respuestas = await Promise.all([p.leerEquipo(), p.leerEstadoAcceso(), p.listarProductos()]);
    expect(nucleo.invocar.mock.calls.map(([cmd]) => cmd)).toEqual(['leer_equipo', 'estado_acceso', 'listar_productos']);
    expect(respuestas[0]).toBe('leer_equipo');
    expect(respuestas[1]).toMatchObject({ real: true });
    await p.listarVentas();
    expect(nucleo.enVentana).toHaveBeenCalledTimes(1);
  });

  it('inside the program, a missing channel is an error and never memory', async () => {
    nucleo.enVentana.mockReturnValue(false);
    const p = await cargarPuente();
    const esperado = new Error('la ventana no ofrece el canal de comandos del programa');
    await expect(p.leerEstadoAcceso()).rejects.toThrow(esperado);
    await expect(p.abrirSesion('123456789012')).rejects.toThrow(esperado);
    expect(nucleo.invocar).not.toHaveBeenCalled();
  });

  it('inside the program, a module that fails to load is an error and never memory', async () => {
    vi.doMock('./nucleo', () => {
      throw new Error('404');
    });
    try {
      const p = await cargarPuente();
      await expect(p.leerEstadoAcceso()).rejects.toThrow(/^no se pudo cargar el módulo de comandos de la ventana/);
      expect(nucleo.invocar).not.toHaveBeenCalled();
    } finally {
      vi.doMock('./nucleo', () => nucleo);
    }
  });

  it.each([['http:'], ['file:']])('a page not served by the program (%s) answers from memory', async (protocolo) => {
    const p = await cargarPuente(protocolo);
    expect(await p.leerEstadoAcceso()).toMatchObject({ configurado: false, abierto: false, real: false });
    expect((await p.leerEntorno()).persistente).toBe(false);
    expect(nucleo.enVentana).not.toHaveBeenCalled();
    expect(nucleo.invocar).not.toHaveBeenCalled();
  });
});

describe('helpers', () => {
  it('crearIdOperacion gives 32 lowercase hexadecimal characters, zero-padded bytes included', async () => {
    const p = await cargarPuente();
    const espia = vi.spyOn(crypto, 'getRandomValues').mockImplementationOnce((a) => {
      (a as Uint8Array).set([0, 1, 15, 16, 255, 171, 205, 239, 0, 0, 0, 0, 0, 0, 0, 10]);
      return a;
    });
    expect(p.crearIdOperacion()).toBe('00010f10ffabcdef000000000000000a');
    espia.mockRestore();
    expect(p.crearIdOperacion()).toMatch(/^[0-9a-f]{32}$/);
  });

  it.each([
    [9007199254740991n, 9007199254740991],
    [-9007199254740991n, -9007199254740991],
    [0n, 0],
  ])('enteroSeguro passes %s', async (valor, numero) => {
    const p = await cargarPuente();
    expect(p.enteroSeguro(valor, 'Importe')).toBe(numero);
  });

  it.each([[9007199254740992n], [-9007199254740992n]])('enteroSeguro refuses %s', async (valor) => {
    const p = await cargarPuente();
    expect(() => p.enteroSeguro(valor, 'Cambio')).toThrow(new Error('Cambio fuera de rango.'));
  });

  it.each([
    ['as handed out', 'KGNM-DEEV-BQSD-PCAW-RRMH-T7X3', 'KGNM-DEEV-BQSD-PCAW-RRMH-T7X3'],
    ['in lower case with spaces', ' kgnm deev bqsd pcaw rrmh t7x3 ', 'KGNM-DEEV-BQSD-PCAW-RRMH-T7X3'],
    ['without dashes', 'KGNMDEEVBQSDPCAWRRMHT7X3', 'KGNM-DEEV-BQSD-PCAW-RRMH-T7X3'],
    ['with a word processor’s dashes and a tab', 'kgnm–deev—bqsd\tpcaw-rrmh-t7x3', 'KGNM-DEEV-BQSD-PCAW-RRMH-T7X3'],
    ['one character short, left for the backend to refuse', ' kgnm-deev-bqsd-pcaw-rrmh-t7x ', 'KGNM-DEEV-BQSD-PCAW-RRMH-T7X'],
  ])('normalizarCodigoRecuperacion: %s', async (_caso, escrito, enviado) => {
    const p = await cargarPuente();
    expect(p.normalizarCodigoRecuperacion(escrito)).toBe(enviado);
  });
});

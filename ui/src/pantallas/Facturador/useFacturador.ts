// Everything the till holds and does; the view only draws it. Every backend call goes through
// useComando, one command per instance.
import { useCallback, useEffect, useMemo, useRef, useState, type RefObject } from 'react';
import { desdeDecimal, type Centavos } from '@velkora/dinero';
import type { CalculoDeVenta, ModoImpuesto } from '@velkora/dominio';
import {
  acercarTarjeta,
  buscarProducto,
  crearIdOperacion,
  leerEquipo,
  leerEstadoQr,
  leerEstadoTerminal,
  listarCategorias,
  listarDeducciones,
  listarProductos,
  registrarVenta,
  retirarTarjeta,
  type CierreVenta,
  type Descuento,
  type EstadoQr,
  type MedioPago,
  type ProductoGuardado,
  type TarjetaSimulada,
} from '../../puente';
import { useIdioma } from '../../i18n';
import { useComando } from '../../componentes/useComando';
import { totalConDescuento } from '../../componentes/Cupones';
import {
  EVENTO_COBRO_PEDIDO,
  EVENTO_COBRO_RESUELTO,
  EVENTO_ESCANEO,
  EVENTO_MOVIMIENTO,
  EVENTO_TARJETA,
  avisar,
  escuchar,
  medioDe,
  type CobroPedido,
  type CobroResuelto,
} from '../../componentes/lector';
import type { Anuncio } from '../../componentes/navegacion';
import {
  MEDIOS,
  agregarAlCarrito,
  buscarPorNombre,
  calcular,
  decimalEditable,
  esRechazo,
  planesDeCuotas,
  ponerUnidades,
  renglonesDelPedido,
  terminalPara,
  textoDeEfectivo,
  type Linea,
} from './logica';

export const INTERVALO_QR_MS = 700;

export interface PropsFacturador {
  onSalir: () => void;
  onAnuncio: (anuncio: Anuncio) => void;
  /** Takes the toast on show away: the next sale starts without the last one's news over its buttons. */
  onQuitarAnuncio?: () => void;
  /** Told around every charge, so that nothing takes the till away while one runs. */
  onCobrando?: (cobrando: boolean) => void;
}

interface Cobro {
  carrito: Linea[];
  calculo: CalculoDeVenta;
  medio: MedioPago;
  operacionId: string;
  recibido?: Centavos;
  cuotas: number;
  descuento?: { centavos: Centavos; nombre: string };
}

// The order lines are built inside the call, so a figure out of the exact range fails like a refusal.
function enviarVenta(c: Cobro): Promise<CierreVenta> {
  return registrarVenta(
    renglonesDelPedido(c.carrito, c.calculo),
    c.medio,
    c.medio === 'Efectivo'
      ? { operacionId: c.operacionId, importeRecibidoCentavos: c.recibido }
      : { operacionId: c.operacionId, cuotas: c.cuotas },
    c.descuento,
  );
}

/** Whether some dialog other than the till's own is open over the page. */
function hayDialogoAjeno(): boolean {
  return document.querySelector('dialog[open], [aria-modal="true"]:not(.qz-facturador__panel)') !== null;
}

export function useFacturador({ onSalir, onAnuncio, onQuitarAnuncio, onCobrando }: PropsFacturador, campo: RefObject<HTMLInputElement | null>) {
  const { t, dinero } = useIdioma();

  const [busqueda, setBusqueda] = useState('');
  const [carrito, setCarrito] = useState<Linea[]>([]);
  const [medio, setMedio] = useState<MedioPago>('Efectivo');
  const [categoriaAbierta, setCategoriaAbierta] = useState<string | null>(null);
  const [cuotas, setCuotas] = useState(0);
  const [tarjeta, setTarjeta] = useState<TarjetaSimulada | null>(null);
  const [pendiente, setPendiente] = useState<TarjetaSimulada | null>(null);
  const [descuento, setDescuento] = useState<Descuento | null>(null);
  const [qr, setQr] = useState<EstadoQr | null>(null);
  const [efectivo, setEfectivo] = useState('');
  const [sinResultado, setSinResultado] = useState<string | null>(null);
  const [cierre, setCierre] = useState<CierreVenta | null>(null);
  const [foco, setFoco] = useState(0);

  const productos = useComando(listarProductos);
  const categorias = useComando(listarCategorias);
  const terminal = useComando(leerEstadoTerminal);
  const equipo = useComando(leerEquipo);
  const deducciones = useComando(listarDeducciones);
  const busquedaPorCodigo = useComando(buscarProducto);
  const acercar = useComando(acercarTarjeta);
  const retirar = useComando(retirarTarjeta);
  const estadoQr = useComando(leerEstadoQr);
  const venta = useComando(enviarVenta);

  // The identity of one sale attempt; see olvidarOperacion.
  const operacion = useRef<string | null>(null);
  // Set after a failure that may have charged: until the order changes, a card placed again retries
  // the same attempt instead of starting a new one.
  const dudoso = useRef(false);
  const cobrando = useRef(false);
  const cola = useRef<Promise<void>>(Promise.resolve());

  const catalogo = productos.valor ?? [];
  const estadoTerminal = terminal.valor;
  const modo: ModoImpuesto = equipo.valor?.modo_impuesto === 'agregado' ? 'agregado' : 'incluido';
  const calculo = useMemo(() => {
    try {
      return calcular(carrito, modo);
    } catch {
      return null;
    }
  }, [carrito, modo]);
  const bruto = calculo?.total.bruto ?? 0n;
  const aCobrar = totalConDescuento(bruto, descuento);
  const conTerminal = terminalPara(medio, estadoTerminal);
  const planes = useMemo(() => planesDeCuotas(deducciones.valor ?? []), [deducciones.valor]);

  // What the listeners and the queued searches read: always this render's values.
  const actual = useRef({ carrito, catalogo, busqueda });
  actual.current = { carrito, catalogo, busqueda };

  const pedirFoco = useCallback(() => setFoco((f) => f + 1), []);
  useEffect(() => {
    if (!cierre) campo.current?.focus();
  }, [foco, cierre, campo]);

  /** Every change of what is being charged starts a new attempt, except a card placed again after a doubtful failure. */
  const olvidarOperacion = useCallback((porTarjeta = false) => {
    if (porTarjeta && dudoso.current) return;
    operacion.current = null;
    dudoso.current = false;
  }, []);

  // Loading: the catalog chain and the terminal chain, each stopping silently at its first failure.
  const hayRecibo = cierre !== null;
  useEffect(() => {
    void (async () => {
      if ((await productos.ejecutar()) === undefined) return;
      await categorias.ejecutar();
    })();
    void (async () => {
      if ((await terminal.ejecutar()) === undefined) return;
      if ((await equipo.ejecutar()) === undefined) return;
      await deducciones.ejecutar();
    })();
  }, [hayRecibo, productos.ejecutar, categorias.ejecutar, terminal.ejecutar, equipo.ejecutar, deducciones.ejecutar]);

  const agregar = useCallback(
    (producto: ProductoGuardado) => {
      olvidarOperacion();
      setCarrito((c) => agregarAlCarrito(c, producto));
      setSinResultado(null);
      pedirFoco();
    },
    [olvidarOperacion, pedirFoco],
  );

  const agregarElegido = useCallback(
    (producto: ProductoGuardado) => {
      setBusqueda('');
      setCategoriaAbierta(null);
      agregar(producto);
    },
    [agregar],
  );

  const procesar = useCallback(
    async (texto: string) => {
      const buscado = texto.trim();
      if (buscado === '') return;
      const porCodigo = await busquedaPorCodigo.intentar(buscado);
      if (porCodigo === undefined) return;
      if (porCodigo.ok && porCodigo.valor) return agregar(porCodigo.valor);
      const encontrados = buscarPorNombre(actual.current.catalogo, buscado);
      if (encontrados.length === 1) return agregar(encontrados[0]!);
      if (encontrados.length === 0) return setSinResultado(buscado);
      // Several: give the text back so the suggestions show them, unless something was typed since.
      if (actual.current.busqueda === '') setBusqueda(buscado);
    },
    [busquedaPorCodigo.intentar, agregar],
  );

  // Searches run one after another in arrival order, so a fast second scan waits for the first.
  const encolar = useCallback(
    (texto: string) => {
      cola.current = cola.current.then(() => procesar(texto)).catch(() => {});
    },
    [procesar],
  );

  /** The field is emptied at once: a scanner may already be typing the next code. */
  const enviarBusqueda = useCallback(() => {
    const texto = busqueda;
    setBusqueda('');
    setSinResultado(null);
    encolar(texto);
  }, [busqueda, encolar]);

  const escribirBusqueda = useCallback((texto: string) => {
    setBusqueda(texto);
    setSinResultado(null);
  }, []);

  useEffect(
    () =>
      escuchar<unknown>(EVENTO_ESCANEO, (codigo) => {
        if (typeof codigo === 'string' && codigo.trim() !== '') encolar(codigo);
      }),
    [encolar],
  );

  const cambiarUnidades = useCallback(
    (id: string, unidades: number) => {
      olvidarOperacion();
      setCarrito((c) => ponerUnidades(c, id, unidades));
    },
    [olvidarOperacion],
  );

  const sumar = useCallback(
    (id: string, delta: number) => {
      olvidarOperacion();
      setCarrito((c) => {
        const linea = c.find((l) => l.producto.id === id);
        return linea ? ponerUnidades(c, id, linea.unidades + delta) : c;
      });
      pedirFoco();
    },
    [olvidarOperacion, pedirFoco],
  );

  const quitar = useCallback(
    (id: string) => {
      cambiarUnidades(id, 0);
      pedirFoco();
    },
    [cambiarUnidades, pedirFoco],
  );

  const vaciar = useCallback(() => {
    setCarrito([]);
    pedirFoco();
  }, [pedirFoco]);

  const elegirMedio = useCallback(
    (m: MedioPago) => {
      olvidarOperacion();
      setMedio(m);
      setCuotas(0);
      setEfectivo('');
    },
    [olvidarOperacion],
  );

  const cambiarEfectivo = useCallback(
    (texto: string) => {
      olvidarOperacion();
      setEfectivo(textoDeEfectivo(texto));
    },
    [olvidarOperacion],
  );

  const elegirCuotas = useCallback(
    (n: number) => {
      olvidarOperacion();
      setCuotas(n);
    },
    [olvidarOperacion],
  );

  const aplicarDescuento = useCallback(
    (d: Descuento | null) => {
      olvidarOperacion();
      setDescuento(d);
    },
    [olvidarOperacion],
  );

  const ponerTarjeta = useCallback(
    async (elegida: TarjetaSimulada) => {
      olvidarOperacion(true);
      const r = await acercar.intentar(elegida.clave);
      if (!r) return;
      if (!r.ok) {
        onAnuncio({ titulo: t('resumen.noSePudo'), texto: r.error || t('comun.errorDesconocido'), tono: 'bad' });
        return;
      }
      setTarjeta(elegida);
      setMedio(medioDe(elegida));
    },
    [acercar.intentar, olvidarOperacion, onAnuncio, t],
  );

  const sacarTarjeta = useCallback(() => {
    olvidarOperacion(true);
    setTarjeta(null);
    void retirar.ejecutar();
  }, [olvidarOperacion, retirar.ejecutar]);

  useEffect(
    () =>
      escuchar<TarjetaSimulada | null>(EVENTO_TARJETA, (llegada) => {
        if (!llegada || typeof llegada !== 'object') return;
        olvidarOperacion(true);
        setTarjeta(llegada);
        setMedio(medioDe(llegada));
        if (actual.current.carrito.length > 0 && !cobrando.current) setPendiente(llegada);
      }),
    [olvidarOperacion],
  );

  const anunciar = useCallback(
    (tono: Anuncio['tono'], titulo: string, texto: string) => onAnuncio({ titulo, texto, tono }),
    [onAnuncio],
  );

  const cobrar = async (elegido: MedioPago = medio) => {
    if (carrito.length === 0 || cobrando.current || !calculo) return;
    let recibido: Centavos | undefined;
    if (elegido === 'Efectivo') {
      try {
        recibido = desdeDecimal(efectivo);
      } catch {
        return anunciar('warn', t('fac.faltaRecibido'), t('fac.faltaRecibidoTexto'));
      }
      if (recibido < aCobrar) return anunciar('warn', t('fac.recibidoInsuficiente'), t('fac.recibidoInsuficienteTexto'));
    } else {
      if (!terminalPara(elegido, estadoTerminal)) {
        return anunciar('warn', t('fac.faltaTerminal'), t('fac.faltaTerminalTexto'));
      }
      // A simulated reader switches on and waits for a card, as a terminal does when sent the amount.
      if (elegido !== 'QR' && estadoTerminal?.simulado && !tarjeta) {
        const pedido: CobroPedido = { monto: dinero(aCobrar), medio: elegido };
        avisar(EVENTO_COBRO_PEDIDO, pedido);
        return;
      }
    }
    const operacionId = (operacion.current ??= crearIdOperacion());

    cobrando.current = true;
    onCobrando?.(true);
    let r;
    try {
      r = await venta.intentar({
        carrito,
        calculo,
        medio: elegido,
        operacionId,
        recibido,
        cuotas,
        descuento: descuento ? { centavos: bruto - aCobrar, nombre: descuento.nombre } : undefined,
      });
    } finally {
      cobrando.current = false;
      onCobrando?.(false);
    }
    if (!r) return;
    setTarjeta(null);
    if (r.ok) {
      const v = r.valor.venta;
      setCierre(r.valor);
      setCarrito([]);
      setEfectivo('');
      setDescuento(null);
      operacion.current = null;
      dudoso.current = false;
      avisar(EVENTO_COBRO_RESUELTO, { aprobado: true, motivo: '' } satisfies CobroResuelto);
      avisar(EVENTO_MOVIMIENTO);
      const cobrado = BigInt(v.bruto) - BigInt(v.descuento_centavos);
      anunciar(
        'ok',
        t('fac.cobrado'),
        t('fac.cobradoTexto', { n: dinero(cobrado, v.moneda || undefined), t: t(`medio.${elegido}`).toLowerCase() }),
      );
      return;
    }
    const motivo = r.error || t('comun.errorDesconocido');
    dudoso.current = !esRechazo(r.error);
    avisar(EVENTO_COBRO_RESUELTO, { aprobado: false, motivo } satisfies CobroResuelto);
    anunciar('bad', t('resumen.noSePudo'), motivo);
  };
  const cobrarActual = useRef(cobrar);
  cobrarActual.current = cobrar;

  // A card that arrived by event is charged once the screen has taken its method: the card decides.
  useEffect(() => {
    if (!pendiente || medio !== medioDe(pendiente)) return;
    setPendiente(null);
    void cobrarActual.current(medio);
  }, [pendiente, medio]);

  // QR: read at once and every 700 ms while QR is chosen and there is a QR terminal.
  const qrActivo = medio === 'QR' && conTerminal;
  const ocupado = venta.ocupado;
  useEffect(() => {
    if (!qrActivo) return;
    let vigente = true;
    const leer = async () => {
      const r = await estadoQr.ejecutar();
      if (vigente && r !== undefined) setQr(r);
    };
    void leer();
    const reloj = window.setInterval(() => void leer(), INTERVALO_QR_MS);
    return () => {
      vigente = false;
      window.clearInterval(reloj);
      setQr(null);
    };
  }, [qrActivo, ocupado, estadoQr.ejecutar]);
  // Drawn only while a charge of this very amount runs: never a code left over from another sale.
  const qrVisible = qrActivo && ocupado && qr !== null && qr.esperando && BigInt(qr.monto_centavos) === aCobrar ? qr : null;

  // At a busy counter the next customer is already there: the finished sale's toast would lie over
  // the next sale's charge button for its whole time.
  const cerrarRecibo = useCallback(() => {
    setCierre(null);
    onQuitarAnuncio?.();
    pedirFoco();
  }, [pedirFoco, onQuitarAnuncio]);

  // Keys on the window: F1 to F4 choose the method; Escape steps back one level.
  const teclas = useRef({ elegirMedio, cerrarRecibo, vaciar, onSalir, categoriaAbierta, hayRecibo, carrito });
  teclas.current = { elegirMedio, cerrarRecibo, vaciar, onSalir, categoriaAbierta, hayRecibo, carrito };
  useEffect(() => {
    const alPulsar = (e: KeyboardEvent) => {
      const k = teclas.current;
      const medioDeTecla = MEDIOS.find((m) => m.tecla === e.key);
      if (medioDeTecla) {
        e.preventDefault();
        if (cobrando.current || k.hayRecibo || k.categoriaAbierta || hayDialogoAjeno()) return;
        k.elegirMedio(medioDeTecla.medio);
        return;
      }
      if (e.key !== 'Escape' || e.defaultPrevented) return;
      // During a charge, or with a dialog open, Escape belongs to that and to nothing else.
      if (cobrando.current) return;
      if (k.categoriaAbierta) {
        setCategoriaAbierta(null);
        return;
      }
      if (hayDialogoAjeno()) return;
      if (k.hayRecibo) k.cerrarRecibo();
      else if (k.carrito.length > 0) k.vaciar();
      else k.onSalir();
    };
    window.addEventListener('keydown', alPulsar);
    return () => window.removeEventListener('keydown', alPulsar);
  }, []);

  let cambio: Centavos | null = null;
  if (medio === 'Efectivo' && efectivo !== '') {
    try {
      const diferencia = desdeDecimal(efectivo) - aCobrar;
      if (diferencia >= 0n) cambio = diferencia;
    } catch {
      cambio = null;
    }
  }

  return {
    busqueda,
    escribirBusqueda,
    enviarBusqueda,
    sinResultado,
    catalogo,
    categorias: categorias.valor ?? [],
    categoriaAbierta,
    setCategoriaAbierta,
    carrito,
    calculo,
    modo,
    bruto,
    aCobrar,
    agregarElegido,
    cambiarUnidades,
    quitar,
    sumar,
    pedirFoco,
    vaciar,
    medio,
    elegirMedio,
    conTerminal,
    terminal: estadoTerminal,
    equipo: equipo.valor,
    tarjeta,
    ponerTarjeta,
    sacarTarjeta,
    planes,
    cuotas,
    elegirCuotas,
    descuento,
    aplicarDescuento,
    efectivo,
    cambiarEfectivo,
    llenarExacto: () => cambiarEfectivo(decimalEditable(aCobrar)),
    cambio,
    qr: qrVisible,
    ocupado,
    cobrar: () => void cobrar(),
    cierre,
    cerrarRecibo,
    anunciar,
  };
}

export type EstadoFacturador = ReturnType<typeof useFacturador>;

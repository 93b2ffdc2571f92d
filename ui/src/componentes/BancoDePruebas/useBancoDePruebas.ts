import { useCallback, useEffect, useRef, useState, type PointerEvent as EventoPuntero } from 'react';
import {
  acercarTarjeta,
  cargarDemostracion,
  codigosDemostracion,
  entrarEnPrueba,
  leerEstadoQr,
  leerEstadoTerminal,
  quitarDemostracion,
  responderQr,
  retirarTarjeta,
  salirDePrueba,
  type EstadoQr,
  type EstadoTerminal,
  type RespuestaQr,
  type TarjetaSimulada,
} from '../../puente';
import { useComando } from '../useComando';
import {
  EVENTO_COBRO_PEDIDO,
  EVENTO_COBRO_RESUELTO,
  EVENTO_ESCANEO,
  EVENTO_PRUEBA,
  EVENTO_TARJETA,
  avisar,
  escuchar,
  type CobroPedido,
  type CobroResuelto,
} from '../lector';
import type { Anuncio } from '../navegacion';
import { useIdioma } from '../../i18n';
import { dentro, enCola, seMovio, type EstadoLector } from './reglas';

export interface Arrastre {
  tarjeta: TarjetaSimulada;
  x: number;
  y: number;
  sobreLector: boolean;
}

const VUELTA_A_LIBRE_MS = 2600;
const SONDEO_QR_MS = 700;

export function useBancoDePruebas(onCerrar: () => void, onAnuncio: (a: Anuncio) => void) {
  const { t } = useIdioma();
  const [terminal, setTerminal] = useState<EstadoTerminal | null>(null);
  const [codigos, setCodigos] = useState<[string, string][]>([]);
  const [estado, setEstado] = useState<EstadoLector>('libre');
  const [pedido, setPedido] = useState<CobroPedido | null>(null);
  const [resultado, setResultado] = useState<CobroResuelto | null>(null);
  const [apoyada, setApoyada] = useState<TarjetaSimulada | null>(null);
  const [arrastre, setArrastre] = useState<Arrastre | null>(null);
  const [trabajando, setTrabajando] = useState(false);
  const [cerrando, setCerrando] = useState(false);
  const [qr, setQr] = useState<EstadoQr | null>(null);
  /** Practice mode was entered by this panel; demo products are offered only then. */
  const [enPractica, setEnPractica] = useState(false);

  const lectorRef = useRef<HTMLDivElement | null>(null);
  const pedidoRef = useRef<CobroPedido | null>(null);
  pedidoRef.current = pedido;
  // The toast and the language in effect when an answer arrives, not when the call was made.
  const avisoRef = useRef({ onAnuncio, t });
  avisoRef.current = { onAnuncio, t };
  const salio = useRef(false);
  const origen = useRef<{ x: number; y: number; movio: boolean } | null>(null);
  const tragarClic = useRef(false);

  const lecturaTerminal = useComando(leerEstadoTerminal);
  const lecturaCodigos = useComando(codigosDemostracion);
  const acercar = useComando(acercarTarjeta);
  const carga = useComando(cargarDemostracion);
  const retiro = useComando(quitarDemostracion);
  const sondeo = useComando(leerEstadoQr);

  const { ejecutar: leerTerminal } = lecturaTerminal;
  const { ejecutar: leerCodigos } = lecturaCodigos;
  const releer = useCallback(async () => {
    const e = await leerTerminal();
    if (e) setTerminal(e);
    const c = await leerCodigos();
    if (c) setCodigos(c);
  }, [leerTerminal, leerCodigos]);

  // Once per showing, whatever else changes (the language included).
  useEffect(() => {
    let vigente = true;
    salio.current = false;
    void enCola(entrarEnPrueba).then(
      async () => {
        if (!vigente) return;
        setEnPractica(true);
        avisar(EVENTO_PRUEBA, true);
        await releer();
      },
      (e: unknown) => {
        if (!vigente) return;
        const { onAnuncio: anunciar, t: traducir } = avisoRef.current;
        const texto = e instanceof Error ? e.message : '';
        anunciar({ titulo: traducir('sim.noSePudoEntrar'), texto: texto || traducir('comun.errorDesconocido'), tono: 'bad' });
      },
    );
    return () => {
      vigente = false;
      if (salio.current) return;
      void enCola(salirDePrueba).then(
        () => avisar(EVENTO_PRUEBA, false),
        () => {},
      );
    };
  }, [releer]);

  // A waiting QR order shows the simulated customer.
  const { ejecutar: leerQr } = sondeo;
  useEffect(() => {
    const mirar = () => {
      void leerQr().then((q) => {
        if (q !== undefined) setQr(q.esperando ? q : null);
      });
    };
    mirar();
    const id = window.setInterval(mirar, SONDEO_QR_MS);
    return () => window.clearInterval(id);
  }, [leerQr]);

  // The till's requests and results, as a real reader's driver would see them.
  const temporizadores = useRef<number[]>([]);
  useEffect(() => {
    const fuera1 = escuchar<CobroPedido>(EVENTO_COBRO_PEDIDO, (p) => {
      setPedido(p ?? null);
      setResultado(null);
      setEstado('esperando');
    });
    const fuera2 = escuchar<CobroResuelto>(EVENTO_COBRO_RESUELTO, (r) => {
      const res = { aprobado: r?.aprobado === true, motivo: r?.motivo ?? '' };
      setResultado(res);
      setEstado(res.aprobado ? 'aprobado' : 'rechazado');
      setApoyada(null);
      temporizadores.current.push(
        window.setTimeout(() => {
          setEstado('libre');
          setPedido(null);
        }, VUELTA_A_LIBRE_MS),
      );
    });
    return () => {
      fuera1();
      fuera2();
      for (const id of temporizadores.current) window.clearTimeout(id);
    };
  }, []);

  const fallo = (texto: string) =>
    onAnuncio({ titulo: t('resumen.noSePudo'), texto: texto || t('comun.errorDesconocido'), tono: 'bad' });

  const apoyar = async (tarjeta: TarjetaSimulada) => {
    const d = await acercar.intentar(tarjeta.clave);
    if (!d) return;
    if (!d.ok) {
      fallo(d.error);
      return;
    }
    setApoyada(tarjeta);
    setEstado('leyendo');
    avisar(EVENTO_TARJETA, tarjeta);
  };

  const retirar = () => {
    setApoyada(null);
    setEstado(pedidoRef.current ? 'esperando' : 'libre');
    void retirarTarjeta().catch(() => {});
  };

  // Dragging: the press starts it, the window follows the pointer, the release decides.
  const arrastreRef = useRef<Arrastre | null>(null);
  arrastreRef.current = arrastre;
  const enArrastre = arrastre !== null;
  useEffect(() => {
    if (!enArrastre) return;
    const mover = (e: PointerEvent) => {
      const o = origen.current;
      if (o && !o.movio && seMovio(o.x, o.y, e.clientX, e.clientY)) o.movio = true;
      const sobre = dentro(e.clientX, e.clientY, lectorRef.current?.getBoundingClientRect());
      setArrastre((a) => (a ? { ...a, x: e.clientX, y: e.clientY, sobreLector: sobre } : a));
    };
    const soltar = (e: PointerEvent) => {
      const a = arrastreRef.current;
      const o = origen.current;
      setArrastre(null);
      origen.current = null;
      if (!a) return;
      const sobre = e.type === 'pointerup' && dentro(e.clientX, e.clientY, lectorRef.current?.getBoundingClientRect());
      // The click that follows this release belongs to the drag: it must not present the card again.
      if (sobre || o?.movio) tragarClic.current = true;
      if (sobre) void apoyar(a.tarjeta);
    };
    window.addEventListener('pointermove', mover);
    window.addEventListener('pointerup', soltar);
    window.addEventListener('pointercancel', soltar);
    return () => {
      window.removeEventListener('pointermove', mover);
      window.removeEventListener('pointerup', soltar);
      window.removeEventListener('pointercancel', soltar);
    };
    // apoyar is read at release time through the closure of this effect's run; it only uses stable calls.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [enArrastre]);

  const empezarArrastre = (tarjeta: TarjetaSimulada, e: EventoPuntero<HTMLElement>) => {
    if (e.button !== 0) return;
    e.preventDefault();
    e.currentTarget.setPointerCapture?.(e.pointerId);
    tragarClic.current = false;
    origen.current = { x: e.clientX, y: e.clientY, movio: false };
    setArrastre({ tarjeta, x: e.clientX, y: e.clientY, sobreLector: false });
  };

  const clic = (tarjeta: TarjetaSimulada) => {
    if (tragarClic.current) {
      tragarClic.current = false;
      return;
    }
    void apoyar(tarjeta);
  };

  const escanear = (codigo: string) => avisar(EVENTO_ESCANEO, codigo);

  const responder = (respuesta: RespuestaQr) => {
    void responderQr(respuesta).catch(() => {});
  };

  const cargar = async () => {
    // Outside practice mode the demo products would land in the shop's own catalogue.
    if (!enPractica || trabajando) return;
    setTrabajando(true);
    try {
      const d = await carga.intentar();
      if (!d) return;
      if (!d.ok) return fallo(d.error);
      await releer();
      onAnuncio({ titulo: t('sim.datos'), texto: t('sim.cargados', { n: d.valor.creados, y: d.valor.ya_estaban }), tono: 'ok' });
    } finally {
      setTrabajando(false);
    }
  };

  const quitar = async () => {
    if (!enPractica || trabajando) return;
    setTrabajando(true);
    try {
      const d = await retiro.intentar();
      if (!d) return;
      if (!d.ok) return fallo(d.error);
      await releer();
      onAnuncio({ titulo: t('sim.datos'), texto: t('sim.quitados', { n: d.valor }), tono: 'warn' });
    } finally {
      setTrabajando(false);
    }
  };

  const cerrar = async () => {
    if (cerrando) return;
    setCerrando(true);
    try {
      await enCola(salirDePrueba);
    } catch (e) {
      setCerrando(false);
      fallo(e instanceof Error ? e.message : '');
      return;
    }
    // Left already: the removal that follows must not leave a second time.
    salio.current = true;
    avisar(EVENTO_PRUEBA, false);
    onCerrar();
  };

  return {
    terminal,
    activo: terminal !== null,
    codigos,
    estado,
    pedido,
    resultado,
    apoyada,
    arrastre,
    trabajando,
    cerrando,
    qr,
    enPractica,
    lectorRef,
    apoyar,
    clic,
    retirar,
    empezarArrastre,
    escanear,
    responder,
    cargar,
    quitar,
    cerrar,
  };
}

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import {
  cerrarSesion,
  leerEntorno,
  leerEquipo,
  type EntornoLocal,
  type EquipoLocal,
} from './puente';
import {
  AppShell,
  Button,
  EmptyState,
  Page,
  Toast,
  Topbar,
  useSurfacePointerGlow,
} from './componentes/velkora-ui-kit';
import { useIdioma, useReleerIdioma, type Clave } from './i18n';
import { Arranque } from './componentes/Arranque';
import { aplicarModoPantalla } from './componentes/Teclado';
import {
  ICONOS,
  capaDelMarco,
  entradasLaterales,
  iniciales,
  pantallaDeAtajo,
  pantallaAlSalir,
  pantallaEfectiva,
  periodo,
  permitida,
  type Anuncio,
  type Pantalla,
} from './componentes/navegacion';
import { BANCO, PANTALLAS, type PropsDePantalla } from './pantallas';
import { Acceso, useAcceso } from './pantallas/Acceso';
import { seguirEquipo } from './equipo-configuracion';

export { ORDEN, DE_CAJA_ADHERIDA, type Anuncio, type Pantalla } from './componentes/navegacion';

const DURACION_ANUNCIO_MS = 3200;

const existe = (p: Pantalla) => PANTALLAS[p] !== undefined;

/** The mark the window adds to the address when it brings the page back after the page's process died. */
const MARCA_RECUPERADA = 'recuperada';

function traeMarcaRecuperada(): boolean {
  return new URLSearchParams(window.location.search).has(MARCA_RECUPERADA);
}

/** Entry animations run only while the page is visible: one that cannot finish would leave a section blank. */
function marcarEntradas() {
  document.documentElement.dataset.entradas = document.hidden ? 'off' : 'on';
}

export function App() {
  const { t, region } = useIdioma();
  const releerIdioma = useReleerIdioma();
  const acceso = useAcceso();
  const { estado, revisar } = acceso;
  const abierto = estado?.abierto ?? false;

  const [activa, setActiva] = useState<Pantalla>('resumen');
  const [equipo, setEquipo] = useState<EquipoLocal | null>(null);
  // Whether the station record's read made since the last sign-in or sign-out has answered.
  const [equipoLeido, setEquipoLeido] = useState(false);
  const [abiertoAlLeer, setAbiertoAlLeer] = useState(abierto);
  if (abiertoAlLeer !== abierto) {
    // Reset while drawing, so no screen is drawn with the record of the other access state.
    setAbiertoAlLeer(abierto);
    setEquipoLeido(false);
  }
  const [arrancando, setArrancando] = useState(true);
  const [entorno, setEntorno] = useState<EntornoLocal | null>(null);
  const [anuncio, setAnuncio] = useState<(Anuncio & { vez: number }) | null>(null);
  const [bancoAbierto, setBancoAbierto] = useState(false);
  const [visita, setVisita] = useState(0);
  const [recuperada, setRecuperada] = useState(traeMarcaRecuperada);

  // A running charge pins the till: its reply must reach the screen that asked, or the cashier may charge again.
  const cobrando = useRef(false);
  const rol = equipo?.rol;
  const rolActual = useRef(rol);
  rolActual.current = rol;
  const temporizador = useRef<number | undefined>(undefined);
  const vecesAnuncio = useRef(0);

  useSurfacePointerGlow();

  useEffect(() => {
    if (document.hidden) document.documentElement.dataset.entradas = 'off';
    else marcarEntradas();
    const alCambiar = () => {
      if (document.hidden) document.documentElement.dataset.entradas = 'off';
    };
    document.addEventListener('visibilitychange', alCambiar);
    return () => document.removeEventListener('visibilitychange', alCambiar);
  }, []);

  useEffect(() => seguirEquipo(setEquipo), []);

  // Off the address at once, so that a later reload of the page does not say it again.
  useEffect(() => {
    if (traeMarcaRecuperada()) window.history.replaceState(null, '', window.location.pathname);
  }, []);

  useEffect(() => {
    let vigente = true;
    leerEquipo().then(
      (leido) => {
        if (!vigente) return;
        setEquipo(leido);
        setEquipoLeido(true);
        aplicarModoPantalla(leido.modo_pantalla);
      },
      () => {
        if (!vigente) return;
        setEquipo(null);
        setEquipoLeido(true);
        aplicarModoPantalla('auto');
      },
    );
    if (abierto) {
      leerEntorno().then(
        (leido) => {
          if (vigente) setEntorno(leido);
        },
        () => {},
      );
      releerIdioma();
    } else {
      setEntorno(null);
    }
    return () => {
      vigente = false;
    };
  }, [abierto, releerIdioma]);

  useEffect(() => () => window.clearTimeout(temporizador.current), []);

  const mostrar = useCallback((p: Pantalla) => {
    setActiva(p);
    setVisita((v) => v + 1);
    marcarEntradas();
  }, []);

  const onIr = useCallback(
    (p: string) => {
      if (cobrando.current || !permitida(p, rolActual.current)) return;
      mostrar(p);
    },
    [mostrar],
  );

  const onSalir = useCallback(() => {
    if (cobrando.current) return;
    mostrar(pantallaAlSalir(rolActual.current));
  }, [mostrar]);

  const onCobrando = useCallback((si: boolean) => {
    cobrando.current = si;
  }, []);

  const onAnuncio = useCallback((a: Anuncio) => {
    window.clearTimeout(temporizador.current);
    setAnuncio({ ...a, vez: ++vecesAnuncio.current });
    temporizador.current = window.setTimeout(() => setAnuncio(null), DURACION_ANUNCIO_MS);
  }, []);

  const onQuitarAnuncio = useCallback(() => {
    window.clearTimeout(temporizador.current);
    setAnuncio(null);
  }, []);

  // The shortcut does not look at the user's role: the screen itself shows the backend's refusal.
  useEffect(() => {
    if (!abierto) return;
    const alPulsar = (e: KeyboardEvent) => {
      const p = pantallaDeAtajo(e);
      if (!p) return;
      e.preventDefault();
      if (cobrando.current) return;
      mostrar(p);
    };
    window.addEventListener('keydown', alPulsar);
    return () => window.removeEventListener('keydown', alPulsar);
  }, [abierto, mostrar]);

  const efectiva = pantallaEfectiva(activa, rol);
  useEffect(() => {
    if (efectiva !== activa) setActiva(efectiva);
  }, [efectiva, activa]);

  const salir = useCallback(() => {
    cobrando.current = false;
    const despues = () => {
      setActiva('resumen');
      void revisar();
    };
    cerrarSesion().then(despues, despues);
  }, [revisar]);

  const esGerente = estado?.usuario?.rol === 'gerente';
  const props: PropsDePantalla = {
    onIr,
    onAnuncio,
    onQuitarAnuncio,
    onSalir,
    onAbrirBanco: () => setBancoAbierto(true),
    onCobrando,
    entorno,
    esGerente,
  };

  const entradas = useMemo(
    () =>
      entradasLaterales(rol, esGerente, existe).map((p) => ({
        id: p,
        label: t(`nav.${p}` as Clave),
        icon: ICONOS[p],
      })),
    [rol, esGerente, t],
  );

  const capa = capaDelMarco({
    arrancando,
    estado,
    equipoLeido,
    efectiva,
    hayCaja: existe('caja'),
  });
  // Said once the frame is on screen; a page that came back to the sign-in screen has nothing to say.
  useEffect(() => {
    if (!recuperada || capa === 'arranque' || capa === 'espera') return;
    setRecuperada(false);
    if (capa === 'acceso') return;
    onAnuncio({ titulo: t('marco.recuperadaTitulo'), texto: t('marco.recuperadaTexto'), tono: 'warn' });
  }, [recuperada, capa, onAnuncio, t]);

  if (capa === 'arranque' || estado === null) {
    return <Arranque onListo={() => setArrancando(false)} />;
  }

  if (capa === 'acceso') {
    return <Acceso estado={estado} onEntro={revisar} fallo={acceso.fallo} onReintentar={revisar} />;
  }

  if (capa === 'espera') return null;

  const banco = bancoAbierto && BANCO ? <BANCO onCerrar={() => setBancoAbierto(false)} onAnuncio={onAnuncio} /> : null;
  // The till and the toast are siblings: their keys must never be equal, or leaving the till while
  // a toast shows would leave the till's page behind the frame.
  const aviso = anuncio ? (
    <Toast key={`anuncio-${anuncio.vez}`} title={anuncio.titulo} text={anuncio.texto} tone={anuncio.tono} />
  ) : null;

  const Vista = PANTALLAS[efectiva];
  if (capa === 'caja' && Vista) {
    return (
      <>
        <Vista key={`pantalla-${visita}`} {...props} />
        {banco}
        {aviso}
      </>
    );
  }

  const persistente = entorno?.persistente === true;
  const topbar = (
    <Topbar
      period={periodo(new Date(), region)}
      syncText={t(persistente ? 'marco.sincronizado' : 'marco.soloMemoria')}
      centerText={t(persistente ? 'marco.conBase' : 'marco.sinBase')}
      initials={iniciales(estado.usuario?.nombre) || undefined}
      right={
        <>
          {existe('caja') ? (
            <Button variant="primary" icon="cash" onClick={() => onIr('caja')}>
              {t('fac.abrir')}
            </Button>
          ) : null}
          <Button variant="quiet" icon="lock" onClick={salir}>
            {t('acc.salir')}
          </Button>
        </>
      }
    />
  );

  return (
    <>
      <AppShell
        active={efectiva}
        onNavigate={onIr}
        logoSrc="assets/velkora-symbol.png"
        topbar={topbar}
        seguridadTitulo={t('marco.baseCifrada')}
        seguridadNota={t('marco.aes')}
        navLabel={t('nav.secciones')}
        navItems={entradas}
      >
        {Vista ? (
          <Vista key={visita} {...props} />
        ) : (
          <Page key={visita}>
            <EmptyState title={t('marco.sinPantallaTitulo')} text={t('marco.sinPantallaTexto')} />
          </Page>
        )}
      </AppShell>
      {banco}
      {aviso}
    </>
  );
}

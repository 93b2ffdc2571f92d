import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useRef,
  useState,
  type ReactNode,
} from 'react';
import { formatear, type Centavos, type Convencion } from '@velkora/dinero';
import { IDIOMAS, MONEDAS, type Clave, type Idioma, type Moneda } from './textos';
import { traducirSeguro, type ClaveArmada, type Valores } from './traducir';

/** What the language context gives every component under `ProveedorIdioma`. */
export interface Traduccion {
  idioma: Idioma;
  moneda: Moneda;
  t: (clave: Clave | ClaveArmada, valores?: Valores) => string;
  /** The amount as the money package writes it, in the given currency or the business's one. */
  dinero: (centavos: Centavos, moneda?: string) => string;
  /** The same text cut at its first blank: the till's keypad draws the symbol small. */
  montoPartido: (centavos: Centavos, moneda?: string) => { simbolo: string; valor: string };
  region: 'es-AR' | 'en-US';
  momento: (ms: number, opciones?: Intl.DateTimeFormatOptions) => string;
  hora: (ms: number) => string;
  cambiarIdioma: (idioma: Idioma) => Promise<boolean>;
  cambiarMoneda: (moneda: Moneda) => Promise<boolean>;
}

/** The fields of the station record that this context reads. */
export interface EquipoIdioma {
  idioma?: unknown;
  moneda?: unknown;
}

/** The language and currency fields written back to the station record, one at a time. */
export type CambioIdioma = { idioma: Idioma } | { moneda: Moneda };

export interface PropsProveedorIdioma {
  children?: ReactNode;
  /** Reads the station record (the bridge's `leerEquipo`); fails before a session is open. */
  leerEquipo: () => Promise<EquipoIdioma>;
  /** Applies a partial change through the station record's write queue (`actualizarEquipo`). */
  actualizarEquipo: (cambios: CambioIdioma) => Promise<unknown>;
}

const CONVENCION: Record<Idioma, Convencion> = { es: 'rioplatense', en: 'anglosajona' };
const REGION = { es: 'es-AR', en: 'en-US' } as const;

const MOMENTO: Intl.DateTimeFormatOptions = {
  day: '2-digit',
  month: 'short',
  hour: '2-digit',
  minute: '2-digit',
  hourCycle: 'h23',
};
const HORA: Intl.DateTimeFormatOptions = { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' };

const esIdioma = (v: unknown): v is Idioma => (IDIOMAS as readonly unknown[]).includes(v);
const esMoneda = (v: unknown): v is Moneda => (MONEDAS as readonly unknown[]).includes(v);

const ContextoIdioma = createContext<Traduccion | null>(null);
const ContextoReleer = createContext<(() => void) | null>(null);

/**
 * Holds the interface language and the business currency for the whole page. Spanish and pesos
 * until a session is open; then the station record's values.
 */
export function ProveedorIdioma({ children, leerEquipo, actualizarEquipo }: PropsProveedorIdioma) {
  const [idioma, setIdioma] = useState<Idioma>('es');
  const [moneda, setMoneda] = useState<Moneda>('ARS');

  // A read applies a field only if that field was not changed after the read started, so a slow
  // read never undoes a change just made; and only the latest read applies at all.
  const lecturas = useRef(0);
  const cambiosIdioma = useRef(0);
  const cambiosMoneda = useRef(0);
  const montado = useRef(true);
  const leer = useRef(leerEquipo);
  const escribir = useRef(actualizarEquipo);
  useEffect(() => {
    leer.current = leerEquipo;
    escribir.current = actualizarEquipo;
  }, [leerEquipo, actualizarEquipo]);

  const releer = useCallback(() => {
    const lectura = ++lecturas.current;
    const antesIdioma = cambiosIdioma.current;
    const antesMoneda = cambiosMoneda.current;
    let pedido: Promise<EquipoIdioma>;
    try {
      pedido = Promise.resolve(leer.current());
    } catch {
      return;
    }
    pedido.then(
      (equipo) => {
        if (!montado.current || lectura !== lecturas.current || !equipo) return;
        if (antesIdioma === cambiosIdioma.current && esIdioma(equipo.idioma)) setIdioma(equipo.idioma);
        if (antesMoneda === cambiosMoneda.current && esMoneda(equipo.moneda)) setMoneda(equipo.moneda);
      },
      // No session yet, or no backend: keep what is in use.
      () => {},
    );
  }, []);

  useEffect(() => {
    montado.current = true;
    releer();
    return () => {
      montado.current = false;
    };
  }, [releer]);

  useEffect(() => {
    document.documentElement.lang = idioma;
  }, [idioma]);

  const guardar = useCallback(async (cambio: CambioIdioma): Promise<boolean> => {
    try {
      await escribir.current(cambio);
      return true;
    } catch {
      return false;
    }
  }, []);

  const cambiarIdioma = useCallback(
    (nuevo: Idioma) => {
      cambiosIdioma.current++;
      setIdioma(nuevo);
      return guardar({ idioma: nuevo });
    },
    [guardar],
  );

  const cambiarMoneda = useCallback(
    (nueva: Moneda) => {
      cambiosMoneda.current++;
      setMoneda(nueva);
      return guardar({ moneda: nueva });
    },
    [guardar],
  );

  const valor = useMemo<Traduccion>(() => {
    const region = REGION[idioma];
    const dinero = (centavos: Centavos, otra?: string) =>
      formatear(centavos, otra ? otra : moneda, CONVENCION[idioma]);
    return {
      idioma,
      moneda,
      t: (clave, valores) => traducirSeguro(idioma, clave, valores),
      dinero,
      montoPartido: (centavos, otra) => {
        const texto = dinero(centavos, otra);
        const corte = texto.indexOf(' ');
        return corte < 0
          ? { simbolo: '', valor: texto }
          : { simbolo: texto.slice(0, corte), valor: texto.slice(corte + 1) };
      },
      region,
      momento: (ms, opciones) => new Intl.DateTimeFormat(region, { ...MOMENTO, ...opciones }).format(ms),
      hora: (ms) => new Intl.DateTimeFormat(region, HORA).format(ms),
      cambiarIdioma,
      cambiarMoneda,
    };
  }, [idioma, moneda, cambiarIdioma, cambiarMoneda]);

  return (
    <ContextoReleer.Provider value={releer}>
      <ContextoIdioma.Provider value={valor}>{children}</ContextoIdioma.Provider>
    </ContextoReleer.Provider>
  );
}

/** The language context; only valid below `ProveedorIdioma`. */
export function useIdioma(): Traduccion {
  const valor = useContext(ContextoIdioma);
  if (!valor) throw new Error('useIdioma fuera del proveedor de idioma');
  return valor;
}

/**
 * For the frame: a function that makes the provider read the station's language and currency
 * again, to be called each time a session opens.
 */
export function useReleerIdioma(): () => void {
  const releer = useContext(ContextoReleer);
  if (!releer) throw new Error('useIdioma fuera del proveedor de idioma');
  return releer;
}

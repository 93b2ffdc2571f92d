import { useId, useMemo, useRef, useState, type KeyboardEvent, type PointerEvent } from 'react';
import { useIdioma } from '../../i18n';
import { cx } from '../velkora-ui-kit';
import type { PuntoEvolucion } from '../../pantallas/Resumen/cifras';
import {
  ALTO,
  ANCHO,
  LINEAS_GUIA,
  MARGEN_X,
  MARGEN_Y,
  PIE_CURSOR,
  coordenadas,
  indiceBajoPuntero,
  promedio,
  relleno,
  resumirGrafico,
  trazo,
} from './geometria';

export interface GraficoEvolucionProps {
  puntos: PuntoEvolucion[];
  /** Adds the summary tiles and one row per day with operations. */
  detallado?: boolean;
}

/** A figure that reads as negative at a glance: its own colour on top of the minus sign. */
export function claseDeMonto(centavos: bigint): string | undefined {
  return centavos < 0n ? 'qz-monto--negativo' : undefined;
}

export function GraficoEvolucion({ puntos, detallado = false }: GraficoEvolucionProps) {
  const { t, dinero, momento } = useIdioma();
  const idGradiente = `qz-grafico-${useId().replace(/[^a-zA-Z0-9_-]/g, '')}`;
  const area = useRef<HTMLDivElement>(null);
  const [activo, setActivo] = useState<number | null>(null);

  const c = useMemo(() => coordenadas(puntos), [puntos]);
  const linea = useMemo(() => trazo(c), [c]);
  const fondo = useMemo(() => relleno(c), [c]);
  const resumen = useMemo(() => resumirGrafico(puntos), [puntos]);

  const n = puntos.length;
  const fecha = (ms: number) => momento(ms, { year: 'numeric' });
  const operaciones = (k: number) => t('grafico.operaciones', { n: k });
  const punto = activo === null ? undefined : puntos[activo];
  const lugar = activo === null ? undefined : c[activo];

  const alTecla = (e: KeyboardEvent<HTMLDivElement>) => {
    if (n === 0) return;
    const desde = activo ?? n - 1;
    let nuevo: number;
    if (e.key === 'ArrowLeft') nuevo = Math.max(0, desde - 1);
    else if (e.key === 'ArrowRight') nuevo = Math.min(n - 1, desde + 1);
    else if (e.key === 'Home') nuevo = 0;
    else if (e.key === 'End') nuevo = n - 1;
    else return;
    e.preventDefault();
    setActivo(nuevo);
  };

  const alMover = (e: PointerEvent<HTMLDivElement>) => {
    if (n === 0) return;
    const caja = e.currentTarget.getBoundingClientRect();
    const p = caja.width > 0 ? (e.clientX - caja.left) / caja.width : 0;
    setActivo(indiceBajoPuntero(p, n));
  };

  const alSalir = () => {
    if (document.activeElement !== area.current) setActivo(null);
  };

  const anuncio = punto ? `${fecha(punto.fecha)}. ${dinero(punto.bruto)}. ${operaciones(punto.operaciones)}.` : '';

  return (
    <div className={cx('qz-grafico', detallado && 'qz-grafico--detallado')}>
      <div
        ref={area}
        className="qz-grafico__area"
        tabIndex={0}
        role="group"
        aria-label={t('grafico.aria')}
        onFocus={() => setActivo((a) => (a === null && n > 0 ? n - 1 : a))}
        onBlur={() => setActivo(null)}
        onKeyDown={alTecla}
        onPointerMove={alMover}
        onPointerLeave={alSalir}
      >
        <svg className="qz-chart" viewBox={`0 0 ${ANCHO} ${ALTO}`} preserveAspectRatio="none" aria-hidden="true">
          <defs>
            <linearGradient id={idGradiente} x1="0" y1="0" x2="0" y2="1">
              <stop offset="0" stopColor="#ffffff" stopOpacity="0.13" />
              <stop offset="1" stopColor="#ffffff" stopOpacity="0" />
            </linearGradient>
          </defs>
          {LINEAS_GUIA.map((y) => (
            <line key={y} className="qz-chart__guia" x1={MARGEN_X} x2={ANCHO - MARGEN_X} y1={y} y2={y} />
          ))}
          {n > 0 ? (
            <>
              <path className="qz-chart__fill" d={fondo} fill={`url(#${idGradiente})`} />
              <path className="qz-chart__line" d={linea} />
            </>
          ) : null}
          {lugar ? (
            <>
              <line className="qz-chart__cursor" x1={lugar.x} x2={lugar.x} y1={MARGEN_Y} y2={PIE_CURSOR} />
              <circle className="qz-chart__punto" cx={lugar.x} cy={lugar.y} r={4.5} />
            </>
          ) : null}
        </svg>
        {punto && lugar ? (
          <div
            className={cx(
              'qz-grafico__tooltip',
              // Near an edge the tooltip opens inwards, so it is never cut by the card.
              lugar.x < ANCHO * 0.2 && 'qz-grafico__tooltip--izquierda',
              lugar.x > ANCHO * 0.8 && 'qz-grafico__tooltip--derecha',
              // A high point has no room above it inside a scrolling box: the tooltip goes below.
              lugar.y < ALTO * 0.45 && 'qz-grafico__tooltip--abajo',
            )}
            style={{ left: `${(lugar.x / ANCHO) * 100}%`, top: `${Math.max(12, (lugar.y / ALTO) * 100)}%` }}
            aria-hidden="true"
          >
            <span className="qz-grafico__fecha">{fecha(punto.fecha)}</span>
            <strong className="qz-mono">{dinero(punto.bruto)}</strong>
            <span className="qz-grafico__nota">
              {operaciones(punto.operaciones)} · {t('grafico.promedio', { n: dinero(promedio(punto.bruto, punto.operaciones)) })}
            </span>
          </div>
        ) : null}
      </div>
      <p className="qz-oculto" aria-live="polite">
        {anuncio}
      </p>
      {n > 0 ? (
        <div className="qz-grafico__extremos">
          <span>{fecha(puntos[0]!.fecha)}</span>
          <span>{fecha(puntos[n - 1]!.fecha)}</span>
        </div>
      ) : null}
      {detallado ? (
        <>
          <div className="qz-grafico__resumen">
            <Baldosa etiqueta={t('grafico.total')} valor={dinero(resumen.total)} />
            <Baldosa etiqueta={t('grafico.ticketPromedio')} valor={dinero(resumen.ticketPromedio)} />
            <Baldosa etiqueta={t('grafico.mejorDia')} valor={resumen.mejorDia ? fecha(resumen.mejorDia.fecha) : t('comun.nunca')} />
          </div>
          <div className="qz-grafico__dias">
            {puntos
              .filter((p) => p.operaciones > 0)
              .reverse()
              .map((p) => (
                <div key={p.fecha} className="qz-chart-day">
                  <div className="qz-chart-day__cuando">
                    <span>{fecha(p.fecha)}</span>
                    <span className="qz-muted">{operaciones(p.operaciones)}</span>
                  </div>
                  <strong className="qz-chart-day__bruto qz-mono">{dinero(p.bruto)}</strong>
                  <dl className="qz-chart-day__hechos">
                    <Hecho etiqueta={t('resumen.enEfectivo')} monto={p.efectivo} texto={dinero(p.efectivo)} />
                    <Hecho etiqueta={t('resumen.electronico')} monto={p.electronico} texto={dinero(p.electronico)} />
                    <Hecho etiqueta={t('fac.impuestos')} monto={p.impuesto} texto={dinero(p.impuesto)} />
                    <Hecho etiqueta={t('fac.gananciaOperacion')} monto={p.ganancia} texto={dinero(p.ganancia)} />
                  </dl>
                  {p.ventasDetalladas < p.operaciones ? (
                    <p className="qz-chart-day__cobertura">
                      {t('grafico.cobertura', { n: p.ventasDetalladas, t: p.operaciones })}
                    </p>
                  ) : null}
                </div>
              ))}
          </div>
        </>
      ) : null}
    </div>
  );
}

function Hecho({ etiqueta, monto, texto }: { etiqueta: string; monto: bigint; texto: string }) {
  return (
    <div className="qz-chart-day__hecho">
      <dt>{etiqueta}</dt>
      <dd className={cx('qz-mono', claseDeMonto(monto))}>{texto}</dd>
    </div>
  );
}

function Baldosa({ etiqueta, valor }: { etiqueta: string; valor: string }) {
  return (
    <div className="qz-grafico__baldosa">
      <span className="qz-metric__label">{etiqueta}</span>
      <strong className="qz-mono">{valor}</strong>
    </div>
  );
}

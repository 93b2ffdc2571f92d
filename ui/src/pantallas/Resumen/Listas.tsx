// The summary's two ways of listing movements: the short live feed and the full detail list that
// the expandable cards open.
import { entraConAnimacion, useTandas, variables } from '../../componentes/velkora-ui-kit';
import { useIdioma } from '../../i18n';
import type { MovimientoGuardado, Venta } from '../../puente';
import { centavos } from '../../componentes/montos';
import { ventaDe, type IndiceDeVentas } from './cifras';

export const LARGO_DEL_FEED = 8;
const TOPE_ESCALONADO = 8;

/** The station's name, or where the movement came from when it has none. */
const procedencia = (m: MovimientoGuardado) => m.terminal_nombre || m.origen;
/** A movement's own currency, or the station's (undefined) when the record predates the field. */
const monedaDe = (m: MovimientoGuardado) => m.moneda || undefined;

export function Feed({ movimientos }: { movimientos: readonly MovimientoGuardado[] }) {
  const { t, dinero, hora } = useIdioma();
  return (
    <ul className="qz-feed">
      {movimientos.slice(0, LARGO_DEL_FEED).map((m, i) => (
        <li key={`${m.terminal_id}:${m.id}`} className="qz-feed__fila qz-row-enter" style={variables({ '--qz-i': i })}>
          <span className="qz-feed__texto">
            <span className="qz-feed__medio">{t(`medio.${m.medio}`)}</span>
            <span className="qz-feed__meta">
              {procedencia(m)} · {hora(m.ocurrido_en)}
            </span>
          </span>
          <span className="qz-feed__monto qz-mono">{dinero(centavos(m.monto_centavos), monedaDe(m))}</span>
        </li>
      ))}
    </ul>
  );
}

export function DetalleMovimientos({
  movimientos,
  indice,
}: {
  movimientos: readonly MovimientoGuardado[];
  indice: IndiceDeVentas;
}) {
  const { t } = useIdioma();
  const { mostradas, marcador } = useTandas(movimientos.length);
  if (movimientos.length === 0) return <p className="qz-muted">{t('resumen.sinActividad')}</p>;
  return (
    <ul className="qz-detalle-lista">
      {movimientos.slice(0, mostradas).map((m, i) => (
        <FilaDeDetalle
          key={`${m.terminal_id}:${m.id}`}
          m={m}
          venta={ventaDe(indice, m)}
          orden={entraConAnimacion(i) ? Math.min(i, TOPE_ESCALONADO) : null}
        />
      ))}
      {mostradas < movimientos.length ? <li ref={marcador} aria-hidden="true" className="qz-detalle-lista__marcador" /> : null}
    </ul>
  );
}

function FilaDeDetalle({ m, venta, orden }: { m: MovimientoGuardado; venta: Venta | undefined; orden: number | null }) {
  const { t, dinero, momento } = useIdioma();
  const moneda = monedaDe(m);
  const renglones = venta?.renglones ?? [];
  const tarjeta = [venta?.marca_tarjeta, venta?.tipo_tarjeta].filter(Boolean).join(' · ');
  const cambio = centavos(venta?.cambio_centavos);
  const hechos: [string, string, boolean][] = [[t('detalle.token'), venta?.pago_token || m.id, false]];
  if (venta?.importe_recibido_centavos !== undefined) {
    hechos.push([t('detalle.recibido'), dinero(centavos(venta.importe_recibido_centavos), moneda), true]);
  }
  if (cambio > 0n) hechos.push([t('detalle.cambio'), dinero(cambio, moneda), true]);
  if (venta?.cuenta_destino) hechos.push([t('detalle.destino'), venta.cuenta_destino, false]);
  if (tarjeta) hechos.push([t('detalle.tarjeta'), tarjeta, false]);

  return (
    <li
      className={orden === null ? 'qz-detalle-fila' : 'qz-detalle-fila qz-row-enter'}
      style={orden === null ? undefined : variables({ '--qz-i': orden })}
    >
      <div className="qz-detalle-fila__cabeza">
        <strong>{t(`medio.${m.medio}`)}</strong>
        <strong className="qz-mono">{dinero(centavos(m.monto_centavos), moneda)}</strong>
      </div>
      <div className="qz-detalle-fila__meta">
        {momento(m.ocurrido_en)} · {procedencia(m)}
      </div>
      {renglones.length > 0 ? (
        <div className="qz-detalle-fila__renglones">
          {renglones.map((r) => `${r.unidades} × ${r.nombre}`).join(' · ')}
        </div>
      ) : null}
      <dl className="qz-detalle-fila__hechos">
        {hechos.map(([etiqueta, valor, esMonto]) => (
          <div key={etiqueta} className="qz-detalle-fila__hecho">
            <dt>{etiqueta}</dt>
            <dd className={esMonto ? 'qz-mono' : 'qz-detalle-fila__clave'}>{valor}</dd>
          </div>
        ))}
      </dl>
    </li>
  );
}

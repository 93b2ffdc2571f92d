// The receipt of the last recorded sale: a narrow thermal-paper ticket that prints by itself once.
import { useCallback, useEffect } from 'react';
import { registrarDialogoImpresion, type CierreVenta } from '../../puente';
import { useIdioma } from '../../i18n';
import { useComando } from '../../componentes/useComando';
import { Simbolo } from '../../componentes/Simbolo';
import { Button } from '../../componentes/velkora-ui-kit';

export const ESPERA_IMPRESION_MS = 250;

/** Longest value a receipt line shows whole; a longer one (a QR reader's raw payload) is cut in the middle. */
export const LARGO_EN_TICKET = 48;

/** The value as the paper shows it: its start and its end around an ellipsis when it is too long. */
export function recortarParaTicket(valor: string): string {
  if (valor.length <= LARGO_EN_TICKET) return valor;
  return `${valor.slice(0, 32)}…${valor.slice(-12)}`;
}

export interface TicketProps {
  cierre: CierreVenta;
  onNueva: () => void;
  onSalir: () => void;
}

export function Ticket({ cierre, onNueva, onSalir }: TicketProps) {
  const { t, dinero, momento } = useIdioma();
  const registro = useComando(registrarDialogoImpresion);
  const { venta, cobro, documento } = cierre;
  const moneda = venta.moneda || undefined;
  const plata = (c: number) => dinero(BigInt(c), moneda);
  const descuento = BigInt(venta.descuento_centavos);

  // The print record is kept whatever the dialog does; its answer and failures do not matter here.
  const imprimir = useCallback(() => {
    window.print();
    void registro.ejecutar(documento.id);
  }, [registro.ejecutar, documento.id]);

  useEffect(() => {
    const reloj = window.setTimeout(imprimir, ESPERA_IMPRESION_MS);
    return () => window.clearTimeout(reloj);
    // Once per receipt view, not again when the translator changes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const filas: [string, string][] = [];
  if (cobro.marca && cobro.ultimos_cuatro) filas.push([t('tic.tarjeta'), `${cobro.marca.toUpperCase()} ···· ${cobro.ultimos_cuatro}`]);
  else if (cobro.ultimos_cuatro) filas.push([t('tic.tarjeta'), `···· ${cobro.ultimos_cuatro}`]);
  if (cobro.autorizacion) filas.push([t('tic.autorizacion'), cobro.autorizacion]);
  if (cobro.presentacion) filas.push([t('tic.lectura'), cobro.presentacion]);
  if (venta.cuenta_destino) filas.push([t('tic.lector'), venta.cuenta_destino]);

  return (
    <div className="qz-recibo">
      <article className="qz-ticket" aria-label={t('tic.titulo')}>
        <header className="qz-ticket__cabeza">
          <Simbolo tamano={34} color="#000000" />
          <span className="qz-ticket__marca">VELKORA</span>
          <h2 className="qz-ticket__titulo">{t('tic.titulo')}</h2>
          <span className="qz-ticket__momento">
            {momento(venta.momento, { year: 'numeric', month: '2-digit', day: '2-digit', second: '2-digit' })}
          </span>
        </header>
        <dl className="qz-ticket__datos">
          <dt>{t('tic.atendio')}</dt>
          <dd>{venta.usuario_nombre}</dd>
          <dt>{t('tic.caja')}</dt>
          <dd>{venta.terminal_nombre || t('comun.sinDeterminar')}</dd>
        </dl>
        <table className="qz-ticket__renglones">
          <thead>
            <tr>
              <th scope="col">{t('tic.cantidad')}</th>
              <th scope="col">{t('tic.descripcion')}</th>
              <th scope="col" className="qz-align-right">
                {t('tic.importe')}
              </th>
            </tr>
          </thead>
          <tbody>
            {venta.renglones.map((r) => (
              <tr key={r.producto_id}>
                <td>{r.unidades}</td>
                <td>
                  {r.nombre}
                  <small className="qz-ticket__unitario">{plata(r.precio_unitario)}</small>
                </td>
                <td className="qz-align-right">{plata(r.bruto)}</td>
              </tr>
            ))}
          </tbody>
        </table>
        <dl className="qz-ticket__totales">
          {descuento > 0n ? (
            <>
              <dt>{t('tic.subtotal')}</dt>
              <dd>{plata(venta.bruto)}</dd>
              <dt>{venta.descuento_nombre ? `${t('tic.descuento')} · ${venta.descuento_nombre}` : t('tic.descuento')}</dt>
              <dd>−{dinero(descuento, moneda)}</dd>
            </>
          ) : null}
          <dt className="qz-ticket__total">{t('fac.total')}</dt>
          <dd className="qz-ticket__total">{dinero(BigInt(venta.bruto) - descuento, moneda)}</dd>
          <dt>{t('fac.medio')}</dt>
          <dd>{t(`medio.${venta.medio}`)}</dd>
          {filas.map(([k, v]) => (
            <FilaTicket key={k} clave={k} valor={v} />
          ))}
        </dl>
        <div className="qz-ticket__operacion">
          <span>{t('tic.operacion')}</span>
          <code>{venta.operacion_id ?? documento.id}</code>
        </div>
        <p className="qz-ticket__gracias">{t('tic.gracias')}</p>
        <p className="qz-ticket__aviso">{t('tic.noFiscal')}</p>
      </article>
      <div className="qz-ticket__acciones">
        <Button variant="primary" icon="plus" onClick={onNueva} autoFocus>
          {t('tic.nuevaVenta')}
        </Button>
        <Button icon="check" onClick={imprimir}>
          {t('tic.imprimir')}
        </Button>
        <Button variant="quiet" onClick={onSalir}>
          {t('fac.salir')}
        </Button>
      </div>
    </div>
  );
}

function FilaTicket({ clave, valor }: { clave: string; valor: string }) {
  const visto = recortarParaTicket(valor);
  return (
    <>
      <dt>{clave}</dt>
      <dd title={visto === valor ? undefined : valor}>{visto}</dd>
    </>
  );
}

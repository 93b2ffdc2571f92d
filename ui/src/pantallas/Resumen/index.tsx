import { useEffect, type ReactNode } from 'react';
import type { Centavos } from '@velkora/dinero';
import {
  Button,
  Card,
  EmptyState,
  Metric,
  Page,
  PageHeader,
  SecureBadge,
  Status,
  conDigitos,
  cx,
} from '../../componentes/velkora-ui-kit';
import { GraficoEvolucion } from '../../componentes/GraficoEvolucion';
import { useEtiquetasExpansion, useIdioma, type Clave } from '../../i18n';
import type { MovimientoGuardado } from '../../puente';
import type { PropsDePantalla } from '../propiedades';
import type { IndiceDeVentas } from './cifras';
import { DetalleMovimientos, Feed } from './Listas';
import { useResumen } from './useResumen';

export function Resumen({ onIr }: Pick<PropsDePantalla, 'onIr'>) {
  const { t, dinero } = useIdioma();
  const etiquetas = useEtiquetasExpansion();
  const { movimientos, cifras, leidos, pedirHistoria } = useResumen();
  const { indice } = cifras;
  const hayMovimientos = movimientos.length > 0;
  // Empty periods say nothing yet: the history before them may still hold movements.
  const sabidoSiHay = hayMovimientos || leidos.historia;
  // Only the whole history missing: the feed shows what it has and the figures are all in view.
  const soloHistoria = !leidos.historia && (hayMovimientos || leidos.grafico);
  const leyendoHistoria = leidos.historia ? null : soloHistoria ? (
    <Leyendo texto="resumen.leyendoHistorial" fondo />
  ) : (
    <Leyendo texto="resumen.leyendoMovimientos" />
  );
  const total = dinero(cifras.totalMes);
  // A figure waits for its own list with a busy line rather than show what is not yet true.
  const conMes = (contenido: ReactNode) => (leidos.mes ? contenido : <Leyendo texto="resumen.leyendoMovimientos" />);
  const conVentas = (contenido: ReactNode) => (leidos.ventasMes ? contenido : <Leyendo />);
  const conTodasLasVentas = (contenido: ReactNode) => (leidos.ventasGrafico ? contenido : <Leyendo />);

  return (
    <Page className="qz-page--resumen">
      <PageHeader
        eyebrow={t('resumen.eyebrow')}
        title={t('resumen.titulo')}
        actions={
          <>
            <SecureBadge>{t('marco.cifradoLocal')}</SecureBadge>
            <Button variant="primary" icon="cash" onClick={() => onIr('caja')}>
              {t('resumen.registrarVenta')}
            </Button>
          </>
        }
      />
      <div className="qz-resumen-grid">
        <div className="qz-stack">
          <Card
            large
            expandible
            {...etiquetas}
            index={0}
            title={t('resumen.delPeriodo')}
            expandedContent={conVentas(<DetalleMovimientos movimientos={cifras.mes} indice={indice} />)}
          >
            {conMes(
              <span
                className={cx('qz-amount', 'qz-amount--hero', cifras.totalMes > 0n && 'qz-monto--positivo')}
                style={conDigitos(total)}
                data-testid="total-mes"
              >
                {total}
              </span>,
            )}
            {conVentas(
              cifras.netoReal === null ? (
                <p className="qz-resumen__nota">{t('resumen.netoSinTasas')}</p>
              ) : (
                <Metric
                  label={t('resumen.netoReal')}
                  value={dinero(cifras.netoReal)}
                  tone={cifras.netoReal < 0n ? 'negative' : 'default'}
                />
              ),
            )}
          </Card>
          <div className="qz-grid qz-grid--3">
            {(
              [
                ['resumen.hoy', cifras.totalHoy, cifras.hoy],
                ['resumen.enEfectivo', cifras.totalEfectivo, cifras.efectivo],
                ['resumen.electronico', cifras.totalElectronico, cifras.electronico],
              ] as const
            ).map(([titulo, total, lista], i) => (
              <Parcial
                key={titulo}
                indice={indice}
                conMes={conMes}
                conVentas={conVentas}
                orden={i + 1}
                titulo={titulo}
                total={total}
                movimientos={lista}
              />
            ))}
          </div>
          <Card
            expandible
            {...etiquetas}
            index={4}
            title={t('resumen.evolucion')}
            meta={t('resumen.ultimos30')}
            expandedContent={conTodasLasVentas(<GraficoEvolucion puntos={cifras.puntos} detallado />)}
          >
            {!leidos.grafico ? (
              <Leyendo texto="resumen.leyendoMovimientos" />
            ) : cifras.hayActividad ? (
              <GraficoEvolucion puntos={cifras.puntos} />
            ) : (
              <p className="qz-muted">{t('resumen.sinActividad')}</p>
            )}
          </Card>
        </div>
        <div className="qz-stack">
          <Card
            expandible
            {...etiquetas}
            index={5}
            title={t('resumen.ultimosMovimientos')}
            meta={sabidoSiHay ? t(hayMovimientos ? 'resumen.enVivo' : 'resumen.sinRegistros') : undefined}
            expandedContent={
              <>
                <AlAbrir hacer={pedirHistoria} />
                {conTodasLasVentas(
                  sabidoSiHay ? (
                    <>
                      {leyendoHistoria}
                      <DetalleMovimientos movimientos={movimientos} indice={indice} />
                    </>
                  ) : (
                    leyendoHistoria
                  ),
                )}
              </>
            }
          >
            {hayMovimientos ? (
              <Feed movimientos={movimientos} />
            ) : sabidoSiHay ? (
              <p className="qz-muted">{t('resumen.sinActividad')}</p>
            ) : null}
            {leyendoHistoria}
          </Card>
          {!sabidoSiHay ? null : hayMovimientos ? (
            <Card index={6} title={t('resumen.estadoRegistro')}>
              <div className="qz-stack qz-stack--estrecho">
                <Status tone="ok">{t('resumen.registroLocal')}</Status>
                {conVentas(
                  cifras.sinEvidencia ? (
                    <Status tone="warn">{t('resumen.electronicosPendientes')}</Status>
                  ) : (
                    <Status tone="ok">{t('resumen.sinElectronicosPendientes')}</Status>
                  ),
                )}
              </div>
            </Card>
          ) : (
            <EmptyState
              title={t('resumen.vacioTitulo')}
              text={t('resumen.vacioTexto')}
              action={
                <Button variant="primary" icon="cash" onClick={() => onIr('caja')}>
                  {t('resumen.abrirCaja')}
                </Button>
              }
            />
          )}
        </div>
      </div>
    </Page>
  );
}

/** `fondo`: what is still read is no figure, only the rest of the history behind the feed. */
function Leyendo({ texto = 'resumen.leyendoVentas', fondo = false }: { texto?: Clave; fondo?: boolean }) {
  const { t } = useIdioma();
  return (
    <p className="qz-muted" role="status" aria-busy="true" data-fondo={fondo || undefined}>
      {t(texto)}
    </p>
  );
}

function Parcial({
  titulo,
  total,
  movimientos,
  indice,
  conMes,
  conVentas,
  orden,
}: {
  titulo: Clave;
  total: Centavos;
  movimientos: readonly MovimientoGuardado[];
  indice: IndiceDeVentas;
  conMes: (contenido: ReactNode) => ReactNode;
  conVentas: (contenido: ReactNode) => ReactNode;
  orden: number;
}) {
  const { t, dinero } = useIdioma();
  const etiquetas = useEtiquetasExpansion();
  const texto = dinero(total);
  return (
    <Card
      expandible
      {...etiquetas}
      index={orden}
      title={t(titulo)}
      expandedContent={conVentas(<DetalleMovimientos movimientos={movimientos} indice={indice} />)}
    >
      {conMes(
        <span className="qz-amount" style={conDigitos(texto)}>
          {texto}
        </span>,
      )}
    </Card>
  );
}

/** Calls `hacer` when it is shown: the full list of movements asks for the whole history then. */
function AlAbrir({ hacer }: { hacer: () => void }) {
  useEffect(() => hacer(), [hacer]);
  return null;
}

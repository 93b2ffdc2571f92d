import {
  Button,
  Card,
  ConnectionRow,
  EmptyState,
  Page,
  PageHeader,
  SecureBadge,
  Surface,
} from '../../componentes/velkora-ui-kit';
import { useEtiquetasExpansion, useIdioma } from '../../i18n';
import type { PropsDePantalla } from '../propiedades';
import { abreviado, lineasDeIdentificador } from './identificador';
import { useConexiones } from './useConexiones';

const SIN_DIRECCION = 'sin determinar';

export function Conexiones({ entorno, onAnuncio }: Pick<PropsDePantalla, 'entorno' | 'onAnuncio'>) {
  const { t, momento } = useIdioma();
  const etiquetas = useEtiquetasExpansion();
  const datos = useConexiones(entorno?.terminalId ?? '', onAnuncio);
  const { propios, aprobadas, pendientes, central } = datos;
  const esCentral = datos.rol === 'central';
  const enVentana = entorno?.persistente === true;

  const cantidad = (n: number) => `${n} ${t(n === 1 ? 'comun.movimiento' : 'comun.movimientos')}`;
  const cuando = (ms: number | undefined) => (ms ? momento(ms) : t('comun.nunca'));
  const ultimoPropio = propios[0];

  const verUbicacion = () =>
    onAnuncio({
      titulo: t('con.ubicacionTitulo'),
      texto: entorno ? entorno.rutaDatos : t('con.sinArchivo'),
      tono: enVentana ? 'ok' : 'warn',
    });

  return (
    <Page className="qz-page--conexiones">
      <PageHeader
        eyebrow={t('con.eyebrow')}
        title={t('con.titulo')}
        actions={<SecureBadge>{t('marco.sinCredenciales')}</SecureBadge>}
      />
      <div className="qz-stack">
        <Surface staticHover className="qz-conexiones">
          <ConnectionRow
            name={t('con.cajaEquipo')}
            description={[
              t('con.registroLocal'),
              cantidad(propios.length),
              `${t('con.ultimo')}: ${cuando(ultimoPropio?.ocurrido_en)}`,
            ].join(' · ')}
            status={t(enVentana ? 'con.activa' : 'marco.soloMemoria')}
            tone={enVentana ? 'ok' : 'warn'}
            action={t('con.verUbicacion')}
            onAction={verUbicacion}
          />
          {aprobadas.map((v) => (
            <ConnectionRow
              key={v.terminal_id}
              name={v.nombre || t('con.sinNombre')}
              description={[
                abreviado(v.terminal_id),
                cantidad(datos.porTerminal.get(v.terminal_id) ?? 0),
                `${t('con.ultimaSincronizacion')}: ${cuando(v.visto_en)}`,
              ].join(' · ')}
              status={t('con.vinculada')}
              tone="ok"
              action={t('con.desvincular')}
              onAction={() => void datos.resolver('rechazar', v)}
            />
          ))}
        </Surface>

        {esCentral && pendientes.length > 0 ? (
          <Card expandible {...etiquetas} title={t('con.esperando')} meta={t('con.sinResponder', { n: pendientes.length })}>
            <div className="qz-stack">
              <p className="qz-nota qz-nota--warn">{t('con.compare')}</p>
              <ul className="qz-pendientes">
                {pendientes.map((v) => (
                  <li key={v.terminal_id} className="qz-pendiente">
                    <div className="qz-pendiente__texto">
                      <strong>{v.nombre || t('con.sinNombre')}</strong>
                      <code className="qz-pendiente__id qz-mono" data-testid="identificador-pendiente">
                        {lineasDeIdentificador(v.terminal_id).flatMap((linea, i) => [
                          i > 0 ? ' ' : null,
                          <span key={i} className="qz-pendiente__linea">
                            {linea}
                          </span>,
                        ])}
                      </code>
                      <span className="qz-pendiente__meta">{t('con.pidioEl', { f: momento(v.momento) })}</span>
                    </div>
                    <div className="qz-row">
                      <Button icon="check" onClick={() => void datos.resolver('aprobar', v)}>
                        {t('comun.aprobar')}
                      </Button>
                      <Button variant="danger" icon="x" onClick={() => void datos.resolver('rechazar', v)}>
                        {t('comun.rechazar')}
                      </Button>
                    </div>
                  </li>
                ))}
              </ul>
            </div>
          </Card>
        ) : null}

        {esCentral ? (
          <Card
            expandible
            {...etiquetas}
            title={t('con.central')}
            meta={t(central?.escuchando ? 'con.escuchando' : 'con.detenida')}
          >
            <div className="qz-stack">
              <dl className="qz-valores">
                <div>
                  <dt>{t('con.direccionLocal')}</dt>
                  <dd className="qz-mono">
                    {central?.direccion ?? SIN_DIRECCION}:{central?.puerto ?? 0}
                  </dd>
                </div>
                <div>
                  <dt>{t('con.cajasVinculadas')}</dt>
                  <dd className="qz-mono">{central?.aprobadas ?? 0}</dd>
                </div>
                <div>
                  <dt>{t('con.esperandoAprobacion')}</dt>
                  <dd className="qz-mono">{central?.pendientes ?? 0}</dd>
                </div>
              </dl>
              <p className="qz-muted">{t('con.notaDireccion')}</p>
              {central?.escuchando ? null : <p className="qz-nota qz-nota--warn">{t('con.notaDetenida')}</p>}
            </div>
          </Card>
        ) : aprobadas.length === 0 ? (
          <EmptyState title={t('con.sinOtrasTitulo')} text={t('con.sinOtrasTexto')} />
        ) : null}

        <Card expandible {...etiquetas} title={t('con.noHace')}>
          <div className="qz-stack">
            <p className="qz-muted">{t('con.noHaceTexto')}</p>
            <p className="qz-muted">{t('con.conectoresTexto')}</p>
          </div>
        </Card>
      </div>
    </Page>
  );
}

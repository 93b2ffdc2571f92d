import {
  Button,
  Card,
  DataTable,
  EmptyState,
  Metric,
  Page,
  PageHeader,
  SecureBadge,
  Status,
  type TableColumn,
} from '../../componentes/velkora-ui-kit';
import { useIdioma } from '../../i18n';
import type { PropsDePantalla } from '../propiedades';
import type { PorCaja } from './porCaja';
import { useConciliacion, type Conciliacion as Datos } from './useConciliacion';

export function Conciliacion({ onAnuncio }: Pick<PropsDePantalla, 'onAnuncio'>) {
  const { t } = useIdioma();
  const datos = useConciliacion(onAnuncio);

  return (
    <Page className="qz-page--conciliacion">
      <PageHeader
        eyebrow={t('conc.eyebrow')}
        title={t(datos.adherida ? 'conc.tituloCaja' : 'conc.titulo')}
        actions={<SecureBadge>{t('marco.cifradoLocal')}</SecureBadge>}
      />
      {datos.adherida ? <VistaDeCaja datos={datos} /> : <VistaCentral datos={datos} />}
    </Page>
  );
}

function VistaDeCaja({ datos }: { datos: Datos }) {
  const { t, dinero } = useIdioma();
  const faltan = datos.pendientes > 0;
  return (
    <div className="qz-stack">
      <div className="qz-grid qz-grid--2">
        <Card index={0}>
          <Metric label={t('conc.cobradoAca')} value={dinero(datos.total)} />
        </Card>
        <Card index={1}>
          <Metric label={t('conc.sinLlegar')} value={String(datos.pendientes)} tone={faltan ? 'warning' : 'positive'} />
        </Card>
      </div>
      <Card index={2} title={t('conc.mandarACentral')}>
        <div className="qz-stack">
          {faltan ? (
            <Status tone="warn">{t('conc.faltaMandar', { n: datos.pendientes })}</Status>
          ) : (
            <Status tone="ok">{t('conc.todoArriba')}</Status>
          )}
          <p className="qz-muted qz-conciliacion__nota">{t('conc.notaCaja')}</p>
          <div>
            <Button variant="primary" icon="link" disabled={datos.enviando} onClick={() => void datos.enviar()}>
              {t(datos.enviando ? 'conc.enviando' : 'conc.enviar')}
            </Button>
          </div>
        </div>
      </Card>
    </div>
  );
}

function VistaCentral({ datos }: { datos: Datos }) {
  const { t, dinero, momento } = useIdioma();
  const { reparto } = datos;
  const columnas: TableColumn<PorCaja>[] = [
    {
      key: 'caja',
      title: t('conc.caja'),
      render: (g) => (g.propia ? `${g.nombre} · ${t('conc.estaMaquina')}` : g.nombre),
    },
    { key: 'operaciones', title: t('conc.operaciones'), align: 'right', render: (g) => <span className="qz-mono">{g.operaciones}</span> },
    { key: 'total', title: t('conc.total'), align: 'right', render: (g) => <span className="qz-mono">{dinero(g.total)}</span> },
    { key: 'ultimo', title: t('conc.ultimo'), align: 'right', render: (g) => <span className="qz-mono">{momento(g.ultimo)}</span> },
  ];
  return (
    <div className="qz-stack">
      <div className="qz-grid qz-grid--2">
        <Card index={0}>
          <Metric label={t('conc.totalDelLocal')} value={dinero(reparto.total)} />
        </Card>
        <Card index={1}>
          <Metric label={t('conc.cajasQueReportan')} value={String(reparto.reportan)} />
        </Card>
      </div>
      {datos.movimientos.length === 0 ? (
        <EmptyState title={t('conc.vacioTitulo')} text={t('conc.vacioTexto')} />
      ) : (
        <Card index={2} title={t('conc.porCaja')}>
          <DataTable columns={columnas} rows={reparto.grupos} getKey={(g) => g.terminalId} />
          <p className="qz-muted qz-conciliacion__nota">{t('conc.notaCentral')}</p>
        </Card>
      )}
    </div>
  );
}

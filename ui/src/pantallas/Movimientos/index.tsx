import {
  Button,
  DataTable,
  EmptyState,
  Field,
  Input,
  Page,
  PageHeader,
  SecureBadge,
  Select,
  Status,
  Surface,
  type TableColumn,
} from '../../componentes/velkora-ui-kit';
import { centavos } from '../../componentes/montos';
import { useIdioma } from '../../i18n';
import type { MovimientoGuardado } from '../../puente';
import type { PropsDePantalla } from '../propiedades';
import { useMovimientos } from './useMovimientos';

/** How much of an identifier the ledger shows; the search still looks at all of it. */
const LARGO_IDENTIFICADOR = 12;

export function Movimientos({ onIr }: Pick<PropsDePantalla, 'onIr'>) {
  const { t, dinero, momento } = useIdioma();
  const libro = useMovimientos();
  const { visibles } = libro;
  const palabra = t(visibles.length === 1 ? 'comun.movimiento' : 'comun.movimientos');
  const total = dinero(libro.total);

  const columnas: TableColumn<MovimientoGuardado>[] = [
    { key: 'momento', title: t('mov.momento'), render: (m) => <span className="qz-mono">{momento(m.ocurrido_en)}</span> },
    { key: 'medio', title: t('mov.medio'), render: (m) => m.medio },
    { key: 'origen', title: t('mov.origen'), render: (m) => m.origen },
    {
      key: 'importe',
      title: t('mov.importe'),
      align: 'right',
      render: (m) => <span className="qz-mono">{dinero(centavos(m.monto_centavos), m.moneda || undefined)}</span>,
    },
    {
      key: 'identificador',
      title: t('mov.identificador'),
      align: 'right',
      render: (m) => <span className="qz-mono qz-faint">{m.id.slice(0, LARGO_IDENTIFICADOR)}</span>,
    },
  ];

  let cuerpo;
  if (libro.cargando) {
    cuerpo = <Surface staticHover className="qz-nota">{t('mov.leyendo')}</Surface>;
  } else if (visibles.length === 0) {
    cuerpo = <EmptyState title={t('mov.vacioTitulo')} text={t('mov.vacioTexto')} />;
  } else {
    cuerpo = (
      <DataTable
        columns={columnas}
        rows={visibles}
        // A central station holds each till's movements under that till's identifier, so the same `id`
        // can come from two tills: only the pair names one row.
        getKey={(m) => `${m.terminal_id}:${m.id}`}
        footer={
          <>
            <span>{t('mov.pie', { n: visibles.length, t: libro.movimientos.length })}</span>
            <strong className="qz-mono qz-libro__total">{total}</strong>
          </>
        }
      />
    );
  }

  return (
    <Page>
      <PageHeader
        eyebrow={t('mov.eyebrow')}
        title={t('mov.titulo')}
        actions={
          <>
            <SecureBadge>{t('marco.cifradoLocal')}</SecureBadge>
            <Button variant="primary" icon="plus" onClick={() => onIr('caja')}>
              {t('resumen.registrarVenta')}
            </Button>
          </>
        }
      />
      {libro.error !== null ? (
        <Surface staticHover className="qz-nota qz-nota--bad qz-libro__error">
          <Status tone="bad">{libro.error || t('mov.errorLectura')}</Status>
        </Surface>
      ) : null}
      <div className="qz-filtros qz-filtros--libro">
        <Field label={t('comun.buscar')}>
          <Input
            type="search"
            value={libro.busqueda}
            placeholder={t('mov.buscarPor')}
            onChange={(e) => libro.setBusqueda(e.target.value)}
          />
        </Field>
        <Field label={t('mov.medio')}>
          <Select value={libro.medio} onChange={(e) => libro.setMedio(e.target.value)}>
            <option value="">{t('comun.todos')}</option>
            {/* A method chosen before a reload stays chosen, and visible, after its last movement is gone. */}
            {libro.medio !== '' && !libro.medios.includes(libro.medio) ? (
              <option value={libro.medio}>{libro.medio}</option>
            ) : null}
            {libro.medios.map((m) => (
              <option key={m} value={m}>
                {m}
              </option>
            ))}
          </Select>
        </Field>
        <Field label={t('mov.resultado')}>
          <output className="qz-libro__resultado qz-mono" data-testid="resultado">
            {visibles.length} {palabra} · {total}
          </output>
        </Field>
        <Button variant="quiet" onClick={libro.limpiar} disabled={libro.busqueda === '' && libro.medio === ''}>
          {t('comun.limpiar')}
        </Button>
      </div>
      {cuerpo}
    </Page>
  );
}

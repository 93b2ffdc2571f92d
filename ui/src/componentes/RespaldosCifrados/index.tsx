import { Button, EmptyState, Status, type StatusTone } from '../velkora-ui-kit';
import { useIdioma } from '../../i18n';
import type { Anuncio } from '../navegacion';
import { useRespaldosCifrados } from './useRespaldosCifrados';
import './respaldos.css';

const TONO: Record<string, StatusTone> = { verificada: 'ok', danada: 'bad' };

export interface RespaldosCifradosProps {
  esGerente: boolean;
  onAnuncio: (a: Anuncio) => void;
}

export function RespaldosCifrados({ esGerente, onAnuncio }: RespaldosCifradosProps) {
  const { t } = useIdioma();
  if (!esGerente) return <p className="qz-nota qz-nota--warn">{t('backup.soloGerencia')}</p>;
  return <Lista onAnuncio={onAnuncio} />;
}

function Lista({ onAnuncio }: { onAnuncio: (a: Anuncio) => void }) {
  const { t, momento } = useIdioma();
  const r = useRespaldosCifrados(true, onAnuncio);

  return (
    <div className="qz-backup">
      <div className="qz-stack">
        <p className="qz-nota">{t('backup.nota')}</p>
        {r.practicando ? <p className="qz-nota qz-nota--warn">{t('backup.enPrueba')}</p> : null}
        <div className="qz-row">
          <Button variant="primary" icon="plus" disabled={r.ocupado !== null || r.practicando} onClick={() => void r.crear()}>
            {t(r.ocupado === 'nuevo' ? 'backup.creando' : 'backup.crear')}
          </Button>
        </div>
      </div>
      {r.respaldos.length === 0 ? (
        <EmptyState title={t('backup.vacio')} text={t('backup.vacioTexto')} />
      ) : (
        <ul className="qz-backup__lista">
          {r.respaldos.map((b) => (
            <li key={b.id} className="qz-backup__row" data-respaldo={b.id}>
              <div className="qz-stack qz-backup__cuando">
                <strong>{momento(b.creado_en)}</strong>
                <span className="qz-mono qz-faint qz-backup__id" title={b.id}>
                  {b.id}
                </span>
              </div>
              <span className="qz-muted qz-backup__cifra">{t('backup.archivos', { n: b.cantidad_archivos })}</span>
              <span className="qz-muted qz-backup__cifra">{t('backup.bytes', { n: b.bytes })}</span>
              <div className="qz-row qz-backup__estado">
                <Status tone={TONO[b.integridad] ?? 'warn'}>{t(`backup.estado.${b.integridad}`)}</Status>
                <Button icon="check" disabled={r.ocupado !== null} onClick={() => void r.verificar(b.id)}>
                  {t(r.ocupado === b.id ? 'backup.verificando' : 'backup.verificar')}
                </Button>
              </div>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

import { Button, EmptyState, Status } from '../velkora-ui-kit';
import { useIdioma } from '../../i18n';
import { TONO, ordenarAlertas, resumirAlertas } from './orden';
import { useAlertasConfig } from './useAlertasConfig';
import './alertas.css';

/** What the backend found checking this station, worst first. */
export function AlertasConfig() {
  const { t } = useIdioma();
  const a = useAlertasConfig();
  const resumen = resumirAlertas(a.alertas);

  return (
    <div className="qz-alertas">
      <div className="qz-row qz-alertas__resumen">
        <Status tone={resumen.tono}>{t(resumen.clave, { n: resumen.n })}</Status>
        <Button variant="quiet" icon="filter" disabled={a.mirando} onClick={() => void a.revisar()}>
          {t(a.mirando ? 'alerta.mirando' : 'alerta.revisar')}
        </Button>
      </div>
      {a.alertas.length === 0 ? (
        <EmptyState title={t('alerta.nadaTitulo')} text={t('alerta.nadaTexto')} />
      ) : (
        <ul className="qz-alertas__lista">
          {ordenarAlertas(a.alertas).map((x) => (
            <li key={x.clave} className={`qz-alerta qz-alerta--${x.nivel}`}>
              <Status tone={TONO[x.nivel] ?? 'warn'}>{t(`alerta.${x.clave}`)}</Status>
              <p className="qz-nota">{t(`alerta.${x.clave}.texto`)}</p>
              {x.detalle !== '' ? <p className="qz-mono qz-faint qz-alerta__detalle">{x.detalle}</p> : null}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

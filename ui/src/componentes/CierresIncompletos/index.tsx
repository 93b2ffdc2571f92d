import { Button, Status } from '../velkora-ui-kit';
import { useIdioma } from '../../i18n';
import type { Anuncio } from '../navegacion';
import { useCierresIncompletos } from './useCierresIncompletos';
import '../RespaldosCifrados/respaldos.css';

/** Sale closings that began and did not end; the backend resumes one only when its journal matches. */
export function CierresIncompletos({ onAnuncio }: { onAnuncio: (a: Anuncio) => void }) {
  const { t, dinero, momento } = useIdioma();
  const c = useCierresIncompletos(onAnuncio);

  if (c.cierres.length === 0) {
    return (
      <div className="qz-recovery">
        <div>
          <Status tone="ok">{t('recovery.sinPendientes')}</Status>
        </div>
      </div>
    );
  }
  return (
    <div className="qz-recovery">
      <p className="qz-nota qz-nota--warn">{t('recovery.nota')}</p>
      <ul className="qz-recovery__lista">
        {c.cierres.map((x) => (
          <li key={x.operacion_id} className="qz-recovery__row" data-cierre={x.operacion_id}>
            <div className="qz-stack qz-recovery__cuando">
              <strong className="qz-mono">{dinero(BigInt(x.bruto_centavos), x.moneda)}</strong>
              <span className="qz-muted">{momento(x.iniciado_en)}</span>
            </div>
            <div className="qz-stack">
              <span>{x.usuario_nombre}</span>
              <span className="qz-muted">{x.terminal_nombre}</span>
            </div>
            <Status tone="warn">{t('recovery.paso', { p: x.paso_actual })}</Status>
            <Button icon="check" disabled={c.reparando !== null} onClick={() => void c.reparar(x.operacion_id)}>
              {t(c.reparando === x.operacion_id ? 'recovery.reparando' : 'recovery.reparar')}
            </Button>
          </li>
        ))}
      </ul>
    </div>
  );
}

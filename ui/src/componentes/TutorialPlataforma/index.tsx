import { Button, QzIcon, Status } from '../velkora-ui-kit';
import { useIdioma } from '../../i18n';
import { PASOS, useTutorialPlataforma } from './useTutorialPlataforma';
import './tutorial.css';

/** Six steps through the platform, walked with the pointer or the arrow keys. */
export function TutorialPlataforma() {
  const { t } = useIdioma();
  const g = useTutorialPlataforma();
  const paso = PASOS[g.indice];

  return (
    <section className="qz-guia" aria-label={t('tutorial.aria')} aria-roledescription={t('tutorial.descripcionRol')}>
      <nav className="qz-guia__pasos" aria-label={t('tutorial.pasos')}>
        {PASOS.map((p, i) => (
          <button
            key={p.titulo}
            type="button"
            className={i === g.indice ? 'qz-guia__paso is-active' : 'qz-guia__paso'}
            aria-current={i === g.indice ? 'step' : undefined}
            aria-label={`${i + 1}. ${t(p.titulo)}`}
            onClick={() => g.ir(i)}
          >
            <QzIcon name={p.icono} size={16} />
            <span>{t(p.titulo)}</span>
          </button>
        ))}
      </nav>
      <div key={g.indice} className="qz-guia__escena" aria-live="polite">
        <div className="qz-guia__visual" aria-hidden="true">
          <span className="qz-guia__orbita" />
          <QzIcon name={paso.icono} size={30} />
          <span className="qz-guia__linea" />
          <span className="qz-guia__linea" />
          <span className="qz-guia__linea" />
        </div>
        <div className="qz-stack">
          <div>
            <Status tone="ok">{`${g.indice + 1} / ${PASOS.length}`}</Status>
          </div>
          <h3 className="qz-guia__titulo">{t(paso.titulo)}</h3>
          <p className="qz-muted">{t(paso.texto)}</p>
          <div className="qz-row">
            <Button variant="quiet" icon="chevron" disabled={g.indice === 0} onClick={g.anterior}>
              {t('tutorial.anterior')}
            </Button>
            <Button variant="primary" icon="chevron" disabled={g.indice === PASOS.length - 1} onClick={g.siguiente}>
              {t('tutorial.siguiente')}
            </Button>
          </div>
        </div>
      </div>
    </section>
  );
}

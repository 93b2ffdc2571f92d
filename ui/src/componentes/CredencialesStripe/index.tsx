import type { FormEvent } from 'react';
import { Button, Field, Input, Status } from '../velkora-ui-kit';
import { useIdioma } from '../../i18n';
import { STRIPE_CLAVE, STRIPE_LECTOR } from '../../puente';
import type { Anuncio } from '../navegacion';
import { useCredencialesStripe, type NombreSecreto } from './useCredencialesStripe';

/** How the provider's reader identifiers begin. */
const PREFIJO_LECTOR = 'tmr_';

/** The card-terminal provider's key and reader identifier: typed and sent, never read back. */
export function CredencialesStripe({ onAnuncio }: { onAnuncio: (a: Anuncio) => void }) {
  const { t } = useIdioma();
  const c = useCredencialesStripe(onAnuncio);
  const listas = c.cargado(STRIPE_CLAVE) && c.cargado(STRIPE_LECTOR);

  const alEnviar = (nombre: NombreSecreto) => (e: FormEvent) => {
    e.preventDefault();
    void c.guardar(nombre);
  };
  const vacio = (nombre: NombreSecreto) => c.guardando || c.texto(nombre).trim() === '';

  return (
    <section className="qz-stack qz-panel-credenciales" aria-label={t('term.credenciales')}>
      <div className="qz-row">
        <strong>{t('term.credenciales')}</strong>
        <Status tone={listas ? 'ok' : 'warn'}>{t(listas ? 'term.cargada' : 'term.sinCargar')}</Status>
      </div>
      {!listas ? <p className="qz-nota qz-nota--warn">{t('term.faltaCredencial')}</p> : null}
      <div className="qz-credenciales">
        <form className="qz-stack" onSubmit={alEnviar(STRIPE_CLAVE)}>
          <Field label={t('term.clave')} hint={t('term.claveAyuda')}>
            <Input
              type="password"
              autoComplete="off"
              spellCheck={false}
              placeholder={c.cargado(STRIPE_CLAVE) ? t('term.cargada') : ''}
              value={c.texto(STRIPE_CLAVE)}
              onChange={(e) => c.escribir(STRIPE_CLAVE, e.target.value)}
            />
          </Field>
          <div className="qz-row">
            <Button type="submit" disabled={vacio(STRIPE_CLAVE)}>
              {t('term.guardarCredencial')}
            </Button>
            {c.cargado(STRIPE_CLAVE) ? (
              <Button variant="quiet" onClick={() => void c.olvidar(STRIPE_CLAVE)}>
                {t('term.olvidarCredencial')}
              </Button>
            ) : null}
          </div>
        </form>
        <form className="qz-stack" onSubmit={alEnviar(STRIPE_LECTOR)}>
          <Field label={t('term.lector')} hint={t('term.lectorAyuda')}>
            <Input
              autoComplete="off"
              spellCheck={false}
              placeholder={c.cargado(STRIPE_LECTOR) ? t('term.cargada') : PREFIJO_LECTOR}
              value={c.texto(STRIPE_LECTOR)}
              onChange={(e) => c.escribir(STRIPE_LECTOR, e.target.value)}
            />
          </Field>
          <div className="qz-row">
            <Button type="submit" disabled={vacio(STRIPE_LECTOR)}>
              {t('term.guardarCredencial')}
            </Button>
          </div>
        </form>
      </div>
      <p className="qz-muted">{t('term.avisoCredencial')}</p>
    </section>
  );
}

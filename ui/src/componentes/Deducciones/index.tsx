import type { FormEvent } from 'react';
import { Button, EmptyState, Field, Input, Select, Status } from '../velkora-ui-kit';
import { useIdioma, type ClaveArmada } from '../../i18n';
import type { MedioPago } from '../../puente';
import type { Anuncio } from '../navegacion';
import { MEDIOS, aTexto, digitos } from './tasas';
import { useDeducciones } from './useDeducciones';

export interface DeduccionesProps {
  esGerente: boolean;
  onAnuncio: (a: Anuncio) => void;
}

const medio = (m: string): ClaveArmada => `medio.${m}`;

/** The rates each payment method takes from a sale, and the days it takes to settle. */
export function Deducciones({ esGerente, onAnuncio }: DeduccionesProps) {
  const { t } = useIdioma();
  const d = useDeducciones(onAnuncio);
  const e = d.edicion;
  const activa = d.tasas.some((x) => x.activa);

  const enviar = (ev: FormEvent) => {
    ev.preventDefault();
    void d.guardar();
  };

  return (
    <section className="qz-stack qz-panel-deducciones" aria-label={t('cfg.deducciones')}>
      <div className="qz-stack">
        <Status tone={activa ? 'ok' : 'warn'}>{t(activa ? 'ded.netoListo' : 'ded.netoSinConfigurar')}</Status>
        <p className="qz-muted">{t('ded.explicacion')}</p>
      </div>
      {esGerente && !e ? (
        <div className="qz-row">
          <Button variant="primary" icon="plus" onClick={d.abrirNueva}>
            {t('ded.nueva')}
          </Button>
        </div>
      ) : null}
      {e ? (
        <form className="qz-stack" onSubmit={enviar}>
          <div className="qz-grid qz-grid--2">
            <Field label={t('ded.medio')}>
              <Select value={e.medio} onChange={(ev) => d.cambiar({ medio: ev.target.value as MedioPago })}>
                {MEDIOS.map((m) => (
                  <option key={m} value={m}>
                    {t(medio(m))}
                  </option>
                ))}
              </Select>
            </Field>
            {e.medio === 'Crédito' ? (
              <Field label={t('ded.cuotas')} hint={t('ded.cuotasAyuda')}>
                <Input inputMode="numeric" value={e.cuotas} onChange={(ev) => d.cambiar({ cuotas: digitos(ev.target.value, 2) })} />
              </Field>
            ) : null}
            <Field label={t('ded.comision')} hint={t('ded.enPorciento')}>
              <Input inputMode="decimal" value={e.comision} onChange={(ev) => d.cambiar({ comision: ev.target.value })} />
            </Field>
            <Field label={t('ded.impuestoComision')} hint={t('ded.sobreLaComision')}>
              <Input inputMode="decimal" value={e.impuesto} onChange={(ev) => d.cambiar({ impuesto: ev.target.value })} />
            </Field>
            <Field label={t('ded.retenciones')} hint={t('ded.enPorciento')}>
              <Input inputMode="decimal" value={e.retenciones} onChange={(ev) => d.cambiar({ retenciones: ev.target.value })} />
            </Field>
            <Field label={t('ded.dias')} hint={t('ded.diasAyuda')}>
              <Input inputMode="numeric" value={e.dias} onChange={(ev) => d.cambiar({ dias: digitos(ev.target.value, 3) })} />
            </Field>
          </div>
          <div className="qz-row">
            <Button variant="primary" type="submit" icon="check" disabled={d.guardando}>
              {t('comun.guardar')}
            </Button>
            <Button variant="quiet" onClick={d.cerrar}>
              {t('comun.cerrar')}
            </Button>
          </div>
        </form>
      ) : null}
      {d.tasas.length === 0 ? (
        <EmptyState title={t('ded.sinTasasTitulo')} text={t('ded.sinTasasTexto')} />
      ) : (
        <div className="qz-surface qz-surface--static qz-table-wrap">
          <table className="qz-table qz-deducciones">
            <thead>
              <tr>
                <th scope="col">{t('ded.medio')}</th>
                <th scope="col">{t('ded.comision')}</th>
                <th scope="col">{t('ded.impuestoComision')}</th>
                <th scope="col">{t('ded.retenciones')}</th>
                <th scope="col">{t('ded.dias')}</th>
                {esGerente ? <th scope="col" aria-label={t('comun.editar')} /> : null}
              </tr>
            </thead>
            <tbody>
              {d.tasas.map((x) => (
                <tr key={`${x.medio}-${x.cuotas}`}>
                  <td>
                    {t(medio(x.medio))}
                    {x.cuotas > 0 ? ` · ${t('ded.enCuotas', { n: x.cuotas })}` : ''}
                  </td>
                  <td className="qz-mono">{aTexto(x.comision_ppm)} %</td>
                  <td className="qz-mono">{aTexto(x.impuesto_comision_ppm)} %</td>
                  <td className="qz-mono">{aTexto(x.retenciones_ppm)} %</td>
                  <td className="qz-mono">{x.dias_acreditacion}</td>
                  {esGerente ? (
                    <td className="qz-align-right">
                      <Button variant="quiet" onClick={() => d.abrir(x)}>
                        {t('comun.editar')}
                      </Button>
                    </td>
                  ) : null}
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
    </section>
  );
}

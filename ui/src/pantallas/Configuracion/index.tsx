import { useId, type ReactNode } from 'react';
import {
  Button,
  Card,
  Field,
  Input,
  Page,
  PageHeader,
  SecureBadge,
  Segmented,
  Select,
  Status,
} from '../../componentes/velkora-ui-kit';
import { ModoPantalla, aplicarModoPantalla, type Modo } from '../../componentes/Teclado';
import { Deducciones } from '../../componentes/Deducciones';
import { CredencialesStripe } from '../../componentes/CredencialesStripe';
import { AlertasConfig } from '../../componentes/AlertasConfig';
import { TutorialPlataforma } from '../../componentes/TutorialPlataforma';
import { RespaldosCifrados } from '../../componentes/RespaldosCifrados';
import { CierresIncompletos } from '../../componentes/CierresIncompletos';
import { IDIOMAS, MONEDAS, useIdioma, type Clave, type Idioma, type Moneda } from '../../i18n';
import type { ModoImpuesto, Rol } from '../../puente';
import type { PropsDePantalla } from '../propiedades';
import { version } from '../../../package.json';
import { LARGO_CODIGO_CENTRAL, enGrupos, puertoCentralASalvar, puertoDeLector, zonaHoraria } from './reglas';
import { SECCIONES, useConfiguracion, type Seccion } from './useConfiguracion';
import './configuracion.css';

const TITULO_SECCION: Record<Seccion, Clave> = {
  alertas: 'cfg.alertas',
  general: 'cfg.general',
  equipo: 'cfg.equipoRed',
  seguridad: 'cfg.seguridad',
  respaldos: 'cfg.respaldos',
  cobros: 'cfg.cobros',
  guia: 'cfg.guia',
};

const NOMBRE_IDIOMA: Record<Idioma, string> = { es: 'Español', en: 'English' };

function Nota({ children, tono }: { children: string; tono?: 'warn' | 'bad' }) {
  return <p className={tono ? `qz-nota qz-nota--${tono}` : 'qz-nota'}>{children}</p>;
}

/** The yes asked before the one-time role choice is saved, saying it cannot be taken back here. */
function ConfirmarPapel({ papel, onSi, onNo }: { papel: string; onSi: () => void; onNo: () => void }) {
  const { t } = useIdioma();
  const id = useId();
  return (
    <div
      className="qz-nota qz-nota--warn qz-config__confirmar"
      role="alertdialog"
      aria-labelledby={`${id}-t`}
      aria-describedby={`${id}-d`}
    >
      <strong id={`${id}-t`}>{t('cfg.confirmarPapelTitulo')}</strong>
      <p id={`${id}-d`}>{t('cfg.confirmarPapelTexto', { p: papel })}</p>
      <div className="qz-row">
        <Button variant="primary" icon="check" onClick={onSi} autoFocus>
          {t('cfg.fijarPapel')}
        </Button>
        <Button variant="quiet" onClick={onNo}>
          {t('comun.cancelar')}
        </Button>
      </div>
    </div>
  );
}

type Props = Pick<PropsDePantalla, 'entorno' | 'esGerente' | 'onAnuncio' | 'onAbrirBanco'>;

export function Configuracion({ entorno, esGerente, onAnuncio, onAbrirBanco }: Props) {
  const { t, idioma, moneda } = useIdioma();
  const c = useConfiguracion(onAnuncio);
  const e = c.equipo;
  const sinDeterminar = t('comun.sinDeterminar');
  const enVentana = entorno?.persistente === true;
  const terminal = e?.terminal_pago ?? 'ninguno';
  const comun = { expandible: true, expandLabel: t('comun.ampliar'), closeLabel: t('comun.cerrar') };

  const general = (
    <Card title={t('cfg.negocio')} {...comun}>
      <div className="qz-stack">
        <Field label={t('cfg.nombreNegocio')}>
          <Input
            key={`negocio:${e?.negocio ?? ''}`}
            defaultValue={e?.negocio ?? ''}
            placeholder={t('comun.sinConfigurar')}
            onBlur={(ev) => {
              const nuevo = ev.target.value.trim();
              if (nuevo !== (e?.negocio ?? '')) void c.guardar({ negocio: nuevo });
            }}
          />
        </Field>
        <Field label={t('cfg.idioma')}>
          <Select
            value={idioma}
            disabled={c.guardando}
            onChange={(ev) => void c.aplicarPreferencia({ idioma: ev.target.value as Idioma })}
          >
            {IDIOMAS.map((i) => (
              <option key={i} value={i}>
                {NOMBRE_IDIOMA[i]}
              </option>
            ))}
          </Select>
        </Field>
        <div className="qz-stack qz-config__grupo" role="group" aria-label={t('tac.modo')}>
          <span className="qz-field__label">{t('tac.modo')}</span>
          <ModoPantalla
            modo={(e?.modo_pantalla ?? 'auto') as Modo}
            onCambiar={(modo) => {
              aplicarModoPantalla(modo);
              void c.guardar({ modo_pantalla: modo });
            }}
          />
          <Nota>{t('tac.nota')}</Nota>
        </div>
        <Field label={t('imp.modo')}>
          <Select
            value={e?.modo_impuesto ?? 'incluido'}
            onChange={(ev) => void c.guardar({ modo_impuesto: ev.target.value as ModoImpuesto })}
          >
            <option value="incluido">{t('imp.incluido')}</option>
            <option value="agregado">{t('imp.agregado')}</option>
          </Select>
        </Field>
        <Nota>{t('imp.nota')}</Nota>
        <Nota tono="warn">{t('imp.aviso')}</Nota>
        <Field label={t('cfg.moneda')}>
          <Select
            value={moneda}
            disabled={c.guardando}
            onChange={(ev) => void c.aplicarPreferencia({ moneda: ev.target.value as Moneda })}
          >
            {MONEDAS.map((m) => (
              <option key={m} value={m}>
                {m}
              </option>
            ))}
          </Select>
        </Field>
        <Nota>{t('cfg.notaMoneda')}</Nota>
        <Field label={t('cfg.zonaHoraria')}>
          <Input readOnly value={zonaHoraria()} />
        </Field>
        <Nota>{t('cfg.notaZona')}</Nota>
      </div>
    </Card>
  );

  const escuchando = c.central?.escuchando === true;
  const direccion = c.central ? `${c.central.direccion}:${c.central.puerto}` : '';

  const equipoRed = (
    <Card title={t('cfg.papel')} {...comun}>
      <div className="qz-stack">
        <Field label={t('cfg.nombreCaja')}>
          <Input
            key={`nombre:${e?.nombre ?? ''}`}
            defaultValue={e?.nombre ?? ''}
            placeholder={t('cfg.nombreCajaEjemplo')}
            onBlur={(ev) => {
              const nuevo = ev.target.value.trim();
              if (nuevo !== (e?.nombre ?? '')) void c.guardar({ nombre: nuevo });
            }}
          />
        </Field>
        <Field label={t('cfg.papelLocal')}>
          <Select
            value={c.papelPropuesto ?? c.rol}
            disabled={c.rol !== 'sin-definir' || c.guardando}
            onChange={(ev) => c.proponerPapel(ev.target.value as Rol)}
          >
            <option value="sin-definir">{t('cfg.sinDefinir')}</option>
            <option value="central">{t('cfg.rolCentral')}</option>
            <option value="terminal">{t('cfg.rolTerminal')}</option>
          </Select>
        </Field>
        {c.papelPropuesto ? (
          <ConfirmarPapel
            papel={t(c.papelPropuesto === 'central' ? 'cfg.rolCentral' : 'cfg.rolTerminal')}
            onSi={() => void c.confirmarPapel()}
            onNo={c.descartarPapel}
          />
        ) : null}
        {c.rol !== 'sin-definir' ? (
          <>
            <Nota>{t('cfg.papelFijado')}</Nota>
            {e && e.central !== '' ? (
              <div className="qz-config__papel">
                <Field label={t('cfg.codigoCentral')} hint={t('cfg.codigoCentralAyuda')}>
                  <Input
                    type="password"
                    inputMode="numeric"
                    autoComplete="off"
                    value={c.codigoCentral}
                    onChange={(ev) => c.escribirCodigo(ev.target.value)}
                  />
                </Field>
                <Button
                  icon="link"
                  disabled={c.codigoCentral.length !== LARGO_CODIGO_CENTRAL || c.guardando}
                  onClick={() => void c.cambiarPapel()}
                >
                  {t(c.rol === 'central' ? 'cfg.pasarATerminal' : 'cfg.pasarACentral')}
                </Button>
              </div>
            ) : (
              <Nota tono="warn">{t('cfg.sinCentralParaPedir')}</Nota>
            )}
          </>
        ) : null}
        <Field label={t('term.cual')}>
          <Select value={terminal} onChange={(ev) => void c.guardar({ terminal_pago: ev.target.value })}>
            <option value="ninguno">{t('term.ninguno')}</option>
            <option value="stripe">{t('term.stripe')}</option>
            <option value="mercadopago_qr">{t('qr.mercadoPago')}</option>
          </Select>
        </Field>
        <Nota>{t('term.notaLector')}</Nota>
        {!e || terminal !== 'ninguno' ? (
          <div className="qz-grid qz-grid--2">
            <Field label={t('cfg.lectorMarca')} hint={t('cfg.lectorMarcaAyuda')}>
              <Input
                key={`marca:${e?.lector_marca ?? ''}`}
                maxLength={60}
                defaultValue={e?.lector_marca ?? ''}
                onBlur={(ev) => void c.guardar({ lector_marca: ev.target.value })}
              />
            </Field>
            <Field label={t('cfg.lectorPuerto')} hint={t('cfg.lectorPuertoAyuda')}>
              <Input
                key={`puerto:${e?.lector_puerto ?? 0}`}
                inputMode="numeric"
                defaultValue={e?.lector_puerto ? String(e.lector_puerto) : ''}
                onBlur={(ev) => void c.guardar({ lector_puerto: puertoDeLector(ev.target.value) })}
              />
            </Field>
          </div>
        ) : null}
        <div className="qz-config__fila">
          <span className="qz-field__label">{t('sim.titulo')}</span>
          <Button icon="settings" onClick={onAbrirBanco}>
            {t('sim.abrir')}
          </Button>
        </div>
        <Nota>{t('sim.paraQue')}</Nota>
        {terminal === 'mercadopago_qr' ? <Nota>{t('qr.notaDinamico')}</Nota> : null}
        {terminal === 'stripe' ? <CredencialesStripe onAnuncio={onAnuncio} /> : null}
        {c.rol === 'central' ? (
          <>
            <Field label={t('cfg.puerto')}>
              <Input
                key={`central:${e?.puerto ?? 7317}`}
                inputMode="numeric"
                defaultValue={String(e?.puerto ?? 7317)}
                onBlur={(ev) => {
                  const n = puertoCentralASalvar(ev.target.value, e?.puerto ?? 7317);
                  if (n !== null) void c.guardar({ puerto: n });
                }}
              />
            </Field>
            <div className="qz-config__fila">
              {escuchando ? (
                <Status tone="ok">{t('cfg.escuchandoEn', { d: direccion })}</Status>
              ) : (
                <Status tone="warn">{t('con.detenida')}</Status>
              )}
              <Button
                variant={escuchando ? 'danger' : 'primary'}
                icon={escuchando ? 'x' : 'connections'}
                disabled={c.guardando || c.alternandoCentral}
                onClick={() => void c.alternarCentral()}
              >
                {t(escuchando ? 'cfg.detener' : 'cfg.empezarEscuchar')}
              </Button>
            </div>
            <Nota>{t('cfg.notaFirewall')}</Nota>
          </>
        ) : null}
        {c.rol === 'terminal' ? <Nota tono="warn">{t('cfg.notaTerminal')}</Nota> : null}
        {c.rol === 'sin-definir' ? <Nota>{t('cfg.notaSinDefinir')}</Nota> : null}
      </div>
    </Card>
  );

  const seguridad = (
    <Card title={t('cfg.baseLocal')} {...comun}>
      <div className="qz-stack">
        <div>
          <SecureBadge>{t('cfg.cifradoActivo')}</SecureBadge>
        </div>
        <Nota>{t('cfg.notaCifrado')}</Nota>
        <Field label={t('cfg.ubicacion')}>
          <Input readOnly value={entorno?.rutaDatos ?? sinDeterminar} />
        </Field>
        <Nota tono="warn">{t('cfg.notaClave')}</Nota>
        {esGerente ? (
          <>
            <span className="qz-field__label">{t('audit.titulo')}</span>
            <Nota>{t('audit.nota')}</Nota>
            <div className="qz-auditoria-control">
              <span />
              {c.integridad ? (
                <Status tone={c.integridad.valida ? 'ok' : 'bad'}>
                  {t(c.integridad.valida ? 'audit.valida' : 'audit.danada', { n: c.integridad.total })}
                </Status>
              ) : (
                <span />
              )}
              <Button icon="check" disabled={c.verificando} onClick={() => void c.verificar()}>
                {t('audit.verificar')}
              </Button>
            </div>
            <span className="qz-field__label">{t('recovery.titulo')}</span>
            <CierresIncompletos onAnuncio={onAnuncio} />
          </>
        ) : null}
      </div>
    </Card>
  );

  const secciones: Record<Seccion, () => ReactNode> = {
    alertas: () => (
      <Card title={t('alerta.titulo')}>
        <AlertasConfig />
      </Card>
    ),
    general: () => general,
    equipo: () => equipoRed,
    seguridad: () => seguridad,
    respaldos: () => (
      <Card title={t('cfg.copias')}>
        <RespaldosCifrados esGerente={esGerente} onAnuncio={onAnuncio} />
      </Card>
    ),
    cobros: () => (
      <Card title={t('cfg.deducciones')}>
        <Deducciones esGerente={esGerente} onAnuncio={onAnuncio} />
      </Card>
    ),
    guia: () => (
      <Card title={t('cfg.guia')}>
        <TutorialPlataforma />
      </Card>
    ),
  };

  const identificador = entorno?.terminalId ?? '';
  const huella = c.central?.huella ?? '';

  const esteEquipo = (
    <Card title={t('cfg.esteEquipo')} meta={t(enVentana ? 'cfg.enDisco' : 'cfg.enMemoria')} {...comun}>
      <div className="qz-stack">
        <dl className="qz-config__valores">
          <dt>{t('cfg.version')}</dt>
          <dd>{entorno?.version ?? version}</dd>
          <dt>{t('cfg.registro')}</dt>
          <dd>{t(enVentana ? 'cfg.enDiscoCifrado' : 'marco.soloMemoria')}</dd>
          <dt>{t('cfg.sistema')}</dt>
          <dd>{entorno?.sistema ?? sinDeterminar}</dd>
          <dt>{t('cfg.ubicacion')}</dt>
          <dd>{entorno?.rutaDatos ?? sinDeterminar}</dd>
        </dl>
        {identificador !== '' ? (
          <>
            <span className="qz-field__label">{t('cfg.identificador')}</span>
            <code className="qz-mono qz-config__hex" data-prueba="identificador">
              {enGrupos(identificador)}
            </code>
            <Nota>{t('cfg.notaIdentificador')}</Nota>
          </>
        ) : null}
        {huella !== '' ? (
          <>
            <span className="qz-field__label">{t('cfg.huella')}</span>
            <code className="qz-mono qz-config__hex">{enGrupos(huella)}</code>
          </>
        ) : null}
        {!enVentana ? <Nota tono="warn">{t('cfg.notaSinVentana')}</Nota> : null}
      </div>
    </Card>
  );

  return (
    <Page className="qz-config">
      <PageHeader
        eyebrow={t('cfg.eyebrow')}
        title={t('cfg.titulo')}
        actions={<SecureBadge>{t('marco.cifradoLocal')}</SecureBadge>}
      />
      <div className="qz-stack">
        <Segmented<Seccion>
          value={c.seccion}
          onChange={c.setSeccion}
          items={SECCIONES.map((s) => ({ value: s, label: t(TITULO_SECCION[s]) }))}
        />
        <div className="qz-grid qz-grid--2 qz-config__grid">
          <div key={c.seccion}>{secciones[c.seccion]()}</div>
          {esteEquipo}
        </div>
      </div>
    </Page>
  );
}

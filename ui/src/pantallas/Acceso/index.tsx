import { useEffect, useRef, useState, type FormEvent, type ReactNode } from 'react';
import {
  abrirSesion,
  configurarEquipo,
  LARGO_CODIGO,
  recuperarAcceso,
  type EstadoAcceso,
} from '../../puente';
import { Button, Field, Input, Page, PageHeader, SecureBadge, Status, Surface } from '../../componentes/velkora-ui-kit';
import { useIdioma } from '../../i18n';
import { textoDeFallo } from './useAcceso';

export { useAcceso, SIN_ESTADO } from './useAcceso';

const SOLO_DIGITOS = /^[0-9]*$/;

/** What a code field of the first setup keeps: digits only, never more than a code's length. */
export function filtrarCodigo(texto: string): string {
  return texto.replace(/[^0-9]/g, '').slice(0, LARGO_CODIGO);
}

/** Whether a typed sign-in text is a complete numeric code, which signs in without a button. */
export function codigoCompleto(texto: string): boolean {
  return texto.length === LARGO_CODIGO && /^[0-9]+$/.test(texto);
}

interface Props {
  estado: EstadoAcceso;
  onEntro: () => void;
  /** Set when the access state could not be read: the screen says so instead of offering a setup. */
  fallo?: string | null;
  onReintentar?: () => void;
}

type Vista = 'entrar' | 'recuperar';

export function Acceso({ estado, onEntro, fallo = null, onReintentar }: Props) {
  const { t } = useIdioma();
  const [vista, setVista] = useState<Vista>('entrar');
  const [error, setError] = useState<string | null>(null);
  const [ocupado, setOcupado] = useState(false);
  const [negocio, setNegocio] = useState('');
  const [nombre, setNombre] = useState('');
  const [usuario, setUsuario] = useState('');
  const [contrasena, setContrasena] = useState('');
  const [repetida, setRepetida] = useState('');
  const [codigo, setCodigo] = useState('');
  const [codigoInicial, setCodigoInicial] = useState<string | null>(null);
  const [codigoNuevo, setCodigoNuevo] = useState<string | null>(null);
  // The state flag lags one drawing behind; this one is set the moment a sign-in starts.
  const entrando = useRef(false);

  const mostrarFallo = (e: unknown) => setError(textoDeFallo(e) || t('comun.errorDesconocido'));

  const cambiarVista = (v: Vista) => {
    setError(null);
    setContrasena('');
    setRepetida('');
    setVista(v);
  };

  async function entrar(texto: string) {
    if (entrando.current) return;
    entrando.current = true;
    setOcupado(true);
    setError(null);
    try {
      await abrirSesion(texto);
      onEntro();
    } catch (e) {
      mostrarFallo(e);
    } finally {
      entrando.current = false;
      setOcupado(false);
    }
  }

  // Setup and recovery both refuse two codes that differ before any call, then run busy.
  async function conCodigoNuevo(e: FormEvent, accion: () => Promise<void>) {
    e.preventDefault();
    if (contrasena !== repetida) {
      setError(t('acc.noCoinciden'));
      return;
    }
    setOcupado(true);
    setError(null);
    try {
      await accion();
    } catch (err) {
      mostrarFallo(err);
    } finally {
      setOcupado(false);
    }
  }

  const configurar = (e: FormEvent) =>
    conCodigoNuevo(e, async () => {
      const hecho = await configurarEquipo(negocio, nombre, usuario, contrasena);
      setCodigoInicial(hecho.codigo_recuperacion);
    });

  const recuperar = (e: FormEvent) =>
    conCodigoNuevo(e, async () => setCodigoNuevo(await recuperarAcceso(codigo, usuario, contrasena)));

  const sinVentana = !estado.real ? (
    <Surface staticHover className="qz-acceso__aviso">
      <Status tone="warn">{t('acc.sinVentanaTitulo')}</Status>
      <p>{t('acc.sinVentanaTexto')}</p>
    </Surface>
  ) : null;

  const nota = error ? (
    <Surface staticHover className="qz-acceso__error" role="alert">
      <Status tone="bad">{error}</Status>
    </Surface>
  ) : null;

  if (codigoInicial !== null) {
    return (
      <CodigoUnaVez
        eyebrow={t('acc.configurarEyebrow')}
        titulo={t('acc.codigoTitulo')}
        texto={t('acc.codigoTexto')}
        codigo={codigoInicial}
        confirmar={t('acc.codigoConfirmo')}
        onConfirmar={() => {
          setCodigoInicial(null);
          onEntro();
        }}
      />
    );
  }

  if (codigoNuevo !== null) {
    return (
      <CodigoUnaVez
        eyebrow={t('acc.entrarEyebrow')}
        titulo={t('acc.recuperado')}
        texto={t('acc.recuperadoTexto')}
        codigo={codigoNuevo}
        confirmar={t('acc.codigoConfirmo')}
        onConfirmar={() => {
          setCodigoNuevo(null);
          setCodigo('');
          cambiarVista('entrar');
        }}
      />
    );
  }

  if (fallo !== null) {
    return (
      <Pagina eyebrow={t('acc.entrarEyebrow')} titulo={t('acc.sinEstadoTitulo')} subtitulo={t('acc.sinEstadoTexto')}>
        <Surface staticHover className="qz-acceso__error" role="alert">
          <Status tone="bad">{fallo || t('comun.errorDesconocido')}</Status>
        </Surface>
        <div className="qz-acceso__acciones">
          <Button variant="primary" onClick={onReintentar} icon="lock">
            {t('acc.reintentar')}
          </Button>
        </div>
      </Pagina>
    );
  }

  if (!estado.configurado) {
    return (
      <Pagina
        eyebrow={t('acc.configurarEyebrow')}
        titulo={t('acc.configurarTitulo')}
        subtitulo={t('acc.configurarSubtitulo')}
        candado
      >
        {sinVentana}
        {nota}
        <form className="qz-acceso__form" onSubmit={configurar}>
          <Field label={t('acc.negocio')}>
            <Input value={negocio} onChange={(e) => setNegocio(e.target.value)} required autoFocus />
          </Field>
          <Field label={t('acc.suNombre')}>
            <Input value={nombre} onChange={(e) => setNombre(e.target.value)} required autoComplete="name" />
          </Field>
          <Field label={t('acc.usuario')} hint={t('acc.usuarioAyuda')}>
            <Input
              value={usuario}
              onChange={(e) => setUsuario(e.target.value)}
              required
              autoCapitalize="none"
              autoCorrect="off"
              spellCheck={false}
              autoComplete="off"
            />
          </Field>
          <div className="qz-acceso__pareja">
            <Field label={t('acc.codigoAcceso')}>
              <CampoCodigo valor={contrasena} onCambio={(v) => setContrasena(filtrarCodigo(v))} />
            </Field>
            <Field label={t('acc.repetir')}>
              <CampoCodigo valor={repetida} onCambio={(v) => setRepetida(filtrarCodigo(v))} />
            </Field>
          </div>
          <p className="qz-acceso__ayuda">{t('acc.codigoNuevoAyuda')}</p>
          <p className="qz-acceso__advertencia">{t('acc.advertencia')}</p>
          <div className="qz-acceso__acciones">
            <Button variant="primary" type="submit" disabled={ocupado} icon="lock">
              {t('acc.crear')}
            </Button>
          </div>
        </form>
      </Pagina>
    );
  }

  if (vista === 'recuperar') {
    return (
      <Pagina eyebrow={t('acc.entrarEyebrow')} titulo={t('acc.recuperarTitulo')} subtitulo={t('acc.recuperarTexto')}>
        {nota}
        <form className="qz-acceso__form" onSubmit={recuperar}>
          <Field label={t('acc.usuario')}>
            <Input
              value={usuario}
              onChange={(e) => setUsuario(e.target.value)}
              required
              autoFocus
              autoCapitalize="none"
              autoCorrect="off"
              spellCheck={false}
              autoComplete="off"
            />
          </Field>
          <Field label={t('acc.codigo')}>
            {/* Copied by hand from paper: it stays visible, unlike the new code and its repetition. */}
            <Input
              className="qz-codigo"
              value={codigo}
              onChange={(e) => setCodigo(e.target.value)}
              required
              autoCapitalize="characters"
              autoComplete="off"
              spellCheck={false}
            />
          </Field>
          <div className="qz-acceso__pareja">
            <Field label={t('acc.nuevaContrasena')}>
              <Input
                className="qz-codigo"
                type="password"
                value={contrasena}
                onChange={(e) => setContrasena(e.target.value)}
                required
                autoComplete="off"
              />
            </Field>
            <Field label={t('acc.repetir')}>
              <Input
                className="qz-codigo"
                type="password"
                value={repetida}
                onChange={(e) => setRepetida(e.target.value)}
                required
                autoComplete="off"
              />
            </Field>
          </div>
          <div className="qz-acceso__acciones">
            <Button variant="primary" type="submit" disabled={ocupado}>
              {t('acc.recuperar')}
            </Button>
            <Button variant="quiet" onClick={() => cambiarVista('entrar')}>
              {t('acc.volver')}
            </Button>
          </div>
        </form>
      </Pagina>
    );
  }

  const numerico = SOLO_DIGITOS.test(contrasena);
  return (
    <Pagina eyebrow={t('acc.entrarEyebrow')} titulo={t('acc.entrarTitulo')} subtitulo={t('acc.entrarSubtitulo')} candado>
      {sinVentana}
      {nota}
      <form
        className="qz-acceso__form"
        onSubmit={(e) => {
          e.preventDefault();
          void entrar(contrasena);
        }}
      >
        <Field label={t('acc.codigoAcceso')} hint={t('acc.codigoAccesoAyuda')}>
          <Input
            className={numerico ? 'qz-codigo' : undefined}
            type="password"
            inputMode={numerico ? 'numeric' : undefined}
            value={contrasena}
            autoFocus
            autoComplete="off"
            spellCheck={false}
            onChange={(e) => {
              const valor = e.target.value;
              setContrasena(valor);
              // The field's state is not applied yet, so the new text is passed along.
              if (codigoCompleto(valor)) void entrar(valor);
            }}
          />
        </Field>
        <div className="qz-acceso__acciones">
          <Button variant="primary" type="submit" disabled={ocupado} icon="lock">
            {t('acc.entrar')}
          </Button>
          <Button variant="quiet" onClick={() => cambiarVista('recuperar')}>
            {t('acc.olvide')}
          </Button>
        </div>
      </form>
    </Pagina>
  );
}

function Pagina(props: { eyebrow: string; titulo: string; subtitulo: string; candado?: boolean; children: ReactNode }) {
  const { t } = useIdioma();
  return (
    <Page className="qz-page--acceso">
      <PageHeader
        eyebrow={props.eyebrow}
        title={props.titulo}
        subtitle={props.subtitulo}
        actions={props.candado ? <SecureBadge>{t('marco.cifradoLocal')}</SecureBadge> : undefined}
      />
      <div className="qz-acceso__cuerpo">{props.children}</div>
    </Page>
  );
}

function CampoCodigo({ valor, onCambio }: { valor: string; onCambio: (v: string) => void }) {
  return (
    <Input
      className="qz-codigo"
      type="password"
      inputMode="numeric"
      value={valor}
      onChange={(e) => onCambio(e.target.value)}
      required
      autoComplete="off"
      spellCheck={false}
    />
  );
}

function CodigoUnaVez(props: {
  eyebrow: string;
  titulo: string;
  texto: string;
  codigo: string;
  confirmar: string;
  onConfirmar: () => void;
}) {
  const boton = useRef<HTMLDivElement>(null);
  useEffect(() => {
    boton.current?.querySelector('button')?.focus();
  }, []);
  return (
    <Pagina eyebrow={props.eyebrow} titulo={props.titulo} subtitulo={props.texto} candado>
      <output className="qz-codigo qz-codigo--entrega" data-testid="codigo-recuperacion">
        {props.codigo}
      </output>
      <div className="qz-acceso__acciones" ref={boton}>
        <Button variant="primary" onClick={props.onConfirmar} icon="check">
          {props.confirmar}
        </Button>
      </div>
    </Pagina>
  );
}

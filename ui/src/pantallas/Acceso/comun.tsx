// Pieces shared by the three access views: the page, the code and login fields, the new code typed
// twice, the one-time code page, the announced error note and the focus after a refusal.
import { useCallback, useEffect, useRef, useState, type ReactNode, type Ref, type RefObject } from 'react';
import { LARGO_CODIGO } from '../../puente';
import { Button, Field, Input, Page, PageHeader, SecureBadge, Status, Surface } from '../../componentes/velkora-ui-kit';
import { useIdioma } from '../../i18n';

/** What a code field keeps: digits only, never more than a code's length. */
export function filtrarCodigo(texto: string): string {
  return texto.replace(/[^0-9]/g, '').slice(0, LARGO_CODIGO);
}

/** Whether a text is a complete access code, the only form that is ever sent. */
export function codigoCompleto(texto: string): boolean {
  return texto.length === LARGO_CODIGO && /^[0-9]+$/.test(texto);
}

/**
 * Which field a refusal is about, from the start of the backend's text; `porDefecto` when no row
 * matches. The backend's texts are fixed, so their first words name the field reliably.
 */
export function campoDelError<C extends string>(texto: string, filas: readonly (readonly [string, C])[], porDefecto: C): C {
  return filas.find(([inicio]) => texto.startsWith(inicio))?.[1] ?? porDefecto;
}

/**
 * After each refused submit, moves the focus to the field `elegir` names (chosen once the error of
 * that refusal is on screen) and selects its text, so that typing replaces it.
 */
export function useFocoTrasRechazo(elegir: () => HTMLInputElement | null | undefined): () => void {
  const [vez, setVez] = useState(0);
  const eleccion = useRef(elegir);
  eleccion.current = elegir;
  useEffect(() => {
    if (vez === 0) return;
    const campo = eleccion.current();
    if (!campo || campo.disabled) return;
    campo.focus();
    campo.select();
  }, [vez]);
  return useCallback(() => setVez((v) => v + 1), []);
}

export function Pagina(props: {
  eyebrow: string;
  titulo: string;
  subtitulo: string;
  candado?: boolean;
  children: ReactNode;
}) {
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

/** The warning shown in browser mode, where nothing is encrypted or stored. */
export function AvisoSinVentana({ real }: { real: boolean }) {
  const { t } = useIdioma();
  if (real) return null;
  return (
    <Surface staticHover className="qz-acceso__aviso">
      <Status tone="warn">{t('acc.sinVentanaTitulo')}</Status>
      <p>{t('acc.sinVentanaTexto')}</p>
    </Surface>
  );
}

/**
 * The error of the last action. The region is always in the page, so that a screen reader
 * announces a text put into it; `contador` is a part that changes every second and is not
 * announced again each time.
 */
export function NotaDeError({ texto, contador = false }: { texto: string | null; contador?: boolean }) {
  return (
    <div className="qz-acceso__anuncio" role="alert" aria-live="assertive" aria-atomic="true">
      {texto !== null ? (
        <Surface staticHover className="qz-acceso__error">
          <Status tone="bad">{contador ? <span role="timer">{texto}</span> : texto}</Status>
        </Surface>
      ) : null}
    </div>
  );
}

/** A hidden-text field for an access code that keeps only digits. */
export function CampoCodigo(props: {
  valor: string;
  onCambio: (v: string) => void;
  campo?: Ref<HTMLInputElement>;
  autoFocus?: boolean;
  disabled?: boolean;
  required?: boolean;
}) {
  return (
    <Input
      ref={props.campo}
      className="qz-codigo"
      type="password"
      inputMode="numeric"
      value={props.valor}
      onChange={(e) => props.onCambio(filtrarCodigo(e.target.value))}
      required={props.required ?? true}
      autoFocus={props.autoFocus}
      disabled={props.disabled}
      autoComplete="off"
      spellCheck={false}
    />
  );
}

/** The login field: sent as typed, so the keyboard neither capitalises nor corrects it. */
export function CampoUsuario(props: {
  valor: string;
  onCambio: (v: string) => void;
  campo: Ref<HTMLInputElement>;
  autoFocus?: boolean;
}) {
  return (
    <Input
      ref={props.campo}
      value={props.valor}
      onChange={(e) => props.onCambio(e.target.value)}
      required
      autoFocus={props.autoFocus}
      autoCapitalize="none"
      autoCorrect="off"
      spellCheck={false}
      autoComplete="off"
    />
  );
}

type CamposDeCodigoNuevo = Record<'contrasena' | 'repetida', RefObject<HTMLInputElement | null>>;

/**
 * A new access code typed twice in a form whose command may refuse it: the two values, the note
 * to show (the mismatch, else the command's error) and the focus after a refusal: the repetition
 * for a mismatch, otherwise the field the command's error is about.
 */
export function useCodigoNuevo<C extends string>(
  comando: { error: string | null; limpiarError: () => void },
  campos: Record<C, RefObject<HTMLInputElement | null>> & CamposDeCodigoNuevo,
  filas: readonly (readonly [string, C])[],
  porDefecto: C,
) {
  const { t } = useIdioma();
  const [contrasena, setContrasena] = useState('');
  const [repetida, setRepetida] = useState('');
  const [local, setLocal] = useState<string | null>(null);
  const enfocar = useFocoTrasRechazo(() =>
    local !== null ? campos.repetida.current : campos[campoDelError<C>(comando.error ?? '', filas, porDefecto)].current,
  );

  /** Starts a submit: false, with the mismatch noted and its field focused, when the two differ. */
  function coinciden(): boolean {
    comando.limpiarError();
    if (contrasena !== repetida) {
      setLocal(t('acc.noCoinciden'));
      enfocar();
      return false;
    }
    setLocal(null);
    return true;
  }

  const nota = local ?? (comando.error !== null ? comando.error || t('comun.errorDesconocido') : null);
  return { contrasena, setContrasena, repetida, setRepetida, coinciden, enfocar, nota };
}

/** The new access code and its repetition, side by side. */
export function ParDeCodigos(props: {
  etiqueta: string;
  codigo: Pick<ReturnType<typeof useCodigoNuevo>, 'contrasena' | 'setContrasena' | 'repetida' | 'setRepetida'>;
  campos: CamposDeCodigoNuevo;
}) {
  const { t } = useIdioma();
  const { codigo, campos } = props;
  return (
    <div className="qz-acceso__pareja">
      <Field label={props.etiqueta}>
        <CampoCodigo campo={campos.contrasena} valor={codigo.contrasena} onCambio={codigo.setContrasena} />
      </Field>
      <Field label={t('acc.repetir')}>
        <CampoCodigo campo={campos.repetida} valor={codigo.repetida} onCambio={codigo.setRepetida} />
      </Field>
    </div>
  );
}

export function CodigoUnaVez(props: {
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

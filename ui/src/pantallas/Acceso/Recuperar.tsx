// Recovery: the recovery code copied from paper, the login and a new access code.
import { useRef, useState, type FormEvent, type RefObject } from 'react';
import { normalizarCodigoRecuperacion, recuperarAcceso } from '../../puente';
import { Button, Field, Input } from '../../componentes/velkora-ui-kit';
import { useComando } from '../../componentes/useComando';
import { useIdioma } from '../../i18n';
import { CampoCodigo, NotaDeError, Pagina, campoDelError, useFocoTrasRechazo } from './comun';

type Campo = 'usuario' | 'codigo' | 'contrasena' | 'repetida';

// The backend's refusals of a recovery, by the field each is about.
const CAMPOS_DEL_ERROR = [
  ['el código de recuperación', 'codigo'],
  ['el código no corresponde', 'usuario'],
  ['el código son', 'contrasena'],
  ['ese código es', 'contrasena'],
] as const;

export function Recuperar({ onCodigo, onVolver }: { onCodigo: (codigoNuevo: string) => void; onVolver: () => void }) {
  const { t } = useIdioma();
  const [usuario, setUsuario] = useState('');
  const [codigo, setCodigo] = useState('');
  const [contrasena, setContrasena] = useState('');
  const [repetida, setRepetida] = useState('');
  const [local, setLocal] = useState<string | null>(null);
  const recuperacion = useComando(recuperarAcceso);
  const campos: Record<Campo, RefObject<HTMLInputElement | null>> = {
    usuario: useRef<HTMLInputElement>(null),
    codigo: useRef<HTMLInputElement>(null),
    contrasena: useRef<HTMLInputElement>(null),
    repetida: useRef<HTMLInputElement>(null),
  };
  const enfocar = useFocoTrasRechazo(() => {
    const campo =
      local !== null ? 'repetida' : campoDelError<Campo>(recuperacion.error ?? '', CAMPOS_DEL_ERROR, 'usuario');
    return campos[campo].current;
  });

  async function recuperar(e: FormEvent) {
    e.preventDefault();
    recuperacion.limpiarError();
    if (contrasena !== repetida) {
      setLocal(t('acc.noCoinciden'));
      enfocar();
      return;
    }
    setLocal(null);
    // Sent in its own form however it was copied; the field shows what was sent.
    const normalizado = normalizarCodigoRecuperacion(codigo);
    setCodigo(normalizado);
    const nuevo = await recuperacion.ejecutar(normalizado, usuario, contrasena);
    if (nuevo !== undefined) onCodigo(nuevo);
    else enfocar();
  }

  const nota = local ?? (recuperacion.error !== null ? recuperacion.error || t('comun.errorDesconocido') : null);

  return (
    <Pagina eyebrow={t('acc.entrarEyebrow')} titulo={t('acc.recuperarTitulo')} subtitulo={t('acc.recuperarTexto')}>
      <NotaDeError texto={nota} />
      <form className="qz-acceso__form" onSubmit={recuperar}>
        <Field label={t('acc.usuario')}>
          <Input
            ref={campos.usuario}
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
        <Field label={t('acc.codigo')} hint={t('acc.codigoRecuperacionAyuda')}>
          {/* Copied by hand from paper: it stays visible, unlike the new code and its repetition. */}
          <Input
            ref={campos.codigo}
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
            <CampoCodigo campo={campos.contrasena} valor={contrasena} onCambio={setContrasena} />
          </Field>
          <Field label={t('acc.repetir')}>
            <CampoCodigo campo={campos.repetida} valor={repetida} onCambio={setRepetida} />
          </Field>
        </div>
        <div className="qz-acceso__acciones">
          <Button variant="primary" type="submit" disabled={recuperacion.ocupado}>
            {t('acc.recuperar')}
          </Button>
          <Button variant="quiet" onClick={onVolver}>
            {t('acc.volver')}
          </Button>
        </div>
      </form>
    </Pagina>
  );
}

// Recovery: the recovery code copied from paper, the login and a new access code.
import { useRef, useState, type FormEvent, type RefObject } from 'react';
import { normalizarCodigoRecuperacion, recuperarAcceso } from '../../puente';
import { Button, Field, Input } from '../../componentes/velkora-ui-kit';
import { useComando } from '../../componentes/useComando';
import { useIdioma } from '../../i18n';
import { CampoUsuario, NotaDeError, Pagina, ParDeCodigos, useCodigoNuevo } from './comun';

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
  const recuperacion = useComando(recuperarAcceso);
  const campos: Record<Campo, RefObject<HTMLInputElement | null>> = {
    usuario: useRef<HTMLInputElement>(null),
    codigo: useRef<HTMLInputElement>(null),
    contrasena: useRef<HTMLInputElement>(null),
    repetida: useRef<HTMLInputElement>(null),
  };
  const nuevo = useCodigoNuevo<Campo>(recuperacion, campos, CAMPOS_DEL_ERROR, 'usuario');

  async function recuperar(e: FormEvent) {
    e.preventDefault();
    if (!nuevo.coinciden()) return;
    // Sent in its own form however it was copied; the field shows what was sent.
    const normalizado = normalizarCodigoRecuperacion(codigo);
    setCodigo(normalizado);
    const entregado = await recuperacion.ejecutar(normalizado, usuario, nuevo.contrasena);
    if (entregado !== undefined) onCodigo(entregado);
    else nuevo.enfocar();
  }

  return (
    <Pagina eyebrow={t('acc.entrarEyebrow')} titulo={t('acc.recuperarTitulo')} subtitulo={t('acc.recuperarTexto')}>
      <NotaDeError texto={nuevo.nota} />
      <form className="qz-acceso__form" onSubmit={recuperar}>
        <Field label={t('acc.usuario')}>
          <CampoUsuario campo={campos.usuario} valor={usuario} onCambio={setUsuario} autoFocus />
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
        <ParDeCodigos etiqueta={t('acc.nuevaContrasena')} codigo={nuevo} campos={campos} />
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

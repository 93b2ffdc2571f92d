import { useId, useLayoutEffect, useRef, useState, type FormEvent, type KeyboardEvent, type SyntheticEvent } from 'react';
import { Button, Field, Input } from '../velkora-ui-kit';
import './pregunta.css';

export interface PreguntaProps {
  titulo: string;
  etiqueta: string;
  /** "password" hides what is typed. */
  tipo?: 'text' | 'password';
  inputMode?: 'text' | 'numeric' | 'decimal';
  /** What the field keeps of each change; by default everything typed. */
  filtro?: (texto: string) => string;
  aceptar: string;
  cancelar: string;
  /** The typed text, or null when the person closed the question. */
  onResponder: (texto: string | null) => void;
}

/**
 * A one-field question inside the page, in place of the web view's prompt: the prompt cannot hide a
 * code as it is typed, and it stops the window's painting while it is open. Mounted means open.
 */
export function Pregunta({
  titulo,
  etiqueta,
  tipo = 'text',
  inputMode,
  filtro,
  aceptar,
  cancelar,
  onResponder,
}: PreguntaProps) {
  const dialogo = useRef<HTMLDialogElement>(null);
  const campo = useRef<HTMLInputElement>(null);
  const [texto, setTexto] = useState('');
  const idTitulo = `qz-pregunta-${useId().replace(/[^a-zA-Z0-9_-]/g, '')}`;
  // Whatever had the focus gets it back when the question goes away.
  const previo = useRef<HTMLElement | null>(null);

  useLayoutEffect(() => {
    const d = dialogo.current;
    previo.current = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    if (d && typeof d.showModal === 'function' && !d.open) d.showModal();
    campo.current?.focus();
    return () => {
      if (d?.open) d.close();
      const volver = previo.current;
      requestAnimationFrame(() => {
        if (volver?.isConnected) volver.focus();
      });
    };
  }, []);

  const enviar = (e: FormEvent) => {
    e.preventDefault();
    onResponder(texto);
  };
  const alCancelar = (e: SyntheticEvent) => {
    e.preventDefault();
    onResponder(null);
  };
  const alTecla = (e: KeyboardEvent<HTMLDialogElement>) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      onResponder(null);
    }
  };

  return (
    <dialog ref={dialogo} className="qz-pregunta" aria-labelledby={idTitulo} onCancel={alCancelar} onKeyDown={alTecla}>
      <form className="qz-pregunta__caja qz-stack" onSubmit={enviar}>
        <h2 className="qz-card__title" id={idTitulo}>
          {titulo}
        </h2>
        <Field label={etiqueta}>
          <Input
            ref={campo}
            type={tipo}
            inputMode={inputMode}
            autoComplete="off"
            spellCheck={false}
            value={texto}
            onChange={(e) => setTexto(filtro ? filtro(e.target.value) : e.target.value)}
          />
        </Field>
        <div className="qz-row qz-pregunta__acciones">
          <Button variant="quiet" onClick={() => onResponder(null)}>
            {cancelar}
          </Button>
          <Button variant="primary" type="submit" icon="check">
            {aceptar}
          </Button>
        </div>
      </form>
    </dialog>
  );
}

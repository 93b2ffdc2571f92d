import {
  useCallback,
  useId,
  useLayoutEffect,
  useRef,
  useState,
  type KeyboardEvent,
  type MouseEvent,
  type ReactNode,
  type SyntheticEvent,
} from 'react';
import { createPortal } from 'react-dom';
import { Button } from './componentes';
import { QzIcon } from './iconos';
import { cx, variables } from './comun';

export interface CardProps {
  children?: ReactNode;
  expandedContent?: ReactNode;
  title?: ReactNode;
  meta?: ReactNode;
  large?: boolean;
  className?: string;
  index?: number;
  expandible?: boolean;
  expandLabel?: string;
  closeLabel?: string;
}

// What counts as "the user meant to operate a control" rather than to open the card.
const CONTROLES = 'button, a, input, select, textarea, label, [role="button"]';

interface Apertura {
  alto: number;
  ox: number;
  oy: number;
}

function textoDe(nodo: ReactNode): string | null {
  if (typeof nodo === 'string' && nodo.trim() !== '') return nodo;
  if (typeof nodo === 'number') return String(nodo);
  return null;
}

export function Card({
  children,
  expandedContent,
  title,
  meta,
  large,
  className,
  index = 0,
  expandible = false,
  expandLabel = 'Ampliar',
  closeLabel = 'Cerrar',
}: CardProps) {
  const tarjeta = useRef<HTMLDivElement>(null);
  const previo = useRef<HTMLElement | null>(null);
  const [abierta, setAbierta] = useState<Apertura | null>(null);

  const abrir = useCallback(() => {
    const el = tarjeta.current;
    if (!el) return;
    const r = el.getBoundingClientRect();
    previo.current = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    setAbierta({ alto: r.height, ox: r.left + r.width / 2, oy: r.top + r.height / 2 });
  }, []);

  const cerrar = useCallback(() => {
    setAbierta(null);
    const volver = previo.current;
    previo.current = null;
    // The dialog leaves on this render; the remembered element is focusable again only after it.
    requestAnimationFrame(() => {
      if (volver && volver.isConnected) volver.focus();
    });
  }, []);

  const alClic = (e: MouseEvent<HTMLDivElement>) => {
    const el = tarjeta.current;
    if (!expandible || abierta || !el) return;
    const destino = e.target as Element;
    // Clicks inside the dialog reach here through the portal; only the card's own box counts.
    if (!el.contains(destino)) return;
    const control = destino.closest(CONTROLES);
    if (control && control !== el && el.contains(control)) return;
    abrir();
  };

  const alTecla = (e: KeyboardEvent<HTMLDivElement>) => {
    if (!expandible || abierta || e.target !== e.currentTarget) return;
    if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      abrir();
    }
  };

  const titulo = textoDe(title);
  const nombre = titulo ? `${expandLabel}: ${titulo}` : expandLabel;

  const cabeza =
    title || meta ? (
      <div className="qz-card__head">
        {title ? <h3 className="qz-card__title">{title}</h3> : null}
        {meta ? <div className="qz-card__meta">{meta}</div> : null}
      </div>
    ) : null;

  return (
    <>
      <div
        ref={tarjeta}
        className={cx(
          'qz-surface',
          'qz-card',
          'qz-enter',
          large && 'qz-card--large',
          expandible && 'qz-card--expandible',
          abierta && 'qz-card--placeholder',
          className,
        )}
        style={variables(abierta ? { '--qz-i': index, '--qz-alto': `${abierta.alto}px` } : { '--qz-i': index })}
        {...(expandible
          ? { role: 'button', tabIndex: abierta ? -1 : 0, 'aria-label': nombre, onClick: alClic, onKeyDown: alTecla }
          : {})}
      >
        {abierta ? (
          <div className="qz-card__hueco" aria-hidden="true" />
        ) : (
          <>
            {cabeza}
            <div className="qz-card__body">{children}</div>
            {expandible ? (
              <span className="qz-card__expand" aria-hidden="true">
                <QzIcon name="expand" size={13} />
              </span>
            ) : null}
          </>
        )}
      </div>
      {abierta
        ? createPortal(
            <DialogoDeTarjeta
              apertura={abierta}
              title={title}
              meta={meta}
              closeLabel={closeLabel}
              large={large}
              className={className}
              onClose={cerrar}
            >
              {expandedContent ?? children}
            </DialogoDeTarjeta>,
            document.body,
          )
        : null}
    </>
  );
}

interface DialogoProps {
  apertura: Apertura;
  title?: ReactNode;
  meta?: ReactNode;
  closeLabel: string;
  large?: boolean;
  className?: string;
  onClose: () => void;
  children?: ReactNode;
}

function DialogoDeTarjeta({ apertura, title, meta, closeLabel, large, className, onClose, children }: DialogoProps) {
  const dialogo = useRef<HTMLDialogElement>(null);
  const idTitulo = `qz-card-titulo-${useId().replace(/[^a-zA-Z0-9_-]/g, '')}`;

  useLayoutEffect(() => {
    const d = dialogo.current;
    if (!d) return;
    // A native modal dialog makes everything else inert, so focus cannot wander behind it.
    if (typeof d.showModal === 'function') {
      if (!d.open) d.showModal();
    } else {
      d.setAttribute('open', '');
    }
    return () => {
      if (d.open && typeof d.close === 'function') d.close();
    };
  }, []);

  const alCancelar = (e: SyntheticEvent<HTMLDialogElement>) => {
    e.preventDefault();
    onClose();
  };

  // Escape closes through the same path as the button (the browser would otherwise close the dialog
  // behind React's back).
  const alTecla = (e: KeyboardEvent<HTMLDialogElement>) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      onClose();
    }
  };

  const alPresionar = (e: MouseEvent<HTMLDialogElement>) => {
    if (e.target === e.currentTarget) onClose();
  };

  return (
    <dialog
      ref={dialogo}
      className="qz-card-dialog"
      aria-labelledby={title ? idTitulo : undefined}
      aria-label={title ? undefined : closeLabel}
      style={variables({ '--qz-ox': `${apertura.ox}px`, '--qz-oy': `${apertura.oy}px` })}
      onCancel={alCancelar}
      onKeyDown={alTecla}
      onMouseDown={alPresionar}
      // Clicks inside the dialog would otherwise bubble, through the portal, to the card's ancestors.
      onClick={(e) => e.stopPropagation()}
    >
      <div className={cx('qz-surface', 'qz-surface--raised', 'qz-surface--static', 'qz-card', 'qz-card--dialog', large && 'qz-card--large', className)}>
        <div className="qz-card__head qz-card-dialog__head">
          <div className="qz-card-dialog__heading">
            {title ? (
              <h2 className="qz-card__title" id={idTitulo}>
                {title}
              </h2>
            ) : null}
            {meta ? <div className="qz-card__meta">{meta}</div> : null}
          </div>
          <Button variant="quiet" icon="collapse" onClick={onClose}>
            {closeLabel}
          </Button>
        </div>
        <div className="qz-card__body qz-card-dialog__body">{children}</div>
      </div>
    </dialog>
  );
}

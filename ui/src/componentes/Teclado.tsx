// Screen mode: whether the page is drawn for touch. The number pad and the mode selector live here too.
import { useIdioma } from '../i18n';
import { Segmented } from './velkora-ui-kit';

export type Modo = 'auto' | 'si' | 'no';

/** Writes the touch mode on the root element; "auto" follows the pointer the system reports right now. */
export function aplicarModoPantalla(modo: string): void {
  const raiz = document.documentElement;
  if (modo === 'si' || modo === 'no') {
    raiz.dataset.tactil = modo;
    return;
  }
  delete raiz.dataset.tactil;
  if (typeof window.matchMedia === 'function' && window.matchMedia('(pointer: coarse)').matches) {
    raiz.dataset.tactil = 'si';
  }
}

export const BORRAR = '←';
const TECLAS = ['1', '2', '3', '4', '5', '6', '7', '8', '9', '.', '0', BORRAR] as const;

/** What a key does to the text, as if a person had typed it; the receiver interprets the result. */
export function pulsar(valor: string, tecla: string): string {
  if (tecla === BORRAR) return Array.from(valor).slice(0, -1).join('');
  if (tecla === '.' && valor.includes('.')) return valor;
  return valor + tecla;
}

export interface TecladoProps {
  valor: string;
  onCambiar: (nuevo: string) => void;
}

export function Teclado({ valor, onCambiar }: TecladoProps) {
  const { t } = useIdioma();
  return (
    <div className="qz-teclado" role="group" aria-label={t('fac.importeRecibido')}>
      {TECLAS.map((tecla) => (
        <button
          key={tecla}
          type="button"
          className="qz-teclado__tecla"
          aria-label={tecla === BORRAR ? t('tac.borrar') : undefined}
          onClick={() => onCambiar(pulsar(valor, tecla))}
        >
          {tecla}
        </button>
      ))}
    </div>
  );
}

export interface ModoPantallaProps {
  modo: Modo;
  onCambiar: (modo: Modo) => void;
}

export function ModoPantalla({ modo, onCambiar }: ModoPantallaProps) {
  const { t } = useIdioma();
  return (
    <Segmented<Modo>
      value={modo}
      onChange={onCambiar}
      items={[
        { value: 'auto', label: t('tac.auto') },
        { value: 'si', label: t('tac.tactil') },
        { value: 'no', label: t('tac.mouse') },
      ]}
    />
  );
}

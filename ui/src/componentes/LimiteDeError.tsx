import { Component, Fragment, type ReactNode } from 'react';
import type { RootOptions } from 'react-dom/client';
import { Button } from './velkora-ui-kit';

// The one version of the program, the page and the backend (which reads the same file).
import { version as VERSION } from '../../package.json';

const TEXTOS = {
  es: {
    titulo: 'No se pudo mostrar esta vista.',
    nota: 'Los registros cifrados siguen intactos. Podés reintentar la interfaz o reiniciarla sin modificar los datos guardados.',
    reintentar: 'Reintentar vista',
    reiniciar: 'Reiniciar interfaz',
  },
  en: {
    titulo: 'This view could not be displayed.',
    nota: 'Your encrypted records remain intact. Retry the interface or restart it without changing stored data.',
    reintentar: 'Retry view',
    reiniciar: 'Restart interface',
  },
} as const;

function enIngles(): boolean {
  if (document.documentElement.lang === 'en') return true;
  return (navigator.language ?? '').toLowerCase().startsWith('en');
}

/**
 * Options for the page's root. The rendering library prints every failure an error boundary catches,
 * and every failure it got over by drawing again, to the console even in the production build; a
 * trace may carry product names, amounts or the cashier's name, so such a failure goes nowhere.
 */
export const OPCIONES_DE_RAIZ: RootOptions = {
  onCaughtError: () => {},
  onRecoverableError: () => {},
};

interface Estado {
  fallo: boolean;
  intento: number;
}

/**
 * Catches a failure while drawing and offers to retry or restart. The error itself is never shown, logged
 * or sent: a trace may carry product names, amounts or the cashier's name.
 */
export class LimiteDeError extends Component<{ children: ReactNode }, Estado> {
  state: Estado = { fallo: false, intento: 0 };

  static getDerivedStateFromError(): Partial<Estado> {
    return { fallo: true };
  }

  componentDidCatch(): void {
    // Deliberately silent.
  }

  private reintentar = () => {
    this.setState((s) => ({ fallo: false, intento: s.intento + 1 }));
  };

  private reiniciar = () => {
    window.location.reload();
  };

  render() {
    if (!this.state.fallo) {
      // A new key per attempt: nothing of the failed tree is reused.
      return <Fragment key={this.state.intento}>{this.props.children}</Fragment>;
    }
    const x = enIngles() ? TEXTOS.en : TEXTOS.es;
    return (
      <div className="qz-limite" role="alert" aria-live="assertive">
        <div className="qz-limite__panel">
          <div className="qz-limite__cabeza">
            <span className="qz-limite__marca" aria-hidden="true">
              V
            </span>
            <span className="qz-limite__producto">VELKORA</span>
            <span className="qz-limite__version">{VERSION}</span>
          </div>
          <h1 className="qz-limite__titulo">{x.titulo}</h1>
          <p className="qz-limite__nota">{x.nota}</p>
          <div className="qz-limite__acciones">
            <Button variant="primary" onClick={this.reintentar}>
              {x.reintentar}
            </Button>
            <Button onClick={this.reiniciar}>{x.reiniciar}</Button>
          </div>
        </div>
      </div>
    );
  }
}

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useState } from 'react';
import { act } from '@testing-library/react';
import { createRoot, type Root } from 'react-dom/client';
import { LimiteDeError, OPCIONES_DE_RAIZ } from './LimiteDeError';

// The page's own root, built as the entry builds it, so whatever the rendering library does with a
// caught failure is what a shop's window would do.
let raiz: Root | null = null;
let caja: HTMLElement | null = null;

function montar(hijo: React.ReactNode) {
  caja = document.createElement('div');
  document.body.append(caja);
  raiz = createRoot(caja, OPCIONES_DE_RAIZ);
  act(() => raiz!.render(<LimiteDeError>{hijo}</LimiteDeError>));
  return caja;
}

beforeEach(() => {
  vi.spyOn(navigator, 'language', 'get').mockReturnValue('es-AR');
});

afterEach(() => {
  act(() => raiz?.unmount());
  caja?.remove();
  raiz = null;
  document.documentElement.lang = '';
  vi.restoreAllMocks();
});

const SECRETO = 'Yerba Playadito 1kg · $ 4.990,00 · cajera ana';

// The rendering library draws a failed tree a second time before giving up, so the view fails for as
// long as the flag says.
let falla = false;
function Fragil() {
  if (falla) throw new Error(SECRETO);
  return <p>vista sana</p>;
}

function Pasajera() {
  const [vez] = useState(() => ++dibujos);
  if (vez === 1) throw new Error(SECRETO);
  return <p>vista sana</p>;
}
let dibujos = 0;

describe('error screen', () => {
  it('replaces a failed view with the panel and prints nothing about the failure', () => {
    const consola = (['error', 'warn', 'log', 'info', 'debug'] as const).map((m) =>
      vi.spyOn(console, m).mockImplementation(() => {}),
    );
    const avisos = vi.fn();
    window.addEventListener('error', avisos);
    falla = true;
    const pagina = montar(<Fragil />);
    window.removeEventListener('error', avisos);

    const panel = pagina.querySelector('[role="alert"]');
    expect(panel?.getAttribute('aria-live')).toBe('assertive');
    expect(panel?.textContent).toContain('No se pudo mostrar esta vista.');
    expect(panel?.textContent).toContain('1.2.0');
    expect(pagina.textContent).not.toContain(SECRETO);
    for (const espia of consola) expect(espia).not.toHaveBeenCalled();
    expect(avisos).not.toHaveBeenCalled();
  });

  it('a failure the library recovers from by drawing again is not printed either', () => {
    const consola = vi.spyOn(console, 'error').mockImplementation(() => {});
    const avisos = vi.fn();
    window.addEventListener('error', avisos);
    dibujos = 0;
    const pagina = montar(<Pasajera />);
    window.removeEventListener('error', avisos);
    expect(pagina.textContent).toBe('vista sana');
    expect(consola).not.toHaveBeenCalled();
    expect(avisos).not.toHaveBeenCalled();
  });

  it.each([
    ['en', 'es-AR', 'This view could not be displayed.'],
    ['es', 'en-GB', 'This view could not be displayed.'],
    ['es', 'es-AR', 'No se pudo mostrar esta vista.'],
  ])('with the page in %j and the browser in %j says %j', (lang, navegador, titulo) => {
    document.documentElement.lang = lang;
    vi.spyOn(navigator, 'language', 'get').mockReturnValue(navegador);
    falla = true;
    const pagina = montar(<Fragil />);
    expect(pagina.querySelector('h1')?.textContent).toBe(titulo);
  });

  it('retry draws the children anew', () => {
    falla = true;
    const pagina = montar(<Fragil />);
    const reintentar = [...pagina.querySelectorAll('button')].find((b) => b.textContent === 'Reintentar vista')!;
    falla = false;
    act(() => reintentar.click());
    expect(pagina.textContent).toBe('vista sana');
  });
});

import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { Card } from './Card';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function dialogo() {
  return document.querySelector('dialog.qz-card-dialog') as HTMLDialogElement | null;
}

function tarjeta(nombre = 'Ampliar: Ventas') {
  return screen.getByRole('button', { name: nombre });
}

function Ejemplo({ onBoton = () => {} }: { onBoton?: () => void }) {
  return (
    <Card title="Ventas" meta="30 días" expandible>
      <p>Contenido del gráfico</p>
      <button type="button" onClick={onBoton}>
        Actualizar
      </button>
      <a href="#detalle">Detalle</a>
      <input aria-label="Buscar" />
      <select aria-label="Medio">
        <option>Efectivo</option>
      </select>
      <textarea aria-label="Nota" />
      <label>
        Etiqueta <span>interior</span>
      </label>
      <div role="button" tabIndex={0}>
        Falso botón <span>anidado</span>
      </div>
    </Card>
  );
}

describe('expandable card: what opens it', () => {
  it.each([
    ['a button', () => screen.getByText('Actualizar')],
    ['a link', () => screen.getByText('Detalle')],
    ['an input', () => screen.getByLabelText('Buscar')],
    ['a select', () => screen.getByLabelText('Medio')],
    ['a text area', () => screen.getByLabelText('Nota')],
    ['an element inside a label', () => screen.getByText('interior')],
    ['an element inside a role=button element', () => screen.getByText('anidado')],
  ])('a click on %s inside does not open it', (_caso, buscar) => {
    render(<Ejemplo />);
    fireEvent.click(buscar());
    expect(dialogo()).toBeNull();
  });

  it('runs the inner button and stays closed', () => {
    const onBoton = vi.fn();
    render(<Ejemplo onBoton={onBoton} />);
    fireEvent.click(screen.getByText('Actualizar'));
    expect(onBoton).toHaveBeenCalledTimes(1);
    expect(dialogo()).toBeNull();
  });

  it('opens on a click on its own empty area and mounts the content only in the dialog', () => {
    render(<Ejemplo />);
    fireEvent.click(screen.getByText('Contenido del gráfico'));
    const d = dialogo();
    expect(d).not.toBeNull();
    expect(d!.open).toBe(true);
    expect(screen.getAllByText('Contenido del gráfico')).toHaveLength(1);
    expect(d!.contains(screen.getByText('Contenido del gráfico'))).toBe(true);
    expect(d!.getAttribute('aria-labelledby')).toBe(d!.querySelector('h2')!.id);
    expect(d!.querySelector('h2')!.id).toMatch(/^qz-/);
  });

  it.each(['Enter', ' '])('opens with %j on the card itself, not on a control inside', (tecla) => {
    render(<Ejemplo />);
    fireEvent.keyDown(screen.getByText('Actualizar'), { key: tecla });
    expect(dialogo()).toBeNull();
    fireEvent.keyDown(tarjeta(), { key: tecla });
    expect(dialogo()).not.toBeNull();
  });

  it('is a plain surface when not expandible', () => {
    render(
      <Card title="Ventas">
        <p>Cuerpo</p>
      </Card>,
    );
    expect(screen.queryByRole('button')).toBeNull();
    fireEvent.click(screen.getByText('Cuerpo'));
    expect(dialogo()).toBeNull();
  });

  it('names itself from the labels the caller passes', () => {
    const { rerender } = render(
      <Card title="Sales" expandible expandLabel="Expand" closeLabel="Close">
        x
      </Card>,
    );
    expect(tarjeta('Expand: Sales')).toHaveProperty('tabIndex', 0);
    rerender(
      <Card expandible expandLabel="Expand">
        x
      </Card>,
    );
    expect(tarjeta('Expand')).toBeTruthy();
  });
});

describe('expandable card: while open and closing', () => {
  function abrirConTeclado() {
    render(
      <>
        <button type="button">Antes</button>
        <Ejemplo />
      </>,
    );
    const t = tarjeta();
    vi.spyOn(t, 'getBoundingClientRect').mockReturnValue({
      x: 100, y: 40, left: 100, top: 40, width: 300, height: 180, right: 400, bottom: 220, toJSON: () => ({}),
    } as DOMRect);
    t.focus();
    fireEvent.keyDown(t, { key: 'Enter' });
    // A modal dialog takes the focus inside itself, as the browser does on opening it.
    screen.getByRole('button', { name: 'Cerrar' }).focus();
    return t;
  }

  it('keeps its place in the grid at the measured height, hidden and inert', () => {
    const t = abrirConTeclado();
    expect(t.style.getPropertyValue('--qz-alto')).toBe('180px');
    expect(t.classList.contains('qz-card--placeholder')).toBe(true);
    expect(t.tabIndex).toBe(-1);
    expect(t.querySelector('[aria-hidden="true"]')).not.toBeNull();
    expect(t.textContent).toBe('');
    // The enlarged card grows from the centre of the small one.
    expect(dialogo()!.style.getPropertyValue('--qz-ox')).toBe('250px');
    expect(dialogo()!.style.getPropertyValue('--qz-oy')).toBe('130px');
  });

  it('a click inside the dialog does not reach the card', () => {
    abrirConTeclado();
    fireEvent.click(screen.getByText('Contenido del gráfico'));
    fireEvent.click(screen.getByText('Actualizar'));
    expect(dialogo()).not.toBeNull();
  });

  it.each([
    ['Escape', (d: HTMLDialogElement) => fireEvent.keyDown(d, { key: 'Escape' })],
    ['the dialog cancel', (d: HTMLDialogElement) => fireEvent(d, new Event('cancel', { cancelable: true }))],
    ['the close button', () => fireEvent.click(screen.getByRole('button', { name: 'Cerrar' }))],
    ['a press on the transparent margin', (d: HTMLDialogElement) => fireEvent.mouseDown(d)],
  ])('closes by %s and gives the focus back', async (_caso, cerrar) => {
    const t = abrirConTeclado();
    const d = dialogo()!;
    act(() => {
      cerrar(d);
    });
    expect(dialogo()).toBeNull();
    expect(screen.getByText('Contenido del gráfico')).toBeTruthy();
    await waitFor(() => expect(document.activeElement).toBe(t));
  });

  it('a press inside the enlarged card does not close it', () => {
    abrirConTeclado();
    fireEvent.mouseDown(screen.getByText('Contenido del gráfico'));
    expect(dialogo()).not.toBeNull();
  });

  it('returns the focus to whatever had it when it opened', async () => {
    render(
      <>
        <button type="button">Antes</button>
        <Ejemplo />
      </>,
    );
    screen.getByText('Antes').focus();
    fireEvent.click(screen.getByText('Contenido del gráfico'));
    screen.getByRole('button', { name: 'Cerrar' }).focus();
    fireEvent.keyDown(dialogo()!, { key: 'Escape' });
    await waitFor(() => expect(document.activeElement).toBe(screen.getByText('Antes')));
  });

  it('shows the expanded content instead of the children when given', () => {
    render(
      <Card title="Ventas" expandible expandedContent={<p>Detalle completo</p>}>
        <p>Resumen corto</p>
      </Card>,
    );
    fireEvent.click(screen.getByText('Resumen corto'));
    expect(dialogo()!.textContent).toContain('Detalle completo');
    expect(screen.queryByText('Resumen corto')).toBeNull();
  });

  it('opens as a native modal dialog where the engine has one', () => {
    const showModal = vi.fn(function (this: HTMLDialogElement) {
      this.setAttribute('open', '');
    });
    const close = vi.fn(function (this: HTMLDialogElement) {
      this.removeAttribute('open');
    });
    Object.assign(HTMLDialogElement.prototype, { showModal, close });
    try {
      render(<Ejemplo />);
      fireEvent.click(screen.getByText('Contenido del gráfico'));
      expect(showModal).toHaveBeenCalledTimes(1);
      fireEvent.click(screen.getByRole('button', { name: 'Cerrar' }));
      expect(close).toHaveBeenCalledTimes(1);
    } finally {
      delete (HTMLDialogElement.prototype as Partial<HTMLDialogElement>).showModal;
      delete (HTMLDialogElement.prototype as Partial<HTMLDialogElement>).close;
    }
  });
});

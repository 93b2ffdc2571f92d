import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { createRef, useState } from 'react';
import {
  AppShell,
  DataTable,
  Field,
  Input,
  Metric,
  PaymentMethod,
  Segmented,
  Select,
  Topbar,
} from './componentes';
import { QzIcon, NOMBRES_DE_ICONO } from './iconos';
import { useSurfacePointerGlow } from './useSurfacePointerGlow';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('figures that fit their box', () => {
  it.each([
    ['$ 1.234,56', 10],
    ['$ 12.345.678.901,00', 19],
    // Counted as the reader sees them, not in UTF-16 units.
    ['€ 5 𝟘', 5],
  ])('a metric showing %j tells the sheet it has %i characters', (valor, largo) => {
    const { container } = render(<Metric label="Ventas" value={valor} />);
    const metrica = container.querySelector('.qz-metric') as HTMLElement;
    expect(metrica.style.getPropertyValue('--qz-digitos')).toBe(String(largo));
    expect(screen.getByText(valor)).toBeTruthy();
  });
});

describe('frame pieces', () => {
  it('draws an avatar only when initials are given', () => {
    const { container, rerender } = render(<Topbar />);
    expect(container.querySelector('.qz-avatar')).toBeNull();
    rerender(<Topbar initials="AN" />);
    expect(container.querySelector('.qz-avatar')?.textContent).toBe('AN');
  });

  it('navigates by id and marks the active item', () => {
    const onNavigate = vi.fn();
    render(<AppShell active="caja" onNavigate={onNavigate} navLabel="Secciones" />);
    const nav = screen.getByRole('navigation', { name: 'Secciones' });
    const botones = Array.from(nav.querySelectorAll('button'));
    expect(botones.map((b) => b.textContent)).toEqual([
      'Resumen',
      'Movimientos',
      'Caja',
      'Conciliación',
      'Conexiones',
      'Configuración',
    ]);
    expect(botones.filter((b) => b.classList.contains('is-active')).map((b) => b.textContent)).toEqual(['Caja']);
    fireEvent.click(screen.getByText('Conciliación'));
    expect(onNavigate).toHaveBeenCalledWith('conciliacion');
    expect(document.querySelector('.qz-brand img')?.getAttribute('alt')).toBe('');
  });
});

describe('payment tile', () => {
  it('announces its key as a shortcut without adding it to its name', () => {
    const onClick = vi.fn();
    render(<PaymentMethod icon="qr" label="QR" tecla="F4" active onClick={onClick} />);
    const boton = screen.getByRole('button', { name: 'QR' });
    expect(boton.getAttribute('aria-keyshortcuts')).toBe('F4');
    expect(boton.getAttribute('aria-pressed')).toBe('true');
    expect(boton.querySelector('kbd')?.textContent).toBe('F4');
    fireEvent.click(boton);
    expect(onClick).toHaveBeenCalledTimes(1);
  });
});

describe('controls', () => {
  function Modo() {
    const [modo, setModo] = useState('auto');
    return (
      <Field label="Pantalla" hint="Se aplica al instante">
        <Segmented
          items={[
            { value: 'auto', label: 'Automática' },
            { value: 'si', label: 'Táctil' },
          ]}
          value={modo}
          onChange={setModo}
        />
      </Field>
    );
  }

  it('a segmented group presses the chosen item; its field names the group and presses nothing', () => {
    render(<Modo />);
    expect(screen.getByRole('group', { name: 'Pantalla' })).toBeTruthy();
    const auto = screen.getByRole('button', { name: 'Automática' });
    const tactil = screen.getByRole('button', { name: 'Táctil' });
    expect(auto.getAttribute('aria-pressed')).toBe('true');
    fireEvent.click(screen.getByText('Pantalla'));
    fireEvent.click(screen.getByText('Se aplica al instante'));
    expect(auto.getAttribute('aria-pressed')).toBe('true');
    fireEvent.click(tactil);
    expect(tactil.getAttribute('aria-pressed')).toBe('true');
    expect(auto.getAttribute('aria-pressed')).toBe('false');
  });

  it('a field names the input or select it holds and describes it with its hint', () => {
    render(
      <>
        <Field label="Código de acceso" hint="Doce dígitos">
          <Input aria-describedby="qz-otra" />
        </Field>
        <Field label="Moneda">
          <Select>
            <option>ARS</option>
          </Select>
        </Field>
      </>,
    );
    const codigo = screen.getByLabelText('Código de acceso');
    expect(codigo.tagName).toBe('INPUT');
    expect(screen.getByRole('textbox', { name: 'Código de acceso', description: 'Doce dígitos' })).toBe(codigo);
    expect(codigo.getAttribute('aria-describedby')).toMatch(/^qz-otra qz-/);
    expect(screen.getByLabelText('Moneda').tagName).toBe('SELECT');
  });

  it('an input hands its element to the caller, who can put the focus back in it', () => {
    const ref = createRef<HTMLInputElement>();
    render(<Input ref={ref} aria-label="Buscar" />);
    ref.current!.focus();
    expect(document.activeElement).toBe(screen.getByLabelText('Buscar'));
  });

  it('a table gives each row its index and aligns cells as their column says', () => {
    const filas = [
      { id: 'a', medio: 'Efectivo', importe: '10,00' },
      { id: 'b', medio: 'QR', importe: '2,50' },
    ];
    const { container } = render(
      <DataTable
        rows={filas}
        getKey={(f) => f.id}
        columns={[
          { key: 'medio', title: 'Medio', render: (f) => f.medio },
          { key: 'importe', title: 'Importe', render: (f) => f.importe, align: 'right' },
        ]}
        footer={<span>2 de 2</span>}
      />,
    );
    const filasDom = Array.from(container.querySelectorAll<HTMLTableRowElement>('tbody tr'));
    expect(filasDom.map((f) => f.style.getPropertyValue('--qz-i'))).toEqual(['0', '1']);
    expect(Array.from(filasDom[1].cells).map((c) => c.className)).toEqual(['', 'qz-align-right']);
    expect(container.querySelector('thead th:last-child')?.className).toBe('qz-align-right');
    expect(container.querySelector('tfoot td')?.getAttribute('colspan')).toBe('2');
  });
});

describe('a long table goes onto the page a batch at a time', () => {
  // A stand-in observer: the test says when the marker comes into view.
  let observados: Element[] = [];
  let avisar: ((entradas: { isIntersecting: boolean; target: Element }[]) => void) | null = null;
  class Observador {
    constructor(cb: (entradas: { isIntersecting: boolean; target: Element }[]) => void) {
      avisar = cb;
    }
    observe(el: Element) {
      observados.push(el);
    }
    unobserve(el: Element) {
      observados = observados.filter((o) => o !== el);
    }
    disconnect() {
      observados = [];
    }
  }
  const enVista = () => act(async () => avisar?.(observados.map((target) => ({ isIntersecting: true, target }))));
  const tabla = (n: number) => {
    const filas = Array.from({ length: n }, (_, i) => ({ id: `m${i}` }));
    return render(
      <DataTable rows={filas} getKey={(f) => f.id} columns={[{ key: 'id', title: 'Id', render: (f) => f.id }]} footer={<span>pie</span>} />,
    );
  };
  const datos = (c: HTMLElement) => Array.from(c.querySelectorAll('tbody tr:not(.qz-table__marcador)'));

  afterEach(() => {
    observados = [];
    avisar = null;
    vi.unstubAllGlobals();
  });

  it('shows the first 200 rows, then 200 more each time the marker comes into view, up to the last', async () => {
    vi.stubGlobal('IntersectionObserver', Observador);
    const { container } = tabla(450);
    expect(datos(container)).toHaveLength(200);
    expect(observados).toEqual([container.querySelector('tr.qz-table__marcador')]);
    expect(container.querySelector('tfoot')?.textContent).toBe('pie');
    // Assistive technology hears the whole table: header, 450 rows, footer, each row in its place.
    expect(container.querySelector('table')?.getAttribute('aria-rowcount')).toBe('452');
    expect(datos(container)[199]?.getAttribute('aria-rowindex')).toBe('201');
    expect(container.querySelector('tfoot tr')?.getAttribute('aria-rowindex')).toBe('452');
    await enVista();
    expect(datos(container)).toHaveLength(400);
    // Rows of a later batch come in without the entrance animation.
    expect(datos(container)[199]?.className).toBe('qz-row-enter');
    expect(datos(container)[200]?.className).toBe('');
    await enVista();
    expect(datos(container).map((f) => f.textContent)).toEqual(Array.from({ length: 450 }, (_, i) => `m${i}`));
    expect(container.querySelector('.qz-table__marcador')).toBeNull();
    expect(container.querySelector('table')?.hasAttribute('aria-rowcount')).toBe(false);
    expect(observados).toEqual([]);
  });

  it('a marker still in view after a batch (a tall window) brings the next one, up to the last', async () => {
    // Like a real observer, this one reports where an element stands as soon as it is observed.
    class EnVista extends Observador {
      observe(el: Element) {
        super.observe(el);
        queueMicrotask(() => avisar?.([{ isIntersecting: true, target: el }]));
      }
    }
    vi.stubGlobal('IntersectionObserver', EnVista);
    const { container } = tabla(450);
    await act(async () => {});
    await act(async () => {});
    expect(datos(container)).toHaveLength(450);
  });

  it('a table of one batch or less is shown whole, with no marker; without an observer only the first batch', () => {
    vi.stubGlobal('IntersectionObserver', Observador);
    const { container, unmount } = tabla(200);
    expect(datos(container)).toHaveLength(200);
    expect(container.querySelector('.qz-table__marcador')).toBeNull();
    unmount();
    vi.stubGlobal('IntersectionObserver', undefined);
    expect(datos(tabla(201).container)).toHaveLength(200);
  });
});

describe('icons', () => {
  it('has the 25 names, each drawn in a 20 by 20 box hidden from assistive technology', () => {
    expect(NOMBRES_DE_ICONO).toHaveLength(25);
    for (const nombre of NOMBRES_DE_ICONO) {
      const { container, unmount } = render(<QzIcon name={nombre} />);
      const svg = container.querySelector('svg')!;
      expect(svg.getAttribute('viewBox')).toBe('0 0 20 20');
      expect(svg.getAttribute('aria-hidden')).toBe('true');
      expect(svg.getAttribute('width')).toBe('16');
      expect(svg.childElementCount).toBeGreaterThan(0);
      unmount();
    }
  });
});

describe('pointer highlight', () => {
  function Marco({ conBrillo }: { conBrillo: boolean }) {
    return (
      <div className="qz-surface" data-testid="superficie">
        {conBrillo ? <ConBrillo /> : null}
        <span>dentro</span>
      </div>
    );
  }

  function ConBrillo() {
    useSurfacePointerGlow();
    return null;
  }

  function mover(el: Element, x: number, y: number) {
    el.dispatchEvent(new MouseEvent('pointermove', { bubbles: true, clientX: x, clientY: y }));
  }

  it('writes the pointer position inside the nearest surface while its owner lives', () => {
    const { rerender } = render(<Marco conBrillo />);
    const superficie = screen.getByTestId('superficie');
    vi.spyOn(superficie, 'getBoundingClientRect').mockReturnValue({ left: 100, top: 50 } as DOMRect);
    mover(screen.getByText('dentro'), 130, 95);
    expect(superficie.style.getPropertyValue('--qz-px')).toBe('30px');
    expect(superficie.style.getPropertyValue('--qz-py')).toBe('45px');

    rerender(<Marco conBrillo={false} />);
    mover(screen.getByText('dentro'), 200, 60);
    expect(superficie.style.getPropertyValue('--qz-px')).toBe('30px');
  });

  it('ignores a pointer outside every surface', () => {
    render(
      <>
        <ConBrillo />
        <p>fuera</p>
      </>,
    );
    expect(() => mover(screen.getByText('fuera'), 1, 1)).not.toThrow();
  });
});

import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, render } from '@testing-library/react';
import { patronDeBarras } from '@velkora/dominio';
import { CodigoDeBarras } from '.';

afterEach(cleanup);

describe('CodigoDeBarras', () => {
  it('draws every bar module of a valid code, guards longer, inside the quiet zone', () => {
    const codigo = '2000000000015';
    const { container } = render(<CodigoDeBarras codigo={codigo} />);
    const svg = container.querySelector('svg')!;
    expect(svg.getAttribute('width')).toBe('222');
    expect(svg.getAttribute('height')).toBe('67');
    expect(svg.getAttribute('aria-label')).toBe(codigo);
    const barras = [...svg.querySelectorAll('rect')].slice(1);
    const patron = patronDeBarras(codigo);
    expect(barras.length).toBe([...patron].filter((m) => m === '1').length);
    expect(barras[0]!.getAttribute('x')).toBe('16');
    expect(barras[0]!.getAttribute('height')).toBe('59');
    const digito = barras.find((b) => Number(b.getAttribute('x')) > 16 + 3 * 2 && Number(b.getAttribute('x')) < 16 + 45 * 2)!;
    expect(digito.getAttribute('height')).toBe('54');
    expect(svg.querySelector('text')!.textContent).toBe('2 000000 000015');
  });

  it('shows a code with a wrong check digit as text', () => {
    const { container } = render(<CodigoDeBarras codigo="2000000000016" />);
    expect(container.querySelector('svg')).toBeNull();
    expect(container.textContent).toBe('2000000000016');
  });
});

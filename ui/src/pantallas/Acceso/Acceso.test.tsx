import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';

const puente = vi.hoisted(() => ({
  abrirSesion: vi.fn(),
  configurarEquipo: vi.fn(),
  recuperarAcceso: vi.fn(),
  leerEstadoAcceso: vi.fn(),
  leerEquipo: vi.fn(),
}));
// The bridge's calls are stand-ins; its constants and pure helpers are the real ones.
vi.mock('../../puente', async () => ({ ...(await vi.importActual<object>('../../puente/base')), ...puente }));

import { ProveedorIdioma } from '../../i18n';
import { Acceso, useAcceso } from '.';

const CONFIGURADO = { configurado: true, abierto: false, usuario: null, real: true };

function conIdioma(hijo: React.ReactNode) {
  return (
    <ProveedorIdioma leerEquipo={() => Promise.reject(new Error('sin sesión'))} actualizarEquipo={async () => ({})}>
      {hijo}
    </ProveedorIdioma>
  );
}

function Puerta() {
  const { estado, revisar, fallo } = useAcceso();
  if (!estado) return <p>leyendo</p>;
  return <Acceso estado={estado} onEntro={revisar} fallo={fallo} onReintentar={revisar} />;
}

beforeEach(() => {
  for (const f of Object.values(puente)) f.mockReset();
});
afterEach(cleanup);

describe('sign-in', () => {
  it('starts exactly one sign-in while one is running, whatever is typed meanwhile', async () => {
    let soltar!: () => void;
    puente.abrirSesion.mockImplementation(() => new Promise<void>((r) => (soltar = r)));
    const onEntro = vi.fn();
    render(conIdioma(<Acceso estado={CONFIGURADO} onEntro={onEntro} />));
    const campo = screen.getByLabelText('Código de acceso');

    fireEvent.change(campo, { target: { value: '48291573610' } });
    expect(puente.abrirSesion).not.toHaveBeenCalled();
    fireEvent.change(campo, { target: { value: '482915736104' } });
    fireEvent.change(campo, { target: { value: '48291573610' } });
    fireEvent.change(campo, { target: { value: '482915736104' } });
    fireEvent.submit(campo.closest('form')!);
    expect(puente.abrirSesion).toHaveBeenCalledTimes(1);
    expect(puente.abrirSesion).toHaveBeenCalledWith('482915736104');

    await act(async () => soltar());
    expect(onEntro).toHaveBeenCalledTimes(1);
  });

  it('a refusal shows the backend’s text as it came and keeps what was typed', async () => {
    puente.abrirSesion.mockRejectedValue(new Error('código incorrecto'));
    render(conIdioma(<Acceso estado={CONFIGURADO} onEntro={() => {}} />));
    const campo = screen.getByLabelText('Código de acceso') as HTMLInputElement;
    fireEvent.change(campo, { target: { value: '482915736104' } });
    await screen.findByText('código incorrecto');
    expect(campo.value).toBe('482915736104');
  });

  it.each([
    ['a phrase', 'frase secret', ''],
    ['eleven digits with spaces', '4829 1573 046', '48291573046'],
    ['digits and letters', '4829a1573b04', '4829157304'],
  ])('%s is kept as its digits and never sent, even with the button', async (_caso, escrito, queda) => {
    puente.abrirSesion.mockResolvedValue({});
    render(conIdioma(<Acceso estado={CONFIGURADO} onEntro={() => {}} />));
    const campo = screen.getByLabelText('Código de acceso') as HTMLInputElement;
    fireEvent.change(campo, { target: { value: escrito } });
    expect(campo.value).toBe(queda);
    expect(campo.className).toMatch(/qz-codigo/);
    fireEvent.click(screen.getByRole('button', { name: 'Entrar' }));
    expect(await screen.findByText('El código de acceso son doce dígitos.')).toBeTruthy();
    expect(puente.abrirSesion).not.toHaveBeenCalled();
    expect(document.activeElement).toBe(campo);
  });

  it('a code pasted with spaces signs in once, as its twelve digits', async () => {
    puente.abrirSesion.mockResolvedValue({});
    const onEntro = vi.fn();
    render(conIdioma(<Acceso estado={CONFIGURADO} onEntro={onEntro} />));
    fireEvent.change(screen.getByLabelText('Código de acceso'), { target: { value: '4829 1573 0461' } });
    await waitFor(() => expect(onEntro).toHaveBeenCalledTimes(1));
    expect(puente.abrirSesion).toHaveBeenCalledTimes(1);
    expect(puente.abrirSesion).toHaveBeenCalledWith('482915730461');
  });

  it('after a refusal the field has the focus with its text selected, and typing clears the error', async () => {
    puente.abrirSesion.mockRejectedValue(new Error('ese código no abre esta caja'));
    render(conIdioma(<Acceso estado={CONFIGURADO} onEntro={() => {}} />));
    const campo = screen.getByLabelText('Código de acceso') as HTMLInputElement;
    fireEvent.change(campo, { target: { value: '482915736104' } });
    const nota = await screen.findByText('ese código no abre esta caja');
    expect(nota.closest('[aria-live="assertive"]')).toBeTruthy();
    await waitFor(() => expect(document.activeElement).toBe(campo));
    expect([campo.selectionStart, campo.selectionEnd]).toEqual([0, 12]);
    fireEvent.change(campo, { target: { value: '4' } });
    expect(screen.queryByText('ese código no abre esta caja')).toBeNull();
  });

  it('a lock-out counts down on screen and gives the field back at zero', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'Date'] });
    try {
      puente.abrirSesion.mockRejectedValue(new Error('demasiados códigos equivocados; hay que esperar 3 segundos'));
      render(conIdioma(<Acceso estado={CONFIGURADO} onEntro={() => {}} />));
      const campo = screen.getByLabelText('Código de acceso') as HTMLInputElement;
      fireEvent.change(campo, { target: { value: '482915736104' } });
      await screen.findByText('demasiados códigos equivocados; hay que esperar 3 segundos');
      // The count starts in an effect that may run a moment after the refusal is drawn (on a busy
      // machine, after this line): the clock must not move before its interval is there.
      await waitFor(() => expect(vi.getTimerCount()).toBeGreaterThan(0));
      expect(campo.disabled).toBe(true);
      for (const quedan of [2, 1]) {
        await act(async () => vi.advanceTimersByTime(1000));
        expect(screen.getByRole('timer').textContent).toBe(
          `demasiados códigos equivocados; hay que esperar ${quedan} segundos`,
        );
        expect(campo.disabled).toBe(true);
      }
      await act(async () => vi.advanceTimersByTime(1000));
      expect(screen.queryByText(/demasiados códigos equivocados/)).toBeNull();
      expect(campo.disabled).toBe(false);
      expect(document.activeElement).toBe(campo);
      expect(puente.abrirSesion).toHaveBeenCalledTimes(1);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('first setup', () => {
  it.each([
    ['el nombre del negocio es obligatorio y va hasta 80 caracteres', 'Nombre del negocio'],
    ['el nombre de la persona es obligatorio y va hasta 60 caracteres', 'Su nombre y apellido'],
    ['el nombre de acceso tiene que tener entre 3 y 32 caracteres', 'Nombre de acceso'],
    ['ese código es una secuencia seguida; poné otro', 'Código de acceso'],
    ['no se pudo escribir', 'Nombre del negocio'],
  ])('the refusal "%s" puts the focus on %s and is announced', async (texto, etiqueta) => {
    puente.configurarEquipo.mockRejectedValue(new Error(texto));
    render(conIdioma(<Acceso estado={{ ...CONFIGURADO, configurado: false }} onEntro={() => {}} />));
    fireEvent.change(screen.getByLabelText('Nombre del negocio'), { target: { value: 'Almacén' } });
    fireEvent.change(screen.getByLabelText('Su nombre y apellido'), { target: { value: 'Ana Paz' } });
    fireEvent.change(screen.getByLabelText('Nombre de acceso'), { target: { value: 'ana' } });
    fireEvent.change(screen.getByLabelText('Código de acceso'), { target: { value: '482915736104' } });
    fireEvent.change(screen.getByLabelText('Repetir el código'), { target: { value: '482915736104' } });
    fireEvent.submit(screen.getByLabelText('Repetir el código').closest('form')!);
    const nota = await screen.findByText(texto);
    expect(nota.closest('[aria-live="assertive"]')).toBeTruthy();
    await waitFor(() => expect(document.activeElement).toBe(screen.getByLabelText(etiqueta)));
  });

  it.each([
    ['nothing typed', {}, 'Falta completar: Nombre del negocio, Su nombre y apellido, Nombre de acceso, Código de acceso, Repetir el código.', 'Nombre del negocio'],
    [
      'blanks for the names and no repetition',
      { 'Nombre del negocio': '  ', 'Su nombre y apellido': 'Ana Paz', 'Nombre de acceso': ' ', 'Código de acceso': '482915736104' },
      'Falta completar: Nombre del negocio, Nombre de acceso, Repetir el código.',
      'Nombre del negocio',
    ],
    [
      'only the codes missing',
      { 'Nombre del negocio': 'Almacén', 'Su nombre y apellido': 'Ana Paz', 'Nombre de acceso': 'ana' },
      'Falta completar: Código de acceso, Repetir el código.',
      'Código de acceso',
    ],
    [
      'a code of eleven digits',
      { 'Nombre del negocio': 'Almacén', 'Su nombre y apellido': 'Ana Paz', 'Nombre de acceso': 'ana', 'Código de acceso': '48291573610', 'Repetir el código': '48291573610' },
      'El código de acceso son doce dígitos.',
      'Código de acceso',
    ],
  ])('a submit with %s says what is missing, by the button, and sends nothing', async (_caso, valores, nota, enfocado) => {
    render(conIdioma(<Acceso estado={{ ...CONFIGURADO, configurado: false }} onEntro={() => {}} />));
    for (const [etiqueta, valor] of Object.entries(valores)) {
      fireEvent.change(screen.getByLabelText(etiqueta), { target: { value: valor } });
    }
    fireEvent.click(screen.getByRole('button', { name: 'Configurar el equipo' }));
    const texto = await screen.findByText(nota);
    expect(texto.closest('[aria-live="assertive"]')).toBeTruthy();
    expect(texto.closest('.qz-acceso__acciones')).toContain(screen.getByRole('button', { name: 'Configurar el equipo' }));
    expect(document.activeElement).toBe(screen.getByLabelText(enfocado));
    expect(puente.configurarEquipo).not.toHaveBeenCalled();
  });

  it('mismatched codes are refused before any call; matching ones send the four fields as typed', async () => {
    puente.configurarEquipo.mockResolvedValue({ codigo_recuperacion: 'ABCD-EFGH-JKLM-NPQR-STUV-WXYZ', usuario: {} });
    const onEntro = vi.fn();
    render(conIdioma(<Acceso estado={{ ...CONFIGURADO, configurado: false }} onEntro={onEntro} />));
    fireEvent.change(screen.getByLabelText('Nombre del negocio'), { target: { value: ' Almacén ' } });
    fireEvent.change(screen.getByLabelText('Su nombre y apellido'), { target: { value: 'Ana Paz' } });
    fireEvent.change(screen.getByLabelText('Nombre de acceso'), { target: { value: 'ana' } });
    fireEvent.change(screen.getByLabelText('Código de acceso'), { target: { value: '4829a1573610455' } });
    fireEvent.change(screen.getByLabelText('Repetir el código'), { target: { value: '482915736105' } });
    expect((screen.getByLabelText('Código de acceso') as HTMLInputElement).value).toBe('482915736104');

    fireEvent.click(screen.getByRole('button', { name: 'Configurar el equipo' }));
    await screen.findByText('Los dos códigos no coinciden.');
    expect(puente.configurarEquipo).not.toHaveBeenCalled();
    await waitFor(() => expect(document.activeElement).toBe(screen.getByLabelText('Repetir el código')));

    fireEvent.change(screen.getByLabelText('Repetir el código'), { target: { value: '482915736104' } });
    fireEvent.click(screen.getByRole('button', { name: 'Configurar el equipo' }));
    const codigo = await screen.findByText('ABCD-EFGH-JKLM-NPQR-STUV-WXYZ');
    expect(puente.configurarEquipo).toHaveBeenCalledWith(' Almacén ', 'Ana Paz', 'ana', '482915736104');
    expect(onEntro).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: 'Lo anoté, continuar' }));
    expect(onEntro).toHaveBeenCalledTimes(1);
    expect(codigo.isConnected).toBe(false);
  });
});

describe('recovery', () => {
  it('hides only the new code fields; shows the new recovery code once, then returns to sign-in with the codes cleared', async () => {
    puente.recuperarAcceso.mockResolvedValue('NUEV-OCOD-IGOD-ERECU-PERA-CION');
    render(conIdioma(<Acceso estado={CONFIGURADO} onEntro={() => {}} />));
    fireEvent.click(screen.getByRole('button', { name: 'Olvidé el código' }));
    const tipo = (etiqueta: string) => (screen.getByLabelText(etiqueta) as HTMLInputElement).type;
    expect(['Código de recuperación', 'Código nuevo', 'Repetir el código'].map(tipo)).toEqual([
      'text',
      'password',
      'password',
    ]);
    fireEvent.change(screen.getByLabelText('Nombre de acceso'), { target: { value: 'ana' } });
    fireEvent.change(screen.getByLabelText('Código de recuperación'), { target: { value: 'kgnm deev bqsd pcaw rrmh t7x3' } });
    fireEvent.change(screen.getByLabelText('Código nuevo'), { target: { value: '2109 8765 4321' } });
    fireEvent.change(screen.getByLabelText('Repetir el código'), { target: { value: '210987654321x' } });
    fireEvent.click(screen.getByRole('button', { name: 'Recuperar el acceso' }));
    await screen.findByText('NUEV-OCOD-IGOD-ERECU-PERA-CION');
    expect(puente.recuperarAcceso).toHaveBeenCalledWith('KGNM-DEEV-BQSD-PCAW-RRMH-T7X3', 'ana', '210987654321');
    fireEvent.click(screen.getByRole('button', { name: 'Lo anoté, continuar' }));
    expect(screen.getByText('Entre para abrir el sistema.')).toBeTruthy();
    expect(screen.queryByText('NUEV-OCOD-IGOD-ERECU-PERA-CION')).toBeNull();
    expect((screen.getByLabelText('Código de acceso') as HTMLInputElement).value).toBe('');
  });
});

describe('recovery refusals', () => {
  it.each([
    ['el código de recuperación no abre este equipo', 'Código de recuperación'],
    ['el código no corresponde a un usuario activo', 'Nombre de acceso'],
    ['ese código es el mismo dígito repetido; poné otro', 'Código nuevo'],
  ])('"%s" puts the focus on %s', async (texto, etiqueta) => {
    puente.recuperarAcceso.mockRejectedValue(new Error(texto));
    render(conIdioma(<Acceso estado={CONFIGURADO} onEntro={() => {}} />));
    fireEvent.click(screen.getByRole('button', { name: 'Olvidé el código' }));
    fireEvent.submit(screen.getByLabelText('Código nuevo').closest('form')!);
    await screen.findByText(texto);
    await waitFor(() => expect(document.activeElement).toBe(screen.getByLabelText(etiqueta)));
  });
});

describe('access state', () => {
  it('a failed read says so and offers a retry instead of a first setup', async () => {
    puente.leerEstadoAcceso.mockRejectedValueOnce(new Error('registro ocupado')).mockResolvedValueOnce(CONFIGURADO);
    render(conIdioma(<Puerta />));
    await screen.findByText('No se pudo leer el estado de acceso.');
    expect(screen.getByText('registro ocupado')).toBeTruthy();
    expect(screen.queryByText('Este equipo todavía no tiene dueño.')).toBeNull();
    expect(screen.queryByText('Esto es solo la interfaz')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Volver a intentar' }));
    await waitFor(() => expect(screen.getByText('Entre para abrir el sistema.')).toBeTruthy());
    expect(puente.leerEstadoAcceso).toHaveBeenCalledTimes(2);
  });
});

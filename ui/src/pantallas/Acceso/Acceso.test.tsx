import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';

const puente = vi.hoisted(() => ({
  abrirSesion: vi.fn(),
  configurarEquipo: vi.fn(),
  recuperarAcceso: vi.fn(),
  leerEstadoAcceso: vi.fn(),
  leerEquipo: vi.fn(),
}));
vi.mock('../../puente', () => ({ ...puente, LARGO_CODIGO: 12 }));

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

  it('a twelve-character phrase goes only with the button', async () => {
    puente.abrirSesion.mockResolvedValue({});
    render(conIdioma(<Acceso estado={CONFIGURADO} onEntro={() => {}} />));
    const campo = screen.getByLabelText('Código de acceso');
    fireEvent.change(campo, { target: { value: 'frase secret' } });
    expect(puente.abrirSesion).not.toHaveBeenCalled();
    expect(campo.className).not.toMatch(/qz-codigo/);
    fireEvent.click(screen.getByRole('button', { name: 'Entrar' }));
    expect(puente.abrirSesion).toHaveBeenCalledWith('frase secret');
  });
});

describe('first setup', () => {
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
    fireEvent.change(screen.getByLabelText('Código de recuperación'), { target: { value: 'VIEJ-OCOD' } });
    fireEvent.change(screen.getByLabelText('Código nuevo'), { target: { value: 'una frase larga' } });
    fireEvent.change(screen.getByLabelText('Repetir el código'), { target: { value: 'una frase larga' } });
    fireEvent.click(screen.getByRole('button', { name: 'Recuperar el acceso' }));
    await screen.findByText('NUEV-OCOD-IGOD-ERECU-PERA-CION');
    expect(puente.recuperarAcceso).toHaveBeenCalledWith('VIEJ-OCOD', 'ana', 'una frase larga');
    fireEvent.click(screen.getByRole('button', { name: 'Lo anoté, continuar' }));
    expect(screen.getByText('Entre para abrir el sistema.')).toBeTruthy();
    expect(screen.queryByText('NUEV-OCOD-IGOD-ERECU-PERA-CION')).toBeNull();
    expect((screen.getByLabelText('Código de acceso') as HTMLInputElement).value).toBe('');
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

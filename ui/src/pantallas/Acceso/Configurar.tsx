// First setup: the business, the first manager and the access code that encrypts everything.
import { useRef, useState, type FormEvent, type RefObject } from 'react';
import { configurarEquipo } from '../../puente';
import { Button, Field, Input } from '../../componentes/velkora-ui-kit';
import { useComando } from '../../componentes/useComando';
import { useIdioma, type Clave } from '../../i18n';
import { AvisoSinVentana, CampoUsuario, NotaDeError, Pagina, ParDeCodigos, codigoCompleto, useCodigoNuevo } from './comun';

type Campo = 'negocio' | 'nombre' | 'usuario' | 'contrasena' | 'repetida';

const ETIQUETAS: Record<Campo, Clave> = {
  negocio: 'acc.negocio',
  nombre: 'acc.suNombre',
  usuario: 'acc.usuario',
  contrasena: 'acc.codigoAcceso',
  repetida: 'acc.repetir',
};

// The backend's refusals of a setup, by the field each is about.
const CAMPOS_DEL_ERROR = [
  ['el nombre del negocio', 'negocio'],
  ['el nombre de la persona', 'nombre'],
  ['el nombre de acceso', 'usuario'],
  ['ya hay un usuario', 'usuario'],
  ['el código son', 'contrasena'],
  ['ese código es', 'contrasena'],
] as const;

export function Configurar({ real, onCodigo }: { real: boolean; onCodigo: (codigoRecuperacion: string) => void }) {
  const { t } = useIdioma();
  const [negocio, setNegocio] = useState('');
  const [nombre, setNombre] = useState('');
  const [usuario, setUsuario] = useState('');
  const configuracion = useComando(configurarEquipo);
  const campos: Record<Campo, RefObject<HTMLInputElement | null>> = {
    negocio: useRef<HTMLInputElement>(null),
    nombre: useRef<HTMLInputElement>(null),
    usuario: useRef<HTMLInputElement>(null),
    contrasena: useRef<HTMLInputElement>(null),
    repetida: useRef<HTMLInputElement>(null),
  };
  const codigo = useCodigoNuevo<Campo>(configuracion, campos, CAMPOS_DEL_ERROR, 'negocio');
  // What the form itself finds missing before anything is sent. The web view's own bubbles for
  // required fields are not drawn by every engine, so the page says it in words, by the button.
  const [falta, setFalta] = useState<string | null>(null);

  /** The note of what is missing and the field to fill first, or null when the form can be sent. */
  function faltante(): [string, Campo] | null {
    const valores: Record<Campo, string> = {
      negocio: negocio.trim(),
      nombre: nombre.trim(),
      usuario: usuario.trim(),
      contrasena: codigo.contrasena,
      repetida: codigo.repetida,
    };
    const vacios = (Object.keys(valores) as Campo[]).filter((c) => valores[c] === '');
    if (vacios.length > 0) return [t('acc.faltan', { campos: vacios.map((c) => t(ETIQUETAS[c])).join(', ') }), vacios[0]!];
    if (!codigoCompleto(codigo.contrasena)) return [t('acc.codigoIncompleto'), 'contrasena'];
    return null;
  }

  async function configurar(e: FormEvent) {
    e.preventDefault();
    const hueco = faltante();
    setFalta(hueco?.[0] ?? null);
    if (hueco) {
      configuracion.limpiarError();
      campos[hueco[1]].current?.focus();
      return;
    }
    if (!codigo.coinciden()) return;
    // The values go as typed: the backend checks them.
    const hecho = await configuracion.ejecutar(negocio, nombre, usuario, codigo.contrasena);
    if (hecho) onCodigo(hecho.codigo_recuperacion);
    else codigo.enfocar();
  }

  return (
    <Pagina
      eyebrow={t('acc.configurarEyebrow')}
      titulo={t('acc.configurarTitulo')}
      subtitulo={t('acc.configurarSubtitulo')}
      candado
    >
      <AvisoSinVentana real={real} />
      <form className="qz-acceso__form" onSubmit={configurar} noValidate>
        <Field label={t('acc.negocio')}>
          <Input ref={campos.negocio} value={negocio} onChange={(e) => setNegocio(e.target.value)} required autoFocus />
        </Field>
        <Field label={t('acc.suNombre')}>
          <Input
            ref={campos.nombre}
            value={nombre}
            onChange={(e) => setNombre(e.target.value)}
            required
            autoComplete="name"
          />
        </Field>
        <Field label={t('acc.usuario')} hint={t('acc.usuarioAyuda')}>
          <CampoUsuario campo={campos.usuario} valor={usuario} onCambio={setUsuario} />
        </Field>
        <ParDeCodigos etiqueta={t('acc.codigoAcceso')} codigo={codigo} campos={campos} />
        <p className="qz-acceso__ayuda">{t('acc.codigoNuevoAyuda')}</p>
        <p className="qz-acceso__advertencia">{t('acc.advertencia')}</p>
        <div className="qz-acceso__acciones qz-acceso__acciones--fijas">
          <NotaDeError texto={falta ?? codigo.nota} />
          <Button variant="primary" type="submit" disabled={configuracion.ocupado} icon="lock">
            {t('acc.crear')}
          </Button>
        </div>
      </form>
    </Pagina>
  );
}

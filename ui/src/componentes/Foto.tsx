// A product photo by identifier. Photos are kept in memory for as long as the window is open, the
// empty answer too, so a product without a readable photo is not asked for again.
import { useEffect, useState } from 'react';
import { leerImagen } from '../puente';
import { cx } from './velkora-ui-kit';

const cache = new Map<string, string>();
const enCurso = new Map<string, Promise<string>>();

function pedir(id: string): Promise<string> {
  let p = enCurso.get(id);
  if (!p) {
    p = leerImagen(id).then(
      (texto) => {
        cache.set(id, texto);
        return texto;
      },
      (e: unknown) => {
        enCurso.delete(id);
        throw e;
      },
    );
    enCurso.set(id, p);
  }
  return p;
}

export interface FotoProps {
  id?: string;
  nombre: string;
  className?: string;
}

export function Foto({ id, nombre, className }: FotoProps) {
  const [texto, setTexto] = useState(() => (id ? (cache.get(id) ?? '') : ''));
  useEffect(() => {
    if (!id) {
      setTexto('');
      return;
    }
    const guardado = cache.get(id);
    if (guardado !== undefined) {
      setTexto(guardado);
      return;
    }
    let vigente = true;
    pedir(id).then(
      (t) => {
        if (vigente) setTexto(t);
      },
      () => {},
    );
    return () => {
      vigente = false;
    };
  }, [id]);

  if (texto === '') {
    return (
      <span className={cx('qz-foto', 'qz-foto--inicial', className)} aria-hidden="true">
        {Array.from(nombre.trim())[0]?.toUpperCase() ?? ''}
      </span>
    );
  }
  return <img className={cx('qz-foto', className)} src={texto} alt="" loading="lazy" />;
}

import { useEffect, useState } from 'react';
import './foto.css';
import { leerImagen } from '../../puente';
import { cx } from '../velkora-ui-kit';

// Photos by identifier for as long as the window stays open; an empty answer is kept too, so a
// product whose photo cannot be read is not asked for again. A pending read is shared.
const leidas = new Map<string, string>();
const pendientes = new Map<string, Promise<string>>();

function leer(id: string): Promise<string> {
  let pedido = pendientes.get(id);
  if (!pedido) {
    pedido = leerImagen(id).then(
      (datos) => {
        leidas.set(id, datos);
        pendientes.delete(id);
        return datos;
      },
      (e: unknown) => {
        pendientes.delete(id);
        throw e;
      },
    );
    pendientes.set(id, pedido);
  }
  return pedido;
}

export interface FotoProps {
  id?: string;
  nombre: string;
  className?: string;
}

/** A product's photo, or the first letter of its name in its place. */
export function Foto({ id, nombre, className }: FotoProps) {
  const [datos, setDatos] = useState(() => (id ? (leidas.get(id) ?? '') : ''));

  useEffect(() => {
    if (!id) {
      setDatos('');
      return;
    }
    const guardada = leidas.get(id);
    if (guardada !== undefined) {
      setDatos(guardada);
      return;
    }
    setDatos('');
    let vigente = true;
    leer(id).then(
      (leida) => {
        if (vigente) setDatos(leida);
      },
      () => {},
    );
    return () => {
      vigente = false;
    };
  }, [id]);

  if (datos === '') {
    return (
      <span className={cx('qz-foto', 'qz-foto--inicial', className)} aria-hidden="true">
        {[...nombre.trim()][0]?.toLocaleUpperCase() ?? ''}
      </span>
    );
  }
  return <img className={cx('qz-foto', className)} src={datos} alt="" loading="lazy" />;
}

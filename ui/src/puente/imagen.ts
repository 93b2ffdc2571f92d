import { LADO_IMAGEN, TOPE_IMAGEN } from './base';
import type { ImagenAchicada } from './tipos';

function cargar(url: string): Promise<HTMLImageElement> {
  return new Promise((resolver, rechazar) => {
    const img = new Image();
    img.onload = () => resolver(img);
    img.onerror = () => rechazar(new Error('No se pudo leer esa imagen.'));
    img.src = url;
  });
}

/** Shrinks a chosen photo to at most LADO_IMAGEN pixels a side and encodes it as JPEG. */
export async function achicarImagen(archivo: Blob): Promise<ImagenAchicada> {
  const url = URL.createObjectURL(archivo);
  try {
    const img = await cargar(url);
    const escala = Math.min(1, LADO_IMAGEN / Math.max(img.naturalWidth, img.naturalHeight));
    const lienzo = document.createElement('canvas');
    lienzo.width = Math.max(1, Math.round(img.naturalWidth * escala));
    lienzo.height = Math.max(1, Math.round(img.naturalHeight * escala));
    const contexto = lienzo.getContext('2d');
    if (!contexto) throw new Error('No se pudo procesar esa imagen.');
    contexto.drawImage(img, 0, 0, lienzo.width, lienzo.height);
    const dataUrl = lienzo.toDataURL('image/jpeg', 0.82);
    const datos = dataUrl.slice(dataUrl.indexOf(',') + 1);
    if (datos.length > TOPE_IMAGEN) throw new Error('Esa imagen sigue siendo demasiado grande.');
    return { tipo: 'image/jpeg', datos };
  } finally {
    URL.revokeObjectURL(url);
  }
}

import { useCallback, useState } from 'react';
import { guardarDeduccion, listarDeducciones, type Deduccion } from '../../puente';
import { useComando, useLectura } from '../useComando';
import { avisandoFallo } from '../fallos';
import type { Anuncio } from '../navegacion';
import { useIdioma } from '../../i18n';
import { EDICION_NUEVA, aDeduccion, deDeduccion, type Edicion } from './tasas';

export function useDeducciones(onAnuncio: (a: Anuncio) => void) {
  const { t } = useIdioma();
  const [tasas, setTasas] = useState<Deduccion[]>([]);
  const [edicion, setEdicion] = useState<Edicion | null>(null);

  const aviso = useCallback(
    (titulo: string) => (texto: string) => onAnuncio({ titulo, texto: texto || t('comun.errorDesconocido'), tono: 'bad' }),
    [onAnuncio, t],
  );
  const lectura = useComando(avisandoFallo(listarDeducciones, aviso(t('ded.noSePudoLeer'))));
  const guardado = useComando(avisandoFallo(guardarDeduccion, aviso(t('ded.noSeGuardo'))));

  const recargar = useLectura(lectura.ejecutar, setTasas);

  const guardar = async () => {
    if (!edicion) return;
    const deduccion = aDeduccion(edicion);
    if (!deduccion) {
      onAnuncio({ titulo: t('ded.tasaInvalida'), texto: t('ded.tasaInvalidaTexto'), tono: 'warn' });
      return;
    }
    const hecha = await guardado.ejecutar(deduccion);
    if (!hecha) return;
    setEdicion(null);
    void recargar();
    onAnuncio({ titulo: t('ded.guardada'), texto: hecha.medio, tono: 'ok' });
  };

  return {
    tasas,
    edicion,
    abrirNueva: () => setEdicion({ ...EDICION_NUEVA }),
    abrir: (d: Deduccion) => setEdicion(deDeduccion(d)),
    cambiar: (cambios: Partial<Edicion>) => setEdicion((e) => (e ? { ...e, ...cambios } : e)),
    cerrar: () => setEdicion(null),
    guardar,
    guardando: guardado.ocupado,
  };
}

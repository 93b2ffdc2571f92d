import { useCallback, useEffect, useState } from 'react';
import { listarCierresIncompletos, repararCierre, type CierrePendiente } from '../../puente';
import { useComando } from '../useComando';
import { EVENTO_MOVIMIENTO, avisar } from '../lector';
import type { Anuncio } from '../navegacion';
import { useIdioma } from '../../i18n';

export function useCierresIncompletos(onAnuncio: (a: Anuncio) => void) {
  const { t } = useIdioma();
  const [cierres, setCierres] = useState<CierrePendiente[]>([]);
  const [reparando, setReparando] = useState<string | null>(null);
  const lectura = useComando(listarCierresIncompletos);
  const reparacion = useComando(repararCierre);

  const { intentar: leer } = lectura;
  const recargar = useCallback(async () => {
    const d = await leer();
    if (d?.ok) setCierres(d.valor);
    return d;
  }, [leer]);

  useEffect(() => {
    void recargar().then((d) => {
      if (d && !d.ok) onAnuncio({ titulo: t('recovery.noLeidos'), texto: d.error || t('comun.errorDesconocido'), tono: 'bad' });
    });
    // Read once per showing.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [recargar]);

  const reparar = async (operacionId: string) => {
    if (reparando) return;
    setReparando(operacionId);
    try {
      const d = await reparacion.intentar(operacionId);
      if (!d) return;
      if (d.ok) {
        await recargar();
        avisar(EVENTO_MOVIMIENTO);
        onAnuncio({ titulo: t('recovery.reparado'), texto: t('recovery.reparadoTexto'), tono: 'ok' });
      } else {
        onAnuncio({ titulo: t('recovery.noReparado'), texto: d.error || t('comun.errorDesconocido'), tono: 'bad' });
      }
    } finally {
      setReparando(null);
    }
  };

  return { cierres, reparando, reparar };
}

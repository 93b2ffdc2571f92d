import { useCallback, useEffect, useState } from 'react';
import { revisarConfiguracion, type AlertaConfig } from '../../puente';
import { useComando } from '../useComando';

export function useAlertasConfig() {
  const [alertas, setAlertas] = useState<AlertaConfig[]>([]);
  const revision = useComando(revisarConfiguracion);
  const { ejecutar } = revision;

  // A failed check keeps the previous list: what was not checked is not claimed.
  const revisar = useCallback(async () => {
    const lista = await ejecutar();
    if (lista) setAlertas(lista);
  }, [ejecutar]);

  useEffect(() => {
    void revisar();
  }, [revisar]);

  return { alertas, mirando: revision.ocupado, revisar };
}

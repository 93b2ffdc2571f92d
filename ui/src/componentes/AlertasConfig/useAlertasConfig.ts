import { useState } from 'react';
import { revisarConfiguracion, type AlertaConfig } from '../../puente';
import { useComando, useLectura } from '../useComando';

export function useAlertasConfig() {
  const [alertas, setAlertas] = useState<AlertaConfig[]>([]);
  const revision = useComando(revisarConfiguracion);
  // A failed check keeps the previous list: what was not checked is not claimed.
  const revisar = useLectura(revision.ejecutar, setAlertas);

  return { alertas, mirando: revision.ocupado, revisar };
}

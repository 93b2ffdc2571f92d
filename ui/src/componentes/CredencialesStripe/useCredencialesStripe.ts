import { useCallback, useState } from 'react';
import { STRIPE_CLAVE, STRIPE_LECTOR, estadoSecretos, guardarSecreto, olvidarSecreto, type SecretoVisible } from '../../puente';
import { useComando, useLectura } from '../useComando';
import { avisandoFallo } from '../fallos';
import type { Anuncio } from '../navegacion';
import { useIdioma } from '../../i18n';

export type NombreSecreto = typeof STRIPE_CLAVE | typeof STRIPE_LECTOR;

export function useCredencialesStripe(onAnuncio: (a: Anuncio) => void) {
  const { t } = useIdioma();
  const [estado, setEstado] = useState<SecretoVisible[]>([]);
  const [textos, setTextos] = useState<Record<NombreSecreto, string>>({ [STRIPE_CLAVE]: '', [STRIPE_LECTOR]: '' });

  const fallo = useCallback(
    (texto: string) => onAnuncio({ titulo: t('term.credencialNoGuardada'), texto: texto || t('comun.errorDesconocido'), tono: 'bad' }),
    [onAnuncio, t],
  );
  const lectura = useComando(estadoSecretos);
  const guardado = useComando(avisandoFallo(guardarSecreto, fallo));
  const olvido = useComando(avisandoFallo(olvidarSecreto, fallo));

  // A failed read is silent: the rest of the configuration must stay usable.
  const recargar = useLectura(lectura.ejecutar, setEstado);

  const cargado = (nombre: NombreSecreto) => estado.some((s) => s.nombre === nombre && s.configurado);

  const guardar = async (nombre: NombreSecreto) => {
    const valor = textos[nombre].trim();
    if (valor === '') return;
    if (!(await guardado.ejecutar(nombre, valor))) return;
    setTextos((x) => ({ ...x, [nombre]: '' }));
    void recargar();
    onAnuncio({ titulo: t('term.credencialGuardada'), texto: '', tono: 'ok' });
  };

  const olvidar = async (nombre: NombreSecreto) => {
    if (!(await olvido.ejecutar(nombre))) return;
    void recargar();
    onAnuncio({ titulo: t('term.credencialOlvidada'), texto: '', tono: 'warn' });
  };

  return {
    cargado,
    texto: (nombre: NombreSecreto) => textos[nombre],
    escribir: (nombre: NombreSecreto, valor: string) => setTextos((x) => ({ ...x, [nombre]: valor })),
    guardar,
    olvidar,
    guardando: guardado.ocupado || olvido.ocupado,
  };
}

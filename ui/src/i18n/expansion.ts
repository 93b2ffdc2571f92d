import { useIdioma } from './contexto';

/** The labels the kit's expandable cards need, in the current language (the kit's own are Spanish). */
export function useEtiquetasExpansion(): { expandLabel: string; closeLabel: string } {
  const { t } = useIdioma();
  return { expandLabel: t('comun.ampliar'), closeLabel: t('comun.cerrar') };
}

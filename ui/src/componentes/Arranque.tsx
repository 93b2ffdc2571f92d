import { useEffect, useRef, useState } from 'react';
import { useIdioma } from '../i18n';
import { SIMBOLO_ALTO, SIMBOLO_BAJO } from './Simbolo';

const INICIO_SALIDA_MS = 1500;
const FIN_MS = 2000;

export function pideMenosMovimiento(): boolean {
  return typeof window.matchMedia === 'function' && window.matchMedia('(prefers-reduced-motion: reduce)').matches;
}

/** The splash: the symbol traces itself, the name rises, then the layer fades and `onListo` runs once. */
export function Arranque({ onListo }: { onListo: () => void }) {
  const { t } = useIdioma();
  const [quieto] = useState(pideMenosMovimiento);
  const [saliendo, setSaliendo] = useState(false);
  const listo = useRef(onListo);
  listo.current = onListo;

  useEffect(() => {
    if (quieto) {
      listo.current();
      return;
    }
    const salida = window.setTimeout(() => setSaliendo(true), INICIO_SALIDA_MS);
    const fin = window.setTimeout(() => listo.current(), FIN_MS);
    return () => {
      window.clearTimeout(salida);
      window.clearTimeout(fin);
    };
  }, [quieto]);

  if (quieto) return null;
  return (
    <div className={`qz-arranque${saliendo ? ' qz-arranque--saliendo' : ''}`} aria-hidden="true" data-testid="arranque">
      <svg className="qz-arranque__simbolo" width={88} height={88} viewBox="0 0 100 100">
        {/* pathLength makes both halves trace over the same dash length */}
        <path className="qz-arranque__alto" d={SIMBOLO_ALTO} pathLength={1} />
        <path className="qz-arranque__bajo" d={SIMBOLO_BAJO} pathLength={1} />
      </svg>
      <div className="qz-arranque__nombre">VELKORA</div>
      <div className="qz-arranque__bajada">{t('marca.bajada')}</div>
    </div>
  );
}

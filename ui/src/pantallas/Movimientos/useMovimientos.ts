import { useCallback, useEffect, useMemo, useState } from 'react';
import type { Centavos } from '@velkora/dinero';
import { listarMovimientos, type MovimientoGuardado } from '../../puente';
import { useComando } from '../../componentes/useComando';
import { useAlMovimiento } from '../../componentes/useAlMovimiento';
import { totalDe } from '../../componentes/montos';
import { filtrar, mediosDe } from './filtros';

export interface Libro {
  movimientos: MovimientoGuardado[];
  visibles: MovimientoGuardado[];
  medios: string[];
  total: Centavos;
  medio: string;
  setMedio: (medio: string) => void;
  busqueda: string;
  setBusqueda: (texto: string) => void;
  limpiar: () => void;
  /** True until the first read ends, well or not. */
  cargando: boolean;
  /** The last failed read's text ('' when it had none), or null. */
  error: string | null;
}

export function useMovimientos(): Libro {
  const { ejecutar, valor, error } = useComando(listarMovimientos);
  const [cargando, setCargando] = useState(true);
  const [medio, setMedio] = useState('');
  const [busqueda, setBusqueda] = useState('');

  // The filters are screen state: a reload replaces the list and leaves them as they are.
  const leer = useCallback(async () => {
    await ejecutar();
    setCargando(false);
  }, [ejecutar]);
  useEffect(() => {
    void leer();
  }, [leer]);
  useAlMovimiento(() => void leer());

  const movimientos = useMemo(() => valor ?? [], [valor]);
  const visibles = useMemo(() => filtrar(movimientos, busqueda, medio), [movimientos, busqueda, medio]);
  const limpiar = useCallback(() => {
    setBusqueda('');
    setMedio('');
  }, []);

  return {
    movimientos,
    visibles,
    medios: useMemo(() => mediosDe(movimientos), [movimientos]),
    total: useMemo(() => totalDe(visibles), [visibles]),
    medio,
    setMedio,
    busqueda,
    setBusqueda,
    limpiar,
    cargando,
    error,
  };
}

import { useCallback, useEffect, useState } from 'react';
import { crearRespaldo, enPrueba, listarRespaldos, verificarRespaldo, type RespaldoVisible } from '../../puente';
import { useComando } from '../useComando';
import { EVENTO_PRUEBA, escuchar } from '../lector';
import type { Anuncio } from '../navegacion';
import { useIdioma } from '../../i18n';

export function useRespaldosCifrados(esGerente: boolean, onAnuncio: (a: Anuncio) => void) {
  const { t } = useIdioma();
  const [respaldos, setRespaldos] = useState<RespaldoVisible[]>([]);
  const [ocupado, setOcupado] = useState<string | null>(null);
  // A backup taken in practice mode would copy the practice files; unknown counts as practising.
  const [practicando, setPracticando] = useState(true);

  const lectura = useComando(listarRespaldos);
  const creacion = useComando(crearRespaldo);
  const verificacion = useComando(verificarRespaldo);
  const consulta = useComando(enPrueba);

  const { intentar: leer } = lectura;
  const recargar = useCallback(async () => {
    const d = await leer();
    if (d?.ok) setRespaldos(d.valor);
    return d;
  }, [leer]);

  const { ejecutar: preguntar } = consulta;
  useEffect(() => {
    if (!esGerente) return;
    void preguntar().then((en) => {
      if (en !== undefined) setPracticando(en);
    });
    return escuchar<boolean>(EVENTO_PRUEBA, (en) => setPracticando(en === true));
  }, [esGerente, preguntar]);

  useEffect(() => {
    if (!esGerente) return;
    void recargar().then((d) => {
      if (d && !d.ok) onAnuncio({ titulo: t('backup.noLeidos'), texto: d.error || t('comun.errorDesconocido'), tono: 'bad' });
    });
    // Read once per showing; the language may change meanwhile without a new read.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [esGerente, recargar]);

  const crear = async () => {
    if (ocupado || practicando) return;
    setOcupado('nuevo');
    try {
      const d = await creacion.intentar();
      if (!d) return;
      if (d.ok) {
        setRespaldos((lista) => [d.valor, ...lista.filter((r) => r.id !== d.valor.id)]);
        onAnuncio({ titulo: t('backup.creado'), texto: t('backup.creadoTexto', { n: d.valor.cantidad_archivos }), tono: 'ok' });
      } else {
        onAnuncio({ titulo: t('backup.noCreado'), texto: d.error || t('comun.errorDesconocido'), tono: 'bad' });
      }
    } finally {
      setOcupado(null);
    }
  };

  const verificar = async (id: string) => {
    if (ocupado) return;
    setOcupado(id);
    try {
      const d = await verificacion.intentar(id);
      if (!d) return;
      if (d.ok) {
        setRespaldos((lista) => lista.map((r) => (r.id === id ? d.valor : r)));
        onAnuncio({ titulo: t('backup.verificado'), texto: t('backup.verificadoTexto'), tono: 'ok' });
        return;
      }
      // Only the stored record says a backup is damaged: a busy lock or a lost read is not damage.
      const leida = await recargar();
      const danado = leida?.ok === true && leida.valor.some((r) => r.id === id && r.integridad === 'danada');
      onAnuncio({
        titulo: t(danado ? 'backup.danado' : 'backup.noVerificado'),
        texto: d.error || t('comun.errorDesconocido'),
        tono: 'bad',
      });
    } finally {
      setOcupado(null);
    }
  };

  return { respaldos, ocupado, practicando, crear, verificar };
}

// The door of the interface: first setup, sign-in and recovery, each a view of its own.
import { useState } from 'react';
import type { EstadoAcceso } from '../../puente';
import { Button } from '../../componentes/velkora-ui-kit';
import { useIdioma } from '../../i18n';
import { CodigoUnaVez, NotaDeError, Pagina } from './comun';
import { Configurar } from './Configurar';
import { Entrar } from './Entrar';
import { Recuperar } from './Recuperar';

export { useAcceso, SIN_ESTADO } from './useAcceso';
export { codigoCompleto, filtrarCodigo } from './comun';
export { segundosDeEspera } from './Entrar';

interface Props {
  estado: EstadoAcceso;
  onEntro: () => void;
  /** Set when the access state could not be read: the screen says so instead of offering a setup. */
  fallo?: string | null;
  onReintentar?: () => void;
}

type Vista = 'entrar' | 'recuperar';

export function Acceso({ estado, onEntro, fallo = null, onReintentar }: Props) {
  const { t } = useIdioma();
  const [vista, setVista] = useState<Vista>('entrar');
  // The codes handed out once; they come first, whatever the access state says meanwhile.
  const [codigoInicial, setCodigoInicial] = useState<string | null>(null);
  const [codigoNuevo, setCodigoNuevo] = useState<string | null>(null);

  if (codigoInicial !== null) {
    return (
      <CodigoUnaVez
        eyebrow={t('acc.configurarEyebrow')}
        titulo={t('acc.codigoTitulo')}
        texto={t('acc.codigoTexto')}
        codigo={codigoInicial}
        confirmar={t('acc.codigoConfirmo')}
        onConfirmar={() => {
          setCodigoInicial(null);
          onEntro();
        }}
      />
    );
  }

  if (codigoNuevo !== null) {
    return (
      <CodigoUnaVez
        eyebrow={t('acc.entrarEyebrow')}
        titulo={t('acc.recuperado')}
        texto={t('acc.recuperadoTexto')}
        codigo={codigoNuevo}
        confirmar={t('acc.codigoConfirmo')}
        onConfirmar={() => {
          setCodigoNuevo(null);
          setVista('entrar');
        }}
      />
    );
  }

  if (fallo !== null) {
    return (
      <Pagina eyebrow={t('acc.entrarEyebrow')} titulo={t('acc.sinEstadoTitulo')} subtitulo={t('acc.sinEstadoTexto')}>
        <NotaDeError texto={fallo || t('comun.errorDesconocido')} />
        <div className="qz-acceso__acciones">
          <Button variant="primary" onClick={onReintentar} icon="lock">
            {t('acc.reintentar')}
          </Button>
        </div>
      </Pagina>
    );
  }

  if (!estado.configurado) return <Configurar real={estado.real} onCodigo={setCodigoInicial} />;
  if (vista === 'recuperar') return <Recuperar onCodigo={setCodigoNuevo} onVolver={() => setVista('entrar')} />;
  return <Entrar real={estado.real} onEntro={onEntro} onOlvide={() => setVista('recuperar')} />;
}

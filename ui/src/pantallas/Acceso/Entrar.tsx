// Sign-in: one code field that keeps digits only and signs in at the twelfth; nothing else is sent,
// so a slip of the keyboard never counts toward the lock-out.
import { useEffect, useRef, useState } from 'react';
import { abrirSesion } from '../../puente';
import { Button, Field } from '../../componentes/velkora-ui-kit';
import { useComando } from '../../componentes/useComando';
import { useIdioma } from '../../i18n';
import { AvisoSinVentana, CampoCodigo, NotaDeError, Pagina, codigoCompleto, useFocoTrasRechazo } from './comun';

// The lock-out refusal of the backend; its number is the wait in whole seconds, rounded up.
const ESPERA = /^(demasiados códigos equivocados; hay que esperar )(\d+)( segundos)$/;

/** The seconds a lock-out refusal asks to wait, or null for any other text. */
export function segundosDeEspera(texto: string | null): number | null {
  const m = texto === null ? null : ESPERA.exec(texto);
  return m ? Number(m[2]) : null;
}

/** The lock-out text with the seconds still left in place of the ones it came with. */
function conSegundos(texto: string, segundos: number): string {
  return texto.replace(ESPERA, (_, antes: string, _n: string, despues: string) => `${antes}${segundos}${despues}`);
}

/**
 * Counts a lock-out down from the moment its refusal arrived: the seconds left, 0 once over (and
 * always 0 for any other error). `alTerminar` runs when the count reaches zero.
 */
function useCuentaAtras(error: string | null, alTerminar: () => void): number {
  // The count belongs to the error it was started for; until it starts, the refusal's own number holds.
  const [cuenta, setCuenta] = useState<{ de: string | null; restantes: number }>({ de: null, restantes: 0 });
  const fin = useRef(alTerminar);
  fin.current = alTerminar;
  useEffect(() => {
    const segundos = segundosDeEspera(error);
    if (segundos === null) return;
    const hasta = Date.now() + segundos * 1000;
    setCuenta({ de: error, restantes: segundos });
    const reloj = window.setInterval(() => {
      const quedan = Math.max(0, Math.ceil((hasta - Date.now()) / 1000));
      if (quedan > 0) {
        setCuenta({ de: error, restantes: quedan });
        return;
      }
      window.clearInterval(reloj);
      setCuenta({ de: null, restantes: 0 });
      fin.current();
    }, 250);
    return () => window.clearInterval(reloj);
  }, [error]);
  if (cuenta.de === error) return cuenta.restantes;
  return segundosDeEspera(error) ?? 0;
}

export function Entrar({ real, onEntro, onOlvide }: { real: boolean; onEntro: () => void; onOlvide: () => void }) {
  const { t } = useIdioma();
  const [codigo, setCodigo] = useState('');
  const [local, setLocal] = useState<string | null>(null);
  const sesion = useComando(async (texto: string) => {
    await abrirSesion(texto);
    return true as const;
  });
  const campo = useRef<HTMLInputElement>(null);
  // The busy flag lags one drawing behind; this one is set the moment a sign-in starts.
  const entrando = useRef(false);
  const enfocar = useFocoTrasRechazo(() => campo.current);
  const restantes = useCuentaAtras(sesion.error, () => {
    sesion.limpiarError();
    enfocar();
  });
  const bloqueado = restantes > 0;

  async function entrar(texto: string) {
    if (entrando.current || bloqueado) return;
    sesion.limpiarError();
    if (!codigoCompleto(texto)) {
      setLocal(t('acc.codigoIncompleto'));
      enfocar();
      return;
    }
    setLocal(null);
    entrando.current = true;
    try {
      if (await sesion.ejecutar(texto)) onEntro();
      else enfocar();
    } finally {
      entrando.current = false;
    }
  }

  let nota: string | null = local;
  if (nota === null && sesion.error !== null) {
    nota = bloqueado ? conSegundos(sesion.error, restantes) : sesion.error || t('comun.errorDesconocido');
  }

  return (
    <Pagina eyebrow={t('acc.entrarEyebrow')} titulo={t('acc.entrarTitulo')} subtitulo={t('acc.entrarSubtitulo')} candado>
      <AvisoSinVentana real={real} />
      <NotaDeError texto={nota} contador={bloqueado} />
      <form
        className="qz-acceso__form"
        onSubmit={(e) => {
          e.preventDefault();
          void entrar(codigo);
        }}
      >
        <Field label={t('acc.codigoAcceso')} hint={t('acc.codigoAccesoAyuda')}>
          <CampoCodigo
            campo={campo}
            valor={codigo}
            autoFocus
            required={false}
            disabled={bloqueado}
            onCambio={(valor) => {
              if (valor === codigo) return;
              setCodigo(valor);
              setLocal(null);
              sesion.limpiarError();
              // The field's state is not applied yet, so the new text is passed along.
              if (codigoCompleto(valor)) void entrar(valor);
            }}
          />
        </Field>
        <div className="qz-acceso__acciones">
          <Button variant="primary" type="submit" disabled={sesion.ocupado || bloqueado} icon="lock">
            {t('acc.entrar')}
          </Button>
          <Button variant="quiet" onClick={onOlvide}>
            {t('acc.olvide')}
          </Button>
        </div>
      </form>
    </Pagina>
  );
}

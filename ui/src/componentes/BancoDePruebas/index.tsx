import { Button, Status } from '../velkora-ui-kit';
import { CodigoQr } from '../CodigoQr';
import { useIdioma } from '../../i18n';
import type { TarjetaSimulada } from '../../puente';
import type { Anuncio } from '../navegacion';
import { leyendaDelLector } from './reglas';
import { useBancoDePruebas } from './useBancoDePruebas';
import './banco.css';

export interface BancoDePruebasProps {
  onCerrar: () => void;
  onAnuncio: (a: Anuncio) => void;
}

function Plastico({ tarjeta }: { tarjeta: TarjetaSimulada }) {
  return (
    <>
      <span className="qz-plastico__marca">{tarjeta.marca.toUpperCase()}</span>
      <span className="qz-plastico__chip" aria-hidden="true" />
      <span className="qz-plastico__numero qz-mono">{tarjeta.numero_visible}</span>
      <span className="qz-plastico__etiqueta">{tarjeta.etiqueta}</span>
    </>
  );
}

/** A scanner, a card reader with simulated cards and demo products, to walk a whole sale in practice mode. */
export function BancoDePruebas({ onCerrar, onAnuncio }: BancoDePruebasProps) {
  const { t, dinero } = useIdioma();
  const b = useBancoDePruebas(onCerrar, onAnuncio);
  const leyenda = leyendaDelLector(b.estado, b.resultado?.motivo ?? '');
  const a = b.arrastre;

  return (
    <aside className="qz-banco qz-stack" aria-label={t('sim.titulo')}>
      <header className="qz-banco__cabeza">
        <div className="qz-stack">
          <span className="qz-eyebrow">{t('sim.titulo')}</span>
          <div>
            <Status tone="warn">{t('term.simulado')}</Status>
          </div>
        </div>
        <Button variant="quiet" icon="x" disabled={b.cerrando} onClick={() => void b.cerrar()}>
          {t(b.cerrando ? 'sim.cerrando' : 'comun.cerrar')}
        </Button>
      </header>
      <p className="qz-nota qz-nota--warn">{t('sim.aviso')}</p>

      <section className="qz-posnet" aria-label={t('sim.posnet')}>
        <h3 className="qz-banco__titulo">{t('sim.posnet')}</h3>
        {!b.terminal ? (
          <p className="qz-nota qz-nota--warn">{t('sim.aviso')}</p>
        ) : (
          <>
            <div
              ref={b.lectorRef}
              className={`qz-lector qz-lector--${b.estado}${a?.sobreLector ? ' is-target' : ''}`}
              data-estado={b.estado}
              data-prueba="lector"
            >
              <span className="qz-lector__marca">{b.terminal.configurado}</span>
              <strong className="qz-lector__leyenda" aria-live="polite">
                {typeof leyenda === 'string' ? t(leyenda) : leyenda.texto}
              </strong>
              {b.pedido && b.estado !== 'libre' ? <span className="qz-lector__monto qz-mono">{b.pedido.monto}</span> : null}
              <span className="qz-lector__ranura" aria-hidden="true" />
              {b.apoyada ? <span className="qz-lector__tarjeta">{b.apoyada.etiqueta}</span> : null}
            </div>
            <p className="qz-nota">{t('sim.arrastre')}</p>
            <div className="qz-mazo">
              {b.terminal.tarjetas.map((x) => (
                <button
                  key={x.clave}
                  type="button"
                  className={[
                    'qz-plastico',
                    x.rechazo !== '' ? 'qz-plastico--rechazo' : '',
                    a?.tarjeta.clave === x.clave ? 'qz-plastico--en-mano' : '',
                  ].join(' ')}
                  aria-label={x.etiqueta}
                  onPointerDown={(e) => b.empezarArrastre(x, e)}
                  onClick={() => b.clic(x)}
                >
                  <Plastico tarjeta={x} />
                </button>
              ))}
            </div>
            {b.apoyada ? (
              <div>
                <Button variant="quiet" icon="x" onClick={b.retirar}>
                  {t('term.retirar')}
                </Button>
              </div>
            ) : null}
          </>
        )}
      </section>

      {b.qr ? (
        <section className="qz-cliente-qr" aria-label={t('qr.cliente')}>
          <h3 className="qz-banco__titulo">{t('qr.cliente')}</h3>
          <span className="qz-mono">{dinero(BigInt(b.qr.monto_centavos))}</span>
          <CodigoQr ancho={b.qr.ancho} modulos={b.qr.modulos} lado={140} />
          <div className="qz-row">
            <Button variant="primary" icon="check" onClick={() => b.responder('paga')}>
              {t('qr.paga')}
            </Button>
            <Button variant="danger" icon="x" onClick={() => b.responder('rechaza')}>
              {t('qr.rechaza')}
            </Button>
            <Button variant="quiet" onClick={() => b.responder('nada')}>
              {t('qr.seVa')}
            </Button>
          </div>
          <p className="qz-nota">{t('qr.notaSimulado')}</p>
        </section>
      ) : null}

      <section className="qz-stack" aria-label={t('sim.escaner')}>
        <h3 className="qz-banco__titulo">{t('sim.escaner')}</h3>
        <p className="qz-nota">{t('sim.escanerAyuda')}</p>
        {b.codigos.length === 0 ? (
          <p className="qz-muted">{t('sim.sinProductos')}</p>
        ) : (
          <div className="qz-stack">
            {b.codigos.map(([codigo, nombre]) => (
              <Button key={codigo} className="qz-banco__item" onClick={() => b.escanear(codigo)}>
                <span>{nombre}</span> <span className="qz-mono qz-faint">{codigo}</span>
              </Button>
            ))}
          </div>
        )}
      </section>

      <section className="qz-stack" aria-label={t('sim.datos')}>
        <h3 className="qz-banco__titulo">{t('sim.datos')}</h3>
        <p className="qz-nota">{t('sim.datosAyuda')}</p>
        {!b.enPractica ? <p className="qz-nota qz-nota--warn">{t('sim.demoSoloEnPrueba')}</p> : null}
        <div className="qz-row">
          <Button variant="primary" icon="plus" disabled={b.trabajando || !b.enPractica} onClick={() => void b.cargar()}>
            {t('sim.cargar')}
          </Button>
          <Button variant="danger" icon="x" disabled={b.trabajando || !b.enPractica} onClick={() => void b.quitar()}>
            {t('sim.quitar')}
          </Button>
        </div>
      </section>

      <section className="qz-stack" aria-label={t('sim.comoProbar')}>
        <h3 className="qz-banco__titulo">{t('sim.comoProbar')}</h3>
        <ol className="qz-banco__pasos">
          <li>{t('sim.paso1')}</li>
          <li>{t('sim.paso2')}</li>
          <li>{t('sim.paso3')}</li>
          <li>{t('sim.paso4')}</li>
        </ol>
      </section>

      {a ? (
        <div
          className={`qz-plastico qz-plastico--arrastrando${a.sobreLector ? ' is-target' : ''}`}
          style={{ position: 'fixed', left: a.x, top: a.y, pointerEvents: 'none' }}
          aria-hidden="true"
        >
          <Plastico tarjeta={a.tarjeta} />
        </div>
      ) : null}
    </aside>
  );
}

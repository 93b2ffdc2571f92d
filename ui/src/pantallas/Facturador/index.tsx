// The till: a sale built from scanned or searched products, charged in cash, by card or by QR, and
// shown as a receipt. It fills the whole window, and the focus keeps coming back to the search field
// because a barcode scanner types there and confirms by itself.
import { memo, useRef, useState, type FormEvent } from 'react';
import { useIdioma } from '../../i18n';
import {
  Button,
  EmptyState,
  Field,
  Input,
  PaymentMethod,
  Select,
  Status,
  conDigitos,
  cx,
} from '../../componentes/velkora-ui-kit';
import { Cupones } from '../../componentes/Cupones';
import { CodigoQr } from '../../componentes/CodigoQr';
import { Foto } from '../../componentes/Foto';
import { Teclado } from '../../componentes/Teclado';
import type { PropsDePantalla } from '../propiedades';
import { Ticket } from './Ticket';
import { useFacturador, type EstadoFacturador, type PropsFacturador } from './useFacturador';
import {
  MEDIOS,
  categoriasVisibles,
  decimalEditable,
  marcaDeStock,
  soloDigitos,
  sugerencias,
  type Linea,
} from './logica';

export function Facturador(props: PropsFacturador) {
  const campo = useRef<HTMLInputElement | null>(null);
  const f = useFacturador(props, campo);
  if (f.cierre) {
    return <Ticket cierre={f.cierre} onNueva={f.cerrarRecibo} onSalir={props.onSalir} />;
  }
  return <Caja f={f} campo={campo} onSalir={props.onSalir} />;
}

/** The till as the frame mounts it. */
export function PantallaFacturador({ onSalir, onAnuncio, onQuitarAnuncio, onCobrando }: PropsDePantalla) {
  return <Facturador onSalir={onSalir} onAnuncio={onAnuncio} onQuitarAnuncio={onQuitarAnuncio} onCobrando={onCobrando} />;
}

function Caja({
  f,
  campo,
  onSalir,
}: {
  f: EstadoFacturador;
  campo: React.RefObject<HTMLInputElement | null>;
  onSalir: () => void;
}) {
  const { t, dinero } = useIdioma();
  const lista = sugerencias(f.catalogo, f.busqueda);
  const enviar = (e: FormEvent) => {
    e.preventDefault();
    f.enviarBusqueda();
  };

  return (
    <div className="qz-facturador">
      <header className="qz-facturador__cabecera">
        <div className="qz-facturador__rotulo">
          <p className="qz-eyebrow">{t('fac.eyebrow')}</p>
          <h1 className="qz-facturador__titulo">{t('fac.titulo')}</h1>
        </div>
        <Button variant="quiet" icon="x" onClick={onSalir} disabled={f.ocupado}>
          {t('fac.salir')}
          <kbd className="qz-tecla">Esc</kbd>
        </Button>
      </header>

      <div className="qz-facturador__cuerpo">
        <section className="qz-facturador__carrito">
          <form className="qz-facturador__busqueda" role="search" onSubmit={enviar}>
            <Input
              ref={campo}
              className="qz-facturador__campo"
              value={f.busqueda}
              placeholder={t('fac.escanear')}
              aria-label={t('fac.escanear')}
              autoComplete="off"
              spellCheck={false}
              onChange={(e) => f.escribirBusqueda(e.target.value)}
            />
            <Button type="submit" icon="search">
              {t('comun.buscar')}
            </Button>
          </form>

          {lista.length > 0 ? (
            <ul className="qz-facturador__sugerencias" aria-label={t('fac.escanear')}>
              {lista.map((p) => (
                <li key={p.id}>
                  <button type="button" className="qz-sugerencia" onClick={() => f.agregarElegido(p)}>
                    <span>{p.nombre}</span>
                    <span className="qz-mono">{dinero(BigInt(p.precio_centavos))}</span>
                  </button>
                </li>
              ))}
            </ul>
          ) : null}

          {f.sinResultado !== null ? (
            <div className="qz-nota qz-nota--warn" role="status">
              <strong>{t('fac.noEncontrado', { c: f.sinResultado })}</strong>
              <p>{t('fac.noEncontradoTexto')}</p>
            </div>
          ) : null}

          {f.carrito.length === 0 ? <Vacio f={f} /> : <Carrito f={f} />}
        </section>

        <Cuenta f={f} />
      </div>

      {f.categoriaAbierta ? <PanelCategoria f={f} /> : null}
    </div>
  );
}

function Vacio({ f }: { f: EstadoFacturador }) {
  const { t } = useIdioma();
  const visibles = categoriasVisibles(f.categorias, f.catalogo);
  return (
    <>
      <EmptyState title={t('fac.vacio')} text={t('fac.vacioTexto')} />
      {visibles.length > 0 ? (
        <div className="qz-categorias">
          {visibles.map(({ categoria, productos }) => (
            <button
              key={categoria.id}
              type="button"
              className="qz-categoria"
              onClick={() => f.setCategoriaAbierta(categoria.id)}
            >
              <span className="qz-categoria__fotos">
                {productos.slice(0, 4).map((p) => (
                  <Foto key={p.id} id={p.imagen_id} nombre={p.nombre} />
                ))}
              </span>
              <strong className="qz-categoria__nombre">{categoria.nombre}</strong>
              <span className="qz-muted">{t('fac.enCategoria', { n: productos.length })}</span>
            </button>
          ))}
        </div>
      ) : null}
    </>
  );
}

function PanelCategoria({ f }: { f: EstadoFacturador }) {
  const { t, dinero } = useIdioma();
  const visible = categoriasVisibles(f.categorias, f.catalogo).find((c) => c.categoria.id === f.categoriaAbierta);
  if (!visible) return null;
  const cerrar = () => f.setCategoriaAbierta(null);
  return (
    <div className="qz-modal-backdrop" onMouseDown={(e) => e.target === e.currentTarget && cerrar()}>
      <div
        className="qz-modal qz-facturador__panel"
        role="dialog"
        aria-modal="true"
        aria-label={visible.categoria.nombre}
      >
        <div className="qz-facturador__panel-cabeza">
          <h2 className="qz-card__title">{visible.categoria.nombre}</h2>
          <Button variant="quiet" icon="x" onClick={cerrar} autoFocus>
            {t('comun.cerrar')}
          </Button>
        </div>
        <div className="qz-productos">
          {visible.productos.map((p) => (
            <button
              key={p.id}
              type="button"
              className="qz-producto"
              disabled={p.stock <= 0}
              onClick={() => f.agregarElegido(p)}
            >
              <Foto id={p.imagen_id} nombre={p.nombre} />
              <span className="qz-producto__nombre">{p.nombre}</span>
              <span className="qz-mono">{dinero(BigInt(p.precio_centavos))}</span>
              {p.stock <= 0 ? <Status tone="bad">{t('fac.sinStock')}</Status> : null}
            </button>
          ))}
        </div>
      </div>
    </div>
  );
}

function Carrito({ f }: { f: EstadoFacturador }) {
  return (
    <ol className="qz-facturador__lineas">
      {f.carrito.map((linea, i) => (
        <Renglon
          key={linea.producto.id}
          linea={linea}
          bruto={f.calculo?.renglones[i]?.bruto ?? 0n}
          cambiarUnidades={f.cambiarUnidades}
          sumar={f.sumar}
          quitar={f.quitar}
          pedirFoco={f.pedirFoco}
        />
      ))}
    </ol>
  );
}

interface PropsRenglon {
  linea: Linea;
  bruto: bigint;
  cambiarUnidades: (id: string, unidades: number) => void;
  sumar: (id: string, delta: number) => void;
  quitar: (id: string) => void;
  pedirFoco: () => void;
}

// A keystroke in one line redraws that line and the totals, not the other lines of a long cart.
const Renglon = memo(function Renglon({ linea, bruto, ...f }: PropsRenglon) {
  const { t, dinero } = useIdioma();
  const { producto: p, unidades } = linea;
  // While the field is being edited it shows what is typed; an empty field takes the line out only
  // when the editing ends, so clearing it to type another number never removes the line.
  const [borrador, setBorrador] = useState<string | null>(null);
  const marca = marcaDeStock(p.stock, unidades);
  const terminar = () => {
    if (borrador === null) return;
    const n = borrador === '' ? 0 : Number(borrador);
    setBorrador(null);
    if (n !== unidades) f.cambiarUnidades(p.id, n);
    if (n <= 0) f.pedirFoco();
  };
  return (
    <li className="qz-renglon">
      <div className="qz-renglon__producto">
        <strong className="qz-renglon__nombre">{p.nombre}</strong>
        <span className="qz-mono qz-muted">{p.codigo}</span>
        <Status tone={marca.tono}>{t(marca.clave, marca.valores)}</Status>
      </div>
      <div className="qz-renglon__control">
        <button
          type="button"
          className="qz-renglon__paso"
          aria-label={t('fac.menosUno', { n: p.nombre })}
          onClick={() => f.sumar(p.id, -1)}
        >
          −
        </button>
        <input
          className="qz-input qz-renglon__unidades"
          inputMode="numeric"
          aria-label={t('fac.unidadesDe', { n: p.nombre })}
          value={borrador ?? String(unidades)}
          onFocus={(e) => e.currentTarget.select()}
          onChange={(e) => {
            const digitos = soloDigitos(e.target.value);
            setBorrador(digitos);
            const n = digitos === '' ? 0 : Number(digitos);
            if (n > 0 && Number.isSafeInteger(n)) f.cambiarUnidades(p.id, n);
          }}
          onBlur={terminar}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              terminar();
              f.pedirFoco();
            }
          }}
        />
        <button
          type="button"
          className="qz-renglon__paso"
          aria-label={t('fac.masUno', { n: p.nombre })}
          onClick={() => f.sumar(p.id, 1)}
        >
          +
        </button>
      </div>
      <div className="qz-renglon__importe">
        <span className="qz-mono qz-renglon__bruto">{dinero(bruto)}</span>
        <span className="qz-mono qz-muted qz-renglon__unitario">
          {unidades} × {dinero(BigInt(p.precio_centavos))}
        </span>
      </div>
      <Button variant="quiet" icon="x" onClick={() => f.quitar(p.id)} aria-label={`${t('fac.quitar')}: ${p.nombre}`}>
        {t('fac.quitar')}
      </Button>
    </li>
  );
});

function Cuenta({ f }: { f: EstadoFacturador }) {
  const { t, dinero } = useIdioma();
  const total = f.calculo?.total;
  const aCobrarTexto = dinero(f.aCobrar);
  const tactil = document.documentElement.dataset.tactil === 'si';
  const ganancia = total?.ganancia ?? 0n;
  return (
    <aside className="qz-facturador__cuenta" aria-label={t('fac.total')}>
      <div className="qz-facturador__total">
        {f.descuento ? (
          <div className="qz-facturador__fila">
            <span>{t('des.subtotal')}</span>
            <span className="qz-mono">{dinero(f.bruto)}</span>
          </div>
        ) : null}
        <span className="qz-facturador__etiqueta">{t('fac.total')}</span>
        <strong className="qz-amount qz-amount--hero" style={conDigitos(aCobrarTexto)} data-testid="a-cobrar">
          {aCobrarTexto}
        </strong>
        {f.modo === 'agregado' && total ? (
          <>
            <div className="qz-facturador__fila">
              <span>{t('fac.subtotalSinImpuesto')}</span>
              <span className="qz-mono">{dinero(total.gravado)}</span>
            </div>
            <div className="qz-facturador__fila">
              <span>{t('fac.impuestoAgregado')}</span>
              <span className="qz-mono">{dinero(total.impuesto)}</span>
            </div>
          </>
        ) : null}
      </div>

      <div className="qz-facturador__medios">
        <span className="qz-facturador__etiqueta" id="qz-fac-medio">
          {t('fac.medio')}
        </span>
        <div className="qz-pay-methods" role="group" aria-labelledby="qz-fac-medio">
          {MEDIOS.map((m) => (
            <PaymentMethod
              key={m.medio}
              icon={m.icono}
              label={t(`medio.${m.medio}`)}
              tecla={m.tecla}
              active={f.medio === m.medio}
              onClick={() => f.elegirMedio(m.medio)}
            />
          ))}
        </div>
        <PanelDelMedio f={f} tactil={tactil} />
      </div>

      <Cupones
        total={f.bruto}
        aplicado={f.descuento}
        onAplicar={f.aplicarDescuento}
        onQuitar={() => f.aplicarDescuento(null)}
        onError={(texto) => f.anunciar('warn', t('des.titulo'), texto)}
        puedeEliminar={f.equipo?.rol === 'central'}
      />

      <details className="qz-facturador__metricas">
        <summary>{t('fac.metricas')}</summary>
        <p className="qz-muted">{t('fac.metricasAyuda')}</p>
        {f.modo === 'incluido' ? (
          <>
            <Fila clave={t('fac.gravado')} valor={dinero(total?.gravado ?? 0n)} />
            <Fila clave={t('fac.impuestos')} valor={dinero(total?.impuesto ?? 0n)} />
          </>
        ) : null}
        <Fila clave={t('fac.costos')} valor={dinero(total?.costoMercaderia ?? 0n)} />
        <Fila clave={t('fac.otros')} valor={dinero(total?.otrosCostos ?? 0n)} />
        <Fila
          clave={t('fac.gananciaOperacion')}
          valor={dinero(ganancia)}
          className={ganancia < 0n ? 'qz-negativo' : 'qz-positivo'}
        />
      </details>
      <div className="qz-facturador__cobro">
        <div className="qz-facturador__acciones">
          <Button
            variant="primary"
            icon="check"
            className="qz-facturador__cobrar"
            disabled={f.carrito.length === 0 || f.ocupado}
            onClick={f.cobrar}
          >
            {t(f.ocupado ? 'fac.verificando' : 'fac.cobrar')}
          </Button>
          {f.carrito.length > 0 ? (
            <Button variant="quiet" onClick={f.vaciar} disabled={f.ocupado}>
              {t('fac.vaciar')}
            </Button>
          ) : null}
        </div>
        <span className="qz-muted qz-facturador__renglones">{t('fac.renglones', { n: f.carrito.length })}</span>
      </div>

    </aside>
  );
}

function Fila({ clave, valor, className }: { clave: string; valor: string; className?: string }) {
  return (
    <div className="qz-facturador__fila">
      <span>{clave}</span>
      <span className={cx('qz-mono', className)}>{valor}</span>
    </div>
  );
}

function PanelDelMedio({ f, tactil }: { f: EstadoFacturador; tactil: boolean }) {
  const { t, dinero } = useIdioma();
  if (f.medio === 'Efectivo') {
    return (
      <form
        className="qz-facturador__efectivo"
        onSubmit={(e) => {
          e.preventDefault();
          f.cobrar();
        }}
      >
        <Field label={t('fac.importeRecibido')}>
          <Input
            inputMode="decimal"
            className="qz-facturador__recibido"
            value={f.efectivo}
            placeholder={decimalEditable(f.aCobrar)}
            onChange={(e) => f.cambiarEfectivo(e.target.value)}
          />
        </Field>
        <Button onClick={f.llenarExacto}>{t('fac.importeExacto')}</Button>
        {f.cambio !== null ? (
          <div className="qz-facturador__fila qz-facturador__cambio">
            <span>{t('fac.cambio')}</span>
            <strong className="qz-mono">{dinero(f.cambio)}</strong>
          </div>
        ) : null}
        {tactil ? <Teclado valor={f.efectivo} onCambiar={f.cambiarEfectivo} /> : null}
      </form>
    );
  }
  if (!f.conTerminal) {
    return (
      <div className="qz-nota qz-nota--warn">
        <Status tone="warn">{t('fac.faltaTerminal')}</Status>
        <p>{t('fac.faltaTerminalTexto')}</p>
      </div>
    );
  }
  if (f.medio === 'QR') {
    return (
      <div className="qz-lector">
        <strong>{t('qr.titulo')}</strong>
        {f.qr ? (
          <>
            <CodigoQr ancho={f.qr.ancho} modulos={f.qr.modulos} lado={220} />
            <p className="qz-muted">{t('qr.mostrar')}</p>
            <Status tone="warn">{t('qr.esperando')}</Status>
          </>
        ) : (
          <p className="qz-muted">{t('qr.notaDinamico')}</p>
        )}
      </div>
    );
  }
  const simulado = f.terminal?.simulado === true;
  return (
    <div className="qz-tarjeta">
      <div className="qz-facturador__fila">
        <strong>{t('term.titulo')}</strong>
        {simulado ? <Status tone="warn">{t('term.simulado')}</Status> : null}
      </div>
      <p>
        {f.tarjeta ? t('term.tarjetaLista', { n: f.tarjeta.etiqueta }) : t('term.acerque', { m: dinero(f.aCobrar) })}
      </p>
      {simulado ? (
        <div className="qz-facturador__tarjetas">
          {f.terminal!.tarjetas.map((c) => (
            <button
              key={c.clave}
              type="button"
              className={cx('qz-plastico-boton', f.tarjeta?.clave === c.clave && 'is-active')}
              aria-pressed={f.tarjeta?.clave === c.clave}
              onClick={() => void f.ponerTarjeta(c)}
            >
              <span className="qz-plastico-boton__marca">{c.marca.toUpperCase()}</span>
              <span className="qz-mono">{c.numero_visible}</span>
              <span>{c.etiqueta}</span>
              {c.rechazo ? <span className="qz-muted">{t('term.rechazada')}</span> : null}
            </button>
          ))}
        </div>
      ) : null}
      {f.tarjeta ? (
        <Button variant="quiet" onClick={f.sacarTarjeta}>
          {t('term.retirar')}
        </Button>
      ) : null}
      {f.medio === 'Crédito' && f.planes.length > 0 ? (
        <Field label={t('ded.cuotas')}>
          <Select value={String(f.cuotas)} onChange={(e) => f.elegirCuotas(Number(e.target.value))}>
            <option value="0">{t('fac.unPago')}</option>
            {f.planes.map((n) => (
              <option key={n} value={String(n)}>
                {t('ded.enCuotas', { n })}
              </option>
            ))}
          </Select>
        </Field>
      ) : null}
      {simulado ? <p className="qz-nota qz-nota--warn">{t('term.simuladoAviso')}</p> : null}
      <p className="qz-muted qz-facturador__nota">{t('term.notaLector')}</p>
    </div>
  );
}


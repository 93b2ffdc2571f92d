import { useEffect, useMemo, useRef, useState, type ChangeEvent, type FormEvent } from 'react';
import {
  Button,
  Card,
  DataTable,
  EmptyState,
  Field,
  Input,
  Metric,
  Page,
  PageHeader,
  Segmented,
  Select,
  Status,
  Surface,
} from '../../componentes/velkora-ui-kit';
import { CodigoDeBarras } from '../../componentes/CodigoDeBarras';
import { Foto } from '../../componentes/Foto';
import { Pregunta } from '../../componentes/Pregunta';
import { useIdioma } from '../../i18n';
import type { Categoria, ProductoGuardado } from '../../puente';
import type { PropsDePantalla } from '../propiedades';
import {
  aBase10000,
  aCentavos,
  aPpm,
  conTasa,
  contarPorCategoria,
  deBase10000,
  dePpm,
  digitosDeStock,
  aStock,
  filtrar,
  indiceDeBusqueda,
  porUnidad,
  tasaPpm,
  textoMargen,
} from './campos';
import { TablaDeProductos, type Columna } from './TablaDeProductos';
import { useCatalogo, type Edicion } from './useCatalogo';
import './catalogo.css';

type Catalogo = ReturnType<typeof useCatalogo>;

/**
 * A percentage field that keeps what is typed while it has the focus ("2," on the way to "2,5") and
 * shows the stored number again once it is left; the value is read from the text on every change.
 */
function CampoPorcentaje({
  valor,
  escribir,
  leer,
  onValor,
}: {
  valor: number;
  escribir: (v: number) => string;
  leer: (texto: string) => number;
  onValor: (v: number) => void;
}) {
  const [escrito, setEscrito] = useState<string | null>(null);
  return (
    <Input
      inputMode="decimal"
      autoComplete="off"
      value={escrito ?? escribir(valor)}
      onFocus={() => setEscrito(escribir(valor))}
      onChange={(e) => {
        setEscrito(e.target.value);
        onValor(leer(e.target.value));
      }}
      onBlur={() => setEscrito(null)}
    />
  );
}

function Edicion({ c, edicion }: { c: Catalogo; edicion: Edicion }) {
  const { t, dinero, region } = useIdioma();
  const archivo = useRef<HTMLInputElement>(null);
  const p = edicion.producto;
  const agregado = c.modo === 'agregado';
  const resultado = porUnidad(p, c.modo);

  const enviar = (e: FormEvent) => {
    e.preventDefault();
    void c.guardar();
  };

  const elegirFoto = (e: ChangeEvent<HTMLInputElement>) => {
    const elegido = e.target.files?.[0];
    // Emptied at once, so choosing the same file again is a change too.
    e.target.value = '';
    if (elegido) void c.ponerFoto(elegido);
  };

  return (
    <Card title={p.id ? p.nombre : t('cat.nuevoProducto')} className="qz-catalogo__edicion">
      <form onSubmit={enviar} className="qz-stack">
        <div className="qz-grid qz-grid--2">
          <Field label={t('cat.nombre')}>
            <Input required value={p.nombre} onChange={(e) => c.cambiar({ nombre: e.target.value })} />
          </Field>
          <Field label={t('cat.categoria')}>
            <Select value={p.categoria_id} onChange={(e) => c.cambiar({ categoria_id: e.target.value })}>
              <option value="">{t('cat.sinCategoria')}</option>
              {c.categorias.map((cat) => (
                <option key={cat.id} value={cat.id}>
                  {cat.nombre}
                </option>
              ))}
            </Select>
          </Field>
          <Field label={t('cat.precio')} hint={t(agregado ? 'cat.precioSinImpuesto' : 'cat.precioConImpuesto')}>
            <Input
              inputMode="numeric"
              autoComplete="off"
              value={dinero(BigInt(p.precio_centavos))}
              onChange={(e) => c.cambiar({ precio_centavos: aCentavos(e.target.value) })}
            />
          </Field>
          <Field label={t('cat.foto')} hint={t('cat.fotoAyuda')}>
            <div className="qz-row qz-catalogo__foto">
              <Foto id={p.imagen_id || undefined} nombre={p.nombre || '?'} className="qz-catalogo__miniatura" />
              <input
                ref={archivo}
                type="file"
                accept="image/jpeg,image/png,image/webp"
                className="qz-catalogo__archivo"
                tabIndex={-1}
                aria-hidden="true"
                onChange={elegirFoto}
              />
              <Button icon="plus" disabled={c.subiendoFoto} onClick={() => archivo.current?.click()}>
                {t(p.imagen_id ? 'cat.cambiarFoto' : 'cat.ponerFoto')}
              </Button>
              {p.imagen_id ? (
                <Button variant="quiet" icon="x" onClick={() => c.cambiar({ imagen_id: '' })}>
                  {t('cat.quitarFoto')}
                </Button>
              ) : null}
            </div>
          </Field>
          <Field label={t('cat.costo')}>
            <Input
              inputMode="numeric"
              autoComplete="off"
              value={dinero(BigInt(p.costo_centavos))}
              onChange={(e) => c.cambiar({ costo_centavos: aCentavos(e.target.value) })}
            />
          </Field>
          <Field label={`${t('cat.iva')} (%)`} hint={t(agregado ? 'cat.ivaSeSuma' : 'cat.ivaYaEsta')}>
            <CampoPorcentaje
              valor={tasaPpm(p)}
              escribir={dePpm}
              leer={aPpm}
              onValor={(ppm) => {
                const { impuesto_ppm, iva_base10000 } = conTasa(p, ppm);
                c.cambiar({ impuesto_ppm, iva_base10000 });
              }}
            />
          </Field>
          <Field label={`${t('cat.otrosCostos')} (%)`} hint={t('cat.otrosNoCobra')}>
            <CampoPorcentaje
              valor={p.otros_costos_base10000}
              escribir={deBase10000}
              leer={aBase10000}
              onValor={(v) => c.cambiar({ otros_costos_base10000: v })}
            />
          </Field>
          <Field label={t('cat.stock')}>
            <Input
              inputMode="numeric"
              autoComplete="off"
              value={String(p.stock)}
              onChange={(e) => c.cambiar({ stock: aStock(e.target.value) })}
            />
          </Field>
        </div>
        <p className="qz-muted">{t(agregado ? 'imp.precioAgregado' : 'imp.precioIncluido')}</p>
        <p className="qz-muted">{t('cat.otrosAyuda')}</p>
        {resultado ? (
          <div className="qz-grid qz-grid--4 qz-catalogo__resultado">
            <Metric label={t('fac.gravado')} value={dinero(resultado.gravado)} />
            <Metric label={t('cat.iva')} value={dinero(resultado.impuesto)} />
            <Metric
              label={t('cat.ganancia')}
              value={dinero(resultado.ganancia)}
              tone={resultado.ganancia < 0n ? 'negative' : 'positive'}
            />
            <Metric label={t('cat.margen')} value={textoMargen(resultado, region)} />
          </div>
        ) : null}
        <div className="qz-row qz-catalogo__rotulo">
          <div className="qz-etiqueta">
            <CodigoDeBarras codigo={p.codigo} />
          </div>
          <p className="qz-muted qz-catalogo__nota-codigo">{t('cat.notaCodigo')}</p>
        </div>
        <div className="qz-row">
          <Button variant="primary" type="submit" icon="check" disabled={c.guardando}>
            {t('comun.guardar')}
          </Button>
          <Button variant="quiet" onClick={c.cerrarEdicion}>
            {t('acc.volver')}
          </Button>
          <Button onClick={() => window.print()}>{t('cat.imprimir')}</Button>
        </div>
      </form>
    </Card>
  );
}

function Productos({ c }: { c: Catalogo }) {
  const { t, dinero } = useIdioma();
  const [consulta, setConsulta] = useState('');
  // Filtering is a pass over precomputed names and only the rows in view are drawn, so the list follows
  // each keystroke in the same frame.
  const indice = useMemo(() => indiceDeBusqueda(c.productos), [c.productos]);
  const filas = useMemo(() => filtrar(c.productos, indice, consulta), [c.productos, indice, consulta]);

  if (c.productos.length === 0) {
    return (
      <EmptyState
        title={t('cat.vacioTitulo')}
        text={t('cat.vacioTexto')}
        action={
          c.puedeEditar ? (
            <Button variant="primary" icon="plus" onClick={() => void c.nuevo()}>
              {t('cat.nuevoProducto')}
            </Button>
          ) : null
        }
      />
    );
  }

  const columnas: Columna[] = [
    {
      clave: 'nombre',
      titulo: t('cat.nombre'),
      celda: (p) => (
        <div className="qz-catalogo__nombre">
          <strong title={p.nombre}>{p.nombre}</strong>
          <span className="qz-mono qz-faint">
            {p.codigo} · {c.nombresDeCategoria.get(p.categoria_id) ?? t('cat.sinCategoria')}
          </span>
        </div>
      ),
    },
    { clave: 'precio', titulo: t('cat.precio'), derecha: true, celda: (p) => dinero(BigInt(p.precio_centavos)) },
    {
      clave: 'ganancia',
      titulo: t('cat.ganancia'),
     
      derecha: true,
      celda: (p) => {
        const r = porUnidad(p, c.modo);
        return r ? (
          <span className={r.ganancia < 0n ? 'qz-negativo' : 'qz-positivo'}>{dinero(r.ganancia)}</span>
        ) : (
          <span className="qz-faint">{t('comun.sinDeterminar')}</span>
        );
      },
    },
    {
      clave: 'stock',
      titulo: t('cat.stock'),
     
      derecha: true,
      celda: (p) => <span className={p.stock <= 0 ? 'qz-mono qz-negativo' : 'qz-mono'}>{p.stock}</span>,
    },
    {
      clave: 'estado',
      titulo: t('usr.estado'),
     
      celda: (p) => <Status tone={p.activo ? 'ok' : 'bad'}>{t(p.activo ? 'usr.activo' : 'usr.inactivo')}</Status>,
    },
  ];
  if (c.puedeEditar) {
    columnas.push({
      clave: 'acciones',
      titulo: '',
     
      derecha: true,
      celda: (p) => (
        <div className="qz-catalogo__acciones">
          <Button variant="quiet" icon="expand" aria-label={`${t('comun.ampliar')}: ${p.nombre}`} title={t('comun.ampliar')} onClick={() => c.abrir(p)}>
            {t('comun.ampliar')}
          </Button>
          <Button icon="plus" aria-label={`${t('cat.reponer')}: ${p.nombre}`} title={t('cat.reponer')} onClick={() => c.pedirReposicion(p)}>
            {t('cat.reponer')}
          </Button>
          {p.activo ? (
            <Button icon="ban" aria-label={`${t('cat.darBaja')}: ${p.nombre}`} title={t('cat.darBaja')} onClick={() => void c.alternar(p)}>
              {t('cat.darBaja')}
            </Button>
          ) : (
            <Button icon="check" aria-label={`${t('cat.reactivar')}: ${p.nombre}`} title={t('cat.reactivar')} onClick={() => void c.alternar(p)}>
              {t('cat.reactivar')}
            </Button>
          )}
          {/* Apart from the others and drawn differently: deactivating is undone in a click, deleting is not. */}
          <Button
            variant="danger"
            icon="trash"
            className="qz-catalogo__borrar"
            aria-label={`${t('cat.eliminar')}: ${p.nombre}`}
            title={t('cat.eliminar')}
            onClick={() => c.pedirEliminar(p)}
          >
            {t('cat.eliminar')}
          </Button>
        </div>
      ),
    });
  }

  return (
    <div className="qz-stack">
      <div className="qz-catalogo__busqueda">
        <Field label={t('comun.buscar')}>
          <Input
            type="search"
            autoComplete="off"
            spellCheck={false}
            placeholder={t('cat.buscarAyuda')}
            value={consulta}
            onChange={(e) => setConsulta(e.target.value)}
          />
        </Field>
      </div>
      {filas.length === 0 ? (
        <p className="qz-muted">{t('cat.sinCoincidencias', { q: consulta.trim() })}</p>
      ) : (
        <TablaDeProductos filas={filas} columnas={columnas} />
      )}
    </div>
  );
}

function Categorias({ c }: { c: Catalogo }) {
  const { t } = useIdioma();
  const cuenta = useMemo(() => contarPorCategoria(c.productos), [c.productos]);
  const enviar = (e: FormEvent) => {
    e.preventDefault();
    void c.crearCategoria();
  };
  return (
    <div className="qz-stack">
      {c.puedeEditar ? (
        <Card title={t('cat.nuevaCategoria')}>
          <form className="qz-catalogo__nueva-categoria" onSubmit={enviar}>
            <Field label={t('cat.nombre')}>
              <Input value={c.nuevaCategoria} onChange={(e) => c.setNuevaCategoria(e.target.value)} />
            </Field>
            <Button variant="primary" type="submit" icon="check">
              {t('comun.guardar')}
            </Button>
          </form>
        </Card>
      ) : null}
      <DataTable<Categoria>
        rows={c.categorias}
        getKey={(cat) => cat.id}
        columns={[
          { key: 'nombre', title: t('cat.nombre'), render: (cat) => <span className="qz-catalogo__categoria">{cat.nombre}</span> },
          { key: 'cuenta', title: t('cat.productos'), align: 'right', render: (cat) => <span className="qz-mono">{cuenta.get(cat.id) ?? 0}</span> },
        ]}
      />
    </div>
  );
}

function Eliminacion({ c, producto }: { c: Catalogo; producto: ProductoGuardado }) {
  const { t } = useIdioma();
  // The question opens under the lists: in a low window it would ask out of sight, and the row's
  // click would seem to have done nothing.
  const caja = useRef<HTMLDivElement>(null);
  useEffect(() => {
    caja.current?.scrollIntoView?.({ block: 'nearest' });
  }, [producto.id]);
  const enviar = (e: FormEvent) => {
    e.preventDefault();
    void c.eliminar();
  };
  return (
    <Surface staticHover className="qz-catalogo__eliminar" innerRef={caja}>
      <form className="qz-stack" onSubmit={enviar}>
        <h3 className="qz-card__title">{t('cat.eliminarTitulo', { nombre: producto.nombre })}</h3>
        <p className="qz-muted">{t('cat.eliminarTexto')}</p>
        <Field label={t('cat.motivoBaja')}>
          <Input key={producto.id} autoFocus maxLength={200} value={c.motivo} onChange={(e) => c.setMotivo(e.target.value)} />
        </Field>
        <div className="qz-row">
          <Button variant="danger" type="submit" icon="trash" disabled={c.motivo.trim() === ''}>
            {t('cat.eliminar')}
          </Button>
          <Button variant="quiet" onClick={c.cerrarEliminar}>
            {t('comun.cerrar')}
          </Button>
        </div>
      </form>
    </Surface>
  );
}

export function Catalogo({ esGerente, onAnuncio }: Pick<PropsDePantalla, 'esGerente' | 'onAnuncio'>) {
  const c = useCatalogo({ esGerente, onAnuncio });
  const { t } = useIdioma();

  return (
    <Page className="qz-catalogo">
      <PageHeader
        eyebrow={t('cat.eyebrow')}
        title={t('cat.titulo')}
        actions={
          c.puedeEditar ? (
            <Button variant="primary" icon="plus" onClick={() => void c.nuevo()}>
              {t('cat.nuevoProducto')}
            </Button>
          ) : null
        }
      />
      <div className="qz-stack">
        <Segmented
          value={c.seccion}
          onChange={c.setSeccion}
          items={[
            { value: 'productos', label: `${t('cat.productos')} (${c.productos.length})` },
            { value: 'categorias', label: `${t('cat.categorias')} (${c.categorias.length})` },
          ]}
        />
        {c.edicion ? <Edicion key={c.edicion.producto.id || c.edicion.producto.codigo} c={c} edicion={c.edicion} /> : null}
        {c.seccion === 'productos' ? <Productos c={c} /> : <Categorias c={c} />}
        {c.eliminando ? <Eliminacion c={c} producto={c.eliminando} /> : null}
        {!esGerente ? <p className="qz-nota">{t('cat.soloGerenteEdita')}</p> : null}
        {c.esTerminal ? <p className="qz-nota qz-nota--warn">{t('cat.soloCentral')}</p> : null}
      </div>
      {c.reponiendo ? (
        <Pregunta
          titulo={c.reponiendo.nombre}
          etiqueta={t('cat.cuantas')}
          inputMode="numeric"
          filtro={digitosDeStock}
          aceptar={t('cat.reponer')}
          cancelar={t('comun.cerrar')}
          onResponder={(r) => void c.responderReposicion(r)}
        />
      ) : null}
    </Page>
  );
}

export default Catalogo;

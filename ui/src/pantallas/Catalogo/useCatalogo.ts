import { useCallback, useMemo, useState } from 'react';
import { emitirCodigo, type ModoImpuesto } from '@velkora/dominio';
import {
  achicarImagen,
  eliminarProducto,
  guardarCategoria,
  guardarImagen,
  guardarProducto,
  leerEquipo,
  listarCategorias,
  listarProductos,
  proximoOrden,
  reponerStock,
  type Categoria,
  type ProductoGuardado,
} from '../../puente';
import { useComando, useLectura } from '../../componentes/useComando';
import { avisandoFallo } from '../../componentes/fallos';
import type { Anuncio } from '../../componentes/navegacion';
import { useIdioma } from '../../i18n';
import { PLANTILLA, aStock, refrescar, type Campo } from './campos';

export type Seccion = 'productos' | 'categorias';

/** The product open in the editing card and the fields the person changed in it. */
export interface Edicion {
  producto: ProductoGuardado;
  tocados: ReadonlySet<Campo>;
}

interface Leido {
  categorias: Categoria[];
  productos: ProductoGuardado[];
  modo: ModoImpuesto;
  esTerminal: boolean;
}

async function leerTodo(): Promise<Leido> {
  // One after the other: the station record is read only once the lists came back.
  const categorias = await listarCategorias();
  const productos = await listarProductos();
  const equipo = await leerEquipo();
  return {
    categorias,
    productos,
    modo: equipo.modo_impuesto === 'agregado' ? 'agregado' : 'incluido',
    esTerminal: equipo.rol === 'terminal',
  };
}

async function subirFoto(archivo: Blob): Promise<string> {
  const { tipo, datos } = await achicarImagen(archivo);
  return guardarImagen(tipo, datos);
}

export function useCatalogo({ esGerente, onAnuncio }: { esGerente: boolean; onAnuncio: (a: Anuncio) => void }) {
  const { t } = useIdioma();
  const [seccion, setSeccion] = useState<Seccion>('productos');
  const [leido, setLeido] = useState<Leido>({ categorias: [], productos: [], modo: 'incluido', esTerminal: false });
  const [edicion, setEdicion] = useState<Edicion | null>(null);
  const [eliminando, setEliminando] = useState<ProductoGuardado | null>(null);
  const [motivo, setMotivo] = useState('');
  const [reponiendo, setReponiendo] = useState<ProductoGuardado | null>(null);
  const [nuevaCategoria, setNuevaCategoria] = useState('');

  const fallo = useCallback(
    (texto: string) => onAnuncio({ titulo: t('cfg.noSePudoGuardar'), texto: texto || t('comun.errorDesconocido'), tono: 'bad' }),
    [onAnuncio, t],
  );
  const conAviso = <A extends unknown[], R>(f: (...a: A) => Promise<R>) => avisandoFallo(f, fallo);

  const lectura = useComando(leerTodo);
  const pedirOrden = useComando(conAviso(proximoOrden));
  const guardado = useComando(conAviso(guardarProducto));
  const reposicion = useComando(conAviso(reponerStock));
  const cambioDeEstado = useComando(conAviso(guardarProducto));
  // The command answers nothing; `true` tells a finished deletion from a failed or overtaken one.
  const eliminacion = useComando(conAviso(async (id: string, razon: string) => (await eliminarProducto(id, razon), true)));
  const foto = useComando(conAviso(subirFoto));
  const categoria = useComando(conAviso(guardarCategoria));

  const recargar = useLectura(lectura.ejecutar, (nuevo) => {
    setLeido(nuevo);
    setEdicion((e) => (e ? { ...e, producto: refrescar(e.producto, e.tocados, nuevo.productos) } : e));
  });

  const puedeEditar = esGerente && !leido.esTerminal;

  const abrir = (producto: ProductoGuardado) => setEdicion({ producto, tocados: new Set() });

  const cambiar = (cambios: Partial<ProductoGuardado>) =>
    setEdicion((e) => {
      if (!e) return e;
      const tocados = new Set(e.tocados);
      for (const campo of Object.keys(cambios) as Campo[]) tocados.add(campo);
      return { producto: { ...e.producto, ...cambios }, tocados };
    });

  const nuevo = async () => {
    const orden = await pedirOrden.ejecutar();
    if (orden === undefined) return;
    let codigo: string;
    try {
      codigo = emitirCodigo(orden);
    } catch (e) {
      fallo(e instanceof Error ? e.message : '');
      return;
    }
    abrir({ ...PLANTILLA, orden, codigo });
  };

  const guardar = async () => {
    if (!edicion) return;
    const hecho = await guardado.ejecutar(edicion.producto);
    if (!hecho) return;
    setEdicion(null);
    void recargar();
    onAnuncio({ titulo: t('cat.guardado', { n: hecho.nombre }), texto: t('cat.guardadoTexto'), tono: 'ok' });
  };

  const responderReposicion = async (respuesta: string | null) => {
    const producto = reponiendo;
    setReponiendo(null);
    if (!producto || respuesta === null) return;
    const unidades = aStock(respuesta);
    if (unidades === 0) return;
    if ((await reposicion.ejecutar(producto.id, unidades)) !== undefined) void recargar();
  };

  const alternar = async (producto: ProductoGuardado) => {
    if ((await cambioDeEstado.ejecutar({ ...producto, activo: !producto.activo })) !== undefined) void recargar();
  };

  const pedirEliminar = (producto: ProductoGuardado) => {
    setEliminando(producto);
    setMotivo('');
  };

  const eliminar = async () => {
    const producto = eliminando;
    const razon = motivo.trim();
    if (!producto || razon === '') return;
    if (!(await eliminacion.ejecutar(producto.id, razon))) return;
    setEliminando(null);
    setMotivo('');
    void recargar();
  };

  const ponerFoto = async (archivo: Blob) => {
    const abierto = edicion?.producto;
    if (!abierto) return;
    const id = await foto.ejecutar(archivo);
    if (id === undefined) return;
    setEdicion((e) =>
      e && e.producto.id === abierto.id && e.producto.codigo === abierto.codigo
        ? { producto: { ...e.producto, imagen_id: id }, tocados: new Set(e.tocados).add('imagen_id') }
        : e,
    );
  };

  const crearCategoria = async () => {
    if (nuevaCategoria.trim() === '') return;
    if ((await categoria.ejecutar('', nuevaCategoria, true)) === undefined) return;
    setNuevaCategoria('');
    void recargar();
  };

  const nombresDeCategoria = useMemo(() => new Map(leido.categorias.map((c) => [c.id, c.nombre])), [leido.categorias]);

  return {
    ...leido,
    seccion,
    setSeccion,
    puedeEditar,
    nombresDeCategoria,
    edicion,
    abrir,
    cambiar,
    cerrarEdicion: () => setEdicion(null),
    nuevo,
    guardar,
    guardando: guardado.ocupado,
    reponiendo,
    pedirReposicion: setReponiendo,
    responderReposicion,
    alternar,
    eliminando,
    motivo,
    setMotivo,
    pedirEliminar,
    cerrarEliminar: () => setEliminando(null),
    eliminar,
    ponerFoto,
    subiendoFoto: foto.ocupado,
    nuevaCategoria,
    setNuevaCategoria,
    crearCategoria,
  };
}

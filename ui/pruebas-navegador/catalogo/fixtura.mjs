// A shop as its owner keeps it: a few hundred products, some with long names, many categories, some
// out of stock, some retired, some that lose money. Deterministic, so screenshots compare run to run.
const PALABRAS = [
  'Yerba', 'Café', 'Galletitas', 'Alfajor', 'Fideos', 'Arroz', 'Harina', 'Aceite', 'Leche', 'Queso', 'Jamón',
  'Gaseosa', 'Agua', 'Cerveza', 'Vino', 'Jabón', 'Shampoo', 'Detergente', 'Pilas', 'Cargador', 'Cable',
];
const DETALLES = ['340 g', '1 kg', '500 ml', '2,25 l', 'x 12 unidades', 'sin TACC', 'light', 'familiar', 'USB-C 20 W'];
const LARGO = 'edición especial de temporada con envase retornable y etiqueta de importación';

export function ean(orden) {
  const cuerpo = `200${String(orden).padStart(9, '0')}`;
  const suma = [...cuerpo].reduce((s, d, i) => s + Number(d) * (i % 2 ? 3 : 1), 0);
  return cuerpo + ((10 - (suma % 10)) % 10);
}

export function categoriasDeMuestra(n = 40) {
  const nombres = ['Almacén', 'Bebidas sin alcohol', 'Limpieza y cuidado del hogar', 'Electrónica y accesorios', 'Perfumería'];
  return Array.from({ length: n }, (_, i) => (i < nombres.length ? nombres[i] : `Góndola ${i + 1} · pasillo ${(i % 7) + 1}`));
}

/** `n` products spread over the given category identifiers. */
export function productosDeMuestra(n, categorias, { desde = 1 } = {}) {
  return Array.from({ length: n }, (_, k) => {
    const i = k + desde;
    const base = `${PALABRAS[i % PALABRAS.length]} ${DETALLES[(i * 7) % DETALLES.length]}`;
    const nombre = (i % 23 === 0 ? `${base} ${LARGO}` : `${base} ${i}`).slice(0, 80);
    const precio = 500 + ((i * 7919) % 250000);
    return {
      id: i.toString(16).padStart(16, '0'),
      codigo: ean(i),
      nombre,
      categoria_id: i % 11 === 0 ? '' : categorias[i % categorias.length],
      precio_centavos: precio,
      costo_centavos: i % 17 === 0 ? precio : Math.trunc(precio * 0.55),
      iva_base10000: i % 5 === 0 ? 1050 : 2100,
      impuesto_ppm: i % 5 === 0 ? 105000 : 210000,
      otros_costos_base10000: (i % 4) * 125,
      stock: i % 13 === 0 ? 0 : (i * 37) % 400,
      activo: i % 19 !== 0,
      orden: i,
      momento: 1765843200000 + i,
    };
  });
}

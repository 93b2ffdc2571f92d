#include "catalogo.hpp"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <utility>

#include "almacen.hpp"
#include "auditoria.hpp"
#include "comandos.hpp"
#include "base/directorios.hpp"
#include "base/indice.hpp"
#include "base/reloj.hpp"
#include "base/texto.hpp"
#include "limites.hpp"

namespace catalogo {

namespace {

constexpr std::int64_t TASA_MAXIMA = 1000000;
constexpr std::int64_t BASE_MAXIMA = 10000;

// The catalog lock of the store's data directory (see the header).
directorios::Turno turno(const almacen::Almacen& almacen) { return directorios::Turno("catalogo", almacen.directorio()); }

// The current state of the product log, kept by the store's read view: the last version of
// every id, the ids of the listed products by code, and the highest `orden` of any version read.
struct Vigentes {
  using Registro = Producto;
  struct Entrada {
    Producto producto;
    std::string clave;  // clave_orden(nombre)
    static constexpr auto campos() {
      return std::tuple{registro::req("producto", &Entrada::producto), registro::req("clave", &Entrada::clave)};
    }
  };
  std::unordered_map<std::string, Entrada> por_id;
  std::unordered_map<std::string, std::vector<std::string>> por_codigo;
  std::optional<std::uint32_t> orden_maximo;

  void sumar(Producto&& p) {
    orden_maximo = std::max(orden_maximo.value_or(0), p.orden);
    auto [it, nuevo] = por_id.try_emplace(p.id);
    Entrada& e = it->second;
    if (!nuevo && !e.producto.eliminado) quitar_codigo(e.producto);
    if (nuevo || e.producto.nombre != p.nombre) e.clave = clave_orden(p.nombre);
    e.producto = std::move(p);
    if (!e.producto.eliminado) por_codigo[e.producto.codigo].push_back(e.producto.id);
  }

  // Kept as a checkpoint beside the product log: a start reads only the versions stored since.
  static constexpr std::string_view PUNTO = "vigentes";
  static constexpr auto campos() {
    return std::tuple{registro::req("por_id", &Vigentes::por_id), registro::req("por_codigo", &Vigentes::por_codigo),
                      registro::opc("orden_maximo", &Vigentes::orden_maximo)};
  }

  const Entrada* listado(std::string_view id) const {
    auto it = por_id.find(std::string(id));
    if (it == por_id.end() || it->second.producto.eliminado) return nullptr;
    return &it->second;
  }

 private:
  void quitar_codigo(const Producto& p) {
    auto it = por_codigo.find(p.codigo);
    if (it == por_codigo.end()) return;
    std::erase(it->second, p.id);
    if (it->second.empty()) por_codigo.erase(it);
  }
};

Resultado<std::shared_ptr<const Vigentes>> leer_vigentes(almacen::Almacen& almacen) {
  return almacen.plegar<Vigentes>(ARCHIVO_PRODUCTOS, ETIQUETA_PRODUCTO);
}

// The product log as the sale road reads it, without decoding the catalog: where each product's
// latest version lies, and enough about codes to find the one listed product holding a code, read
// back from the log. Scanning and selling then wait only for this index after a start, not for
// every product; when a code is held by more than one product (which saving refuses, but a log
// may hold) the answer comes from the whole catalog's view.
struct Ubicaciones {
  using Registro = Producto;
  indice::Posiciones por_id;      // id -> where its latest version lies
  indice::Posiciones por_codigo;  // code -> where the latest listed version with that code lies
  indice::Posiciones resumen_de;  // id -> the digest of its code while listed, SIN_CODIGO once deleted
  indice::Posiciones cuantos;     // a digest -> how many listed products hold a code with it

  // Digests keep the top bit clear; two codes sharing one only count together, and are then
  // answered from the whole view.
  static constexpr std::uint64_t SIN_CODIGO = std::uint64_t{1} << 63;
  static std::uint64_t resumen(std::string_view codigo) { return indice::resumen(codigo) & ~SIN_CODIGO; }
  static std::string_view clave(const std::uint64_t& r) { return {reinterpret_cast<const char*>(&r), sizeof r}; }
  Resultado<std::uint64_t> con_resumen(std::uint64_t r) const {
    VK_TOMAR(const auto n, cuantos.buscar(clave(r)));
    return n.value_or(0);
  }

  // A block of the checkpoint that does not read back while folding leaves the counts wrong, and
  // the store then reads the whole log instead of this fold.
  void sumar(Producto&& p, std::uint64_t en) {
    por_id.poner(p.id, en);
    if (!p.eliminado) por_codigo.poner(p.codigo, en);
    const std::uint64_t ahora = p.eliminado ? SIN_CODIGO : resumen(p.codigo);
    const auto leido = resumen_de.buscar(p.id);
    const auto antes = leido ? *leido : std::nullopt;
    if (antes == ahora) return;
    const auto contados = [&](std::uint64_t r) -> std::uint64_t {
      auto n = con_resumen(r);
      return n ? *n : 0;
    };
    if (antes && *antes != SIN_CODIGO) {
      const std::uint64_t n = contados(*antes);
      cuantos.poner(clave(*antes), n > 0 ? n - 1 : 0);
    }
    if (ahora != SIN_CODIGO) cuantos.poner(clave(ahora), contados(ahora) + 1);
    resumen_de.poner(p.id, ahora);
  }
  bool valido() const { return por_id.valido() && por_codigo.valido() && resumen_de.valido() && cuantos.valido(); }
  static constexpr std::string_view PUNTO = "ubicaciones";
  static constexpr auto campos() {
    return std::tuple{registro::req("por_id", &Ubicaciones::por_id), registro::req("por_codigo", &Ubicaciones::por_codigo),
                      registro::req("resumen_de", &Ubicaciones::resumen_de),
                      registro::req("cuantos", &Ubicaciones::cuantos)};
  }
};

Resultado<std::shared_ptr<const Ubicaciones>> leer_ubicaciones(almacen::Almacen& almacen) {
  return almacen.plegar<Ubicaciones>(ARCHIVO_PRODUCTOS, ETIQUETA_PRODUCTO);
}

// The latest version of a product by id, read back through the index: nothing when the id was
// never stored, `std::nullopt` inside when it was deleted; an error only when the index cannot
// be read. A log changed under the index gives nothing, and the caller asks the whole view.
struct Hallado {
  bool visto = false;  // the index answered
  std::optional<Producto> producto;
};
Resultado<Hallado> por_id_en_el_log(almacen::Almacen& almacen, std::string_view id) {
  VK_TOMAR(const auto u, leer_ubicaciones(almacen));
  VK_TOMAR(const auto en, u->por_id.buscar(id));
  if (!en) return Hallado{true, std::nullopt};
  auto r = almacen.leer_hallado<Producto>(ARCHIVO_PRODUCTOS, ETIQUETA_PRODUCTO, *en,
                                          [&](const Producto& x) { return x.id == id; });
  if (!r) return Hallado{};
  if (r->eliminado) return Hallado{true, std::nullopt};
  return Hallado{true, std::move(r).valor()};
}

bool antes(const Vigentes::Entrada* a, const Vigentes::Entrada* b) { return a->clave < b->clave; }

std::vector<Producto> ordenar(const Vigentes& v) {
  std::vector<const Vigentes::Entrada*> listados;
  listados.reserve(v.por_id.size());
  for (const auto& [id, e] : v.por_id)
    if (!e.producto.eliminado) listados.push_back(&e);
  // Equal names by id: the map's own order depends on how it was filled (a checkpoint or the log).
  std::sort(listados.begin(), listados.end(), [](const Vigentes::Entrada* a, const Vigentes::Entrada* b) {
    return a->clave != b->clave ? a->clave < b->clave : a->producto.id < b->producto.id;
  });
  std::vector<Producto> salida;
  salida.reserve(listados.size());
  for (const auto* e : listados) salida.push_back(e->producto);
  return salida;
}

// The last version of each category, sorted.
Resultado<std::vector<Categoria>> categorias(almacen::Almacen& almacen) {
  VK_TOMAR(const auto todas, almacen.vista<Categoria>(ARCHIVO_CATEGORIAS, ETIQUETA_CATEGORIA));
  std::unordered_map<std::string, std::size_t> posicion;
  std::vector<Categoria> ultimas;
  for (const auto& c : *todas) {
    auto [it, nueva] = posicion.try_emplace(c.id, ultimas.size());
    if (nueva)
      ultimas.push_back(c);
    else
      ultimas[it->second] = c;
  }
  return ordenados_por_nombre(std::move(ultimas));
}

bool es_ean13(std::string_view codigo) {
  return codigo.size() == 13 && std::all_of(codigo.begin(), codigo.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Trims and measures a reason or name: the trimmed text, or nothing when outside 1..maximo characters.
std::optional<std::string> recortado_entre(std::string_view texto_dado, std::size_t maximo) {
  std::string t = texto::recortar(texto_dado);
  const std::size_t n = texto::caracteres(t);
  if (n < 1 || n > maximo) return std::nullopt;
  return t;
}

// The save of a product, under the catalog lock the caller holds.
Resultado<Producto> guardar_en_turno(almacen::Almacen& almacen, Producto p) {
  auto nombre = recortado_entre(p.nombre, 80);
  if (!nombre) return fallo(std::string(TEXTO_NOMBRE));
  p.nombre = std::move(*nombre);
  if (!es_ean13(p.codigo)) return fallo(std::string(TEXTO_CODIGO));
  if (p.precio_centavos < 0 || p.costo_centavos < 0) return fallo(std::string(TEXTO_NEGATIVOS));
  VK_PROBAR(limites::validar_entero_exacto_ipc(p.precio_centavos, "el precio"));
  VK_PROBAR(limites::validar_entero_exacto_ipc(p.costo_centavos, "el costo"));
  VK_PROBAR(limites::validar_entero_exacto_ipc(p.stock, "el stock"));
  // The range is checked on the given field before any conversion, so nothing can wrap.
  std::int64_t tasa = 0;
  if (p.impuesto_ppm) {
    if (*p.impuesto_ppm < 0 || *p.impuesto_ppm > TASA_MAXIMA) return fallo(std::string(TEXTO_ALICUOTA));
    tasa = *p.impuesto_ppm;
  } else {
    if (p.iva_base10000 < 0 || p.iva_base10000 > BASE_MAXIMA) return fallo(std::string(TEXTO_ALICUOTA));
    tasa = p.iva_base10000 * 100;
  }
  if (p.otros_costos_base10000 < 0 || p.otros_costos_base10000 > BASE_MAXIMA)
    return fallo(std::string(TEXTO_OTROS_COSTOS));

  VK_TOMAR(const auto vigentes, leer_vigentes(almacen));
  const Vigentes& v = *vigentes;
  if (auto it = v.por_codigo.find(p.codigo); it != v.por_codigo.end()) {
    for (const auto& otro : it->second)
      if (p.id.empty() || otro != p.id) return fallo(std::string(TEXTO_CODIGO_USADO));
  }
  if (!p.categoria_id.empty()) {
    VK_TOMAR(const auto cats, categorias(almacen));
    if (std::none_of(cats.begin(), cats.end(), [&](const Categoria& c) { return c.id == p.categoria_id; }))
      return fallo(std::string(TEXTO_SIN_CATEGORIA));
  }
  if (p.id.empty()) p.id = reloj::identificador(8);
  p.impuesto_ppm = tasa;
  p.iva_base10000 = tasa / 100;
  p.momento = reloj::ahora_ms();
  VK_PROBAR(almacen.agregar(ARCHIVO_PRODUCTOS, ETIQUETA_PRODUCTO, p));
  return p;
}

// A listed product by id, copied, or `no_existe`.
Resultado<Producto> listado(almacen::Almacen& almacen, std::string_view id, std::string_view no_existe) {
  VK_TOMAR(auto h, por_id_en_el_log(almacen, id));
  if (h.visto) {
    if (!h.producto) return fallo(std::string(no_existe));
    return std::move(*h.producto);
  }
  VK_TOMAR(const auto vigentes, leer_vigentes(almacen));
  const Vigentes& v = *vigentes;
  const auto* e = v.listado(id);
  if (!e) return fallo(std::string(no_existe));
  return e->producto;
}

Resultado<Producto> cambiar_stock(almacen::Almacen& almacen, std::string_view id, std::int64_t unidades, bool sumar) {
  if (unidades < 1 || unidades > limites::MAXIMO_EXACTO) return fallo(std::string(TEXTO_UNIDADES));
  auto t = turno(almacen);
  VK_TOMAR(Producto p, listado(almacen, id, TEXTO_NO_EXISTE));
  std::int64_t nuevo = 0;
  const bool desborde = sumar ? __builtin_add_overflow(p.stock, unidades, &nuevo)
                              : __builtin_sub_overflow(p.stock, unidades, &nuevo);
  if (desborde) return fallo(std::string(TEXTO_STOCK_RANGO));
  VK_PROBAR(limites::validar_entero_exacto_ipc(nuevo, "el stock"));
  p.stock = nuevo;
  p.momento = reloj::ahora_ms();
  VK_PROBAR(almacen.agregar(ARCHIVO_PRODUCTOS, ETIQUETA_PRODUCTO, p));
  return p;
}

}  // namespace

std::optional<std::int64_t> tasa_ppm(std::optional<std::int64_t> impuesto_ppm, std::int64_t iva_base10000) {
  if (impuesto_ppm) return *impuesto_ppm;
  std::int64_t r = 0;
  if (__builtin_mul_overflow(iva_base10000, std::int64_t{100}, &r)) return std::nullopt;
  return r;
}

std::string clave_orden(std::string_view nombre) { return texto::minusculas(nombre); }

Resultado<std::vector<Producto>> listar_productos(almacen::Almacen& almacen) {
  VK_TOMAR(const auto vigentes, leer_vigentes(almacen));
  const Vigentes& v = *vigentes;
  return ordenar(v);
}

Resultado<std::optional<Producto>> buscar_por_codigo(almacen::Almacen& almacen, std::string_view codigo) {
  const std::string buscado = texto::recortar(codigo);
  {
    VK_TOMAR(const auto u, leer_ubicaciones(almacen));
    VK_TOMAR(const std::uint64_t n, u->con_resumen(Ubicaciones::resumen(buscado)));
    if (n == 0) return std::optional<Producto>();
    // One listed product holds a code with that digest: the latest listed version with this very
    // code, when it is still its product's latest, is that product.
    VK_TOMAR(const auto en, u->por_codigo.buscar(buscado));
    if (n == 1 && en) {
      auto r = almacen.leer_registro_en<Producto>(ARCHIVO_PRODUCTOS, ETIQUETA_PRODUCTO, *en);
      VK_TOMAR(const auto suyo, r ? u->por_id.buscar(r->id) : Resultado<std::optional<std::uint64_t>>(std::nullopt));
      if (r && r->codigo == buscado && !r->eliminado && suyo == en) {
        if (!r->activo) return std::optional<Producto>();
        return std::optional<Producto>(std::move(r).valor());
      }
    }
  }
  VK_TOMAR(const auto vigentes, leer_vigentes(almacen));
  const Vigentes& v = *vigentes;
  auto it = v.por_codigo.find(buscado);
  if (it == v.por_codigo.end()) return std::optional<Producto>();
  // The first in listing order among the active ones.
  const Vigentes::Entrada* mejor = nullptr;
  for (const auto& id : it->second) {
    const auto* e = v.listado(id);
    if (e && e->producto.activo && (!mejor || antes(e, mejor))) mejor = e;
  }
  if (!mejor) return std::optional<Producto>();
  return std::optional<Producto>(mejor->producto);
}

Resultado<std::optional<Producto>> buscar_por_id(almacen::Almacen& almacen, std::string_view id) {
  VK_TOMAR(auto h, por_id_en_el_log(almacen, id));
  if (h.visto) return std::move(h.producto);
  VK_TOMAR(const auto vigentes, leer_vigentes(almacen));
  const auto* e = vigentes->listado(id);
  if (!e) return std::optional<Producto>();
  return std::optional<Producto>(e->producto);
}

Resultado<Producto> guardar_producto(almacen::Almacen& almacen, Producto producto) {
  auto t = turno(almacen);
  return guardar_en_turno(almacen, std::move(producto));
}

Resultado<Producto> reponer_stock(almacen::Almacen& almacen, std::string_view id, std::int64_t unidades) {
  return cambiar_stock(almacen, id, unidades, true);
}

Resultado<Producto> descontar_stock(almacen::Almacen& almacen, std::string_view id, std::int64_t unidades) {
  return cambiar_stock(almacen, id, unidades, false);
}

Resultado<Producto> dar_de_baja(almacen::Almacen& almacen, std::string_view id, std::string_view motivo,
                                std::string_view baja_por) {
  auto razon = recortado_entre(motivo, 120);
  if (!razon) return fallo(std::string(TEXTO_MOTIVO_BAJA));
  auto t = turno(almacen);
  VK_TOMAR(Producto p, listado(almacen, id, TEXTO_NO_EXISTE));
  if (!p.activo) return p;
  p.activo = false;
  p.motivo_baja = std::move(*razon);
  p.baja_por = std::string(baja_por);
  return guardar_en_turno(almacen, std::move(p));
}

Resultado<Producto> reactivar(almacen::Almacen& almacen, std::string_view id) {
  auto t = turno(almacen);
  VK_TOMAR(Producto p, listado(almacen, id, TEXTO_NO_EXISTE));
  p.activo = true;
  p.motivo_baja.clear();
  p.baja_por.clear();
  return guardar_en_turno(almacen, std::move(p));
}

Resultado<void> eliminar(almacen::Almacen& almacen, std::string_view id, std::string_view baja_por,
                         std::string_view motivo) {
  auto razon = recortado_entre(motivo, 200);
  if (!razon) return fallo(std::string(TEXTO_MOTIVO_ELIMINAR));
  auto t = turno(almacen);
  VK_TOMAR(Producto p, listado(almacen, id, TEXTO_NO_ESTA));
  p.activo = false;
  p.eliminado = true;
  p.motivo_baja = std::move(*razon);
  p.baja_por = std::string(baja_por);
  p.momento = reloj::ahora_ms();
  return almacen.agregar(ARCHIVO_PRODUCTOS, ETIQUETA_PRODUCTO, p);
}

Resultado<std::uint32_t> proximo_orden(almacen::Almacen& almacen) {
  VK_TOMAR(const auto vigentes, leer_vigentes(almacen));
  const Vigentes& v = *vigentes;
  if (!v.orden_maximo) return std::uint32_t{1};
  if (*v.orden_maximo == std::numeric_limits<std::uint32_t>::max()) return fallo(std::string(TEXTO_SIN_ORDEN));
  return *v.orden_maximo + 1;
}

Resultado<std::vector<Categoria>> listar_categorias(almacen::Almacen& almacen) { return categorias(almacen); }

Resultado<Categoria> guardar_categoria(almacen::Almacen& almacen, std::string_view id, std::string_view nombre,
                                       bool activa) {
  auto recortado = recortado_entre(nombre, 40);
  if (!recortado) return fallo(std::string(TEXTO_NOMBRE_CATEGORIA));
  auto t = turno(almacen);
  VK_TOMAR(const auto cats, categorias(almacen));
  const std::string clave = clave_orden(*recortado);
  for (const auto& c : cats)
    if (c.id != id && clave_orden(c.nombre) == clave) return fallo(std::string(TEXTO_CATEGORIA_USADA));
  Categoria c{id.empty() ? reloj::identificador(8) : std::string(id), std::move(*recortado), activa, reloj::ahora_ms()};
  VK_PROBAR(almacen.agregar(ARCHIVO_CATEGORIAS, ETIQUETA_CATEGORIA, c));
  return c;
}

}  // namespace catalogo

namespace catalogo::comandos {

namespace {

using ::comandos::Contexto;

Resultado<std::vector<Producto>> listar_productos(Contexto& c) { return catalogo::listar_productos(*c.sesion().almacen); }

Resultado<std::optional<Producto>> buscar_producto(std::string codigo, Contexto& c) {
  return catalogo::buscar_por_codigo(*c.sesion().almacen, codigo);
}

Resultado<std::vector<Categoria>> listar_categorias(Contexto& c) {
  return catalogo::listar_categorias(*c.sesion().almacen);
}

Resultado<std::uint32_t> proximo_orden(Contexto& c) { return catalogo::proximo_orden(*c.sesion().almacen); }

// The audit data shows what the caller sent, before anything is trimmed or normalised.
Resultado<Producto> guardar_producto(Producto producto, Contexto& c) {
  const registro::Json datos = {{"codigo", producto.codigo},
                                {"categoria_id", producto.categoria_id},
                                {"precio_centavos", producto.precio_centavos},
                                {"costo_centavos", producto.costo_centavos},
                                {"iva_base10000", producto.iva_base10000},
                                {"otros_costos_base10000", producto.otros_costos_base10000},
                                {"stock", producto.stock},
                                {"activo", producto.activo}};
  const std::string entidad_id = producto.id.empty() ? producto.codigo : producto.id;
  almacen::Almacen& a = *c.sesion().almacen;
  return auditoria::ejecutar(a, c.actor(), "configurar", "producto", entidad_id, datos,
                             [&] { return catalogo::guardar_producto(a, std::move(producto)); });
}

Resultado<Producto> reponer_stock(std::string id, std::int64_t unidades, Contexto& c) {
  const registro::Json datos = {{"unidades", unidades}};
  almacen::Almacen& a = *c.sesion().almacen;
  return auditoria::ejecutar(a, c.actor(), "reponer", "stock", id, datos,
                             [&] { return catalogo::reponer_stock(a, id, unidades); });
}

Resultado<Producto> dar_de_baja_producto(std::string id, std::string motivo, Contexto& c) {
  estado::Sesion& s = c.sesion();
  return catalogo::dar_de_baja(*s.almacen, id, motivo, s.usuario.nombre);
}

Resultado<Producto> reactivar_producto(std::string id, Contexto& c) { return catalogo::reactivar(*c.sesion().almacen, id); }

Resultado<void> eliminar_producto(std::string id, std::string motivo, Contexto& c) {
  const registro::Json datos = {{"motivo", motivo}};
  estado::Sesion& s = c.sesion();
  return auditoria::ejecutar(*s.almacen, c.actor(), "eliminar", "producto", id, datos,
                             [&] { return catalogo::eliminar(*s.almacen, id, s.usuario.nombre, motivo); });
}

Resultado<Categoria> guardar_categoria(std::string id, std::string nombre, bool activa, Contexto& c) {
  const registro::Json datos = {{"nombre", nombre}, {"activa", activa}};
  almacen::Almacen& a = *c.sesion().almacen;
  return auditoria::ejecutar(a, c.actor(), "configurar", "categoria", id.empty() ? std::string("nueva") : id, datos,
                             [&] { return catalogo::guardar_categoria(a, id, nombre, activa); });
}

}  // namespace

std::span<const ::comandos::Fila> tabla() {
  using namespace ::comandos;
  static const Fila filas[] = {
      fila<&listar_productos>("listar_productos", S),
      fila<&buscar_producto>("buscar_producto", S, "codigo"),
      fila<&listar_categorias>("listar_categorias", S),
      fila<&proximo_orden>("proximo_orden", G | T),
      fila<&guardar_producto>("guardar_producto", G | T, "producto"),
      fila<&reponer_stock>("reponer_stock", G | T, "id", "unidades"),
      fila<&dar_de_baja_producto>("dar_de_baja_producto", G | T, "id", "motivo"),
      fila<&reactivar_producto>("reactivar_producto", G | T, "id"),
      fila<&eliminar_producto>("eliminar_producto", G | T, "id", "motivo"),
      fila<&guardar_categoria>("guardar_categoria", G | T, "id", "nombre", "activa"),
  };
  return filas;
}

}  // namespace catalogo::comandos

// The dispatcher on a station with data: each input runs on a fresh copy of a station with two
// products, a discount, a cashier and one cash sale, signed in as the manager. The input is a
// chain of commands, one a line: the command's name, a space, its argument text. Placeholders in
// the argument text stand for the seeded records, so mutations keep reaching them:
//   @p0 @p1  the products        @g  the manager      @c  the cashier     @d @dc  the discount, its code
//   @v @o @m @doc  the sale, its operation, its cash movement and its receipt
//   @kg @kc  the manager's and the cashier's codes    @rec  the recovery code
//   @pedido @total  a valid cash order, its total
//   @n  a new operation id (another one at each use)
// Nothing may crash, every error text is valid UTF-8, and once the chain ran, on the station
// opened again a day later: a manager still signs in, the audit chain verifies, and the sales
// list, with the seeded sale in it. The commands that start the central station's server or
// talk to a central station are skipped, and the process runs in a network namespace of its own
// with loopback alone besides: no input may listen or connect anywhere but on this machine.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "estacion_fuzz.hpp"
#include "red_privada.hpp"

namespace {

using namespace estacion_fuzz;

constexpr std::size_t MAXIMO_COMANDOS = 16;

const std::set<std::string_view> FUERA = {"iniciar_central", "solicitar_vinculo", "sincronizar_con_central",
                                          "cambiar_modo_con_central"};

const Plantilla& plantilla() {
  static const Plantilla t = armar_plantilla(true);
  return t;
}

std::string operacion_nueva(unsigned& n) {
  char b[33];
  std::snprintf(b, sizeof b, "%032x", 0xf000u + n++);
  return b;
}

std::string sustituir(std::string_view texto, unsigned& nuevas) {
  const Plantilla& t = plantilla();
  const std::string pedido = registro::a_texto(t.pedido);
  const std::pair<std::string_view, std::string> fijos[] = {
      // Longest first where one name starts another.
      {"@pedido", pedido},
      {"@rec", t.recuperacion},
      {"@total", std::to_string(t.total)},
      {"@doc", t.documento_id},
      {"@dc", t.descuento_codigo},
      {"@kg", CODIGO_GERENTE},
      {"@kc", CODIGO_CAJERO},
      {"@p0", t.productos[0].id},
      {"@p1", t.productos[1].id},
      {"@g", t.gerente_id},
      {"@c", t.cajero_id},
      {"@d", t.descuento_id},
      {"@v", t.venta_id},
      {"@o", OPERACION},
      {"@m", t.movimiento_id},
  };
  std::string salida;
  for (std::size_t i = 0; i < texto.size();) {
    if (texto[i] == '@') {
      const std::string_view resto = texto.substr(i);
      bool hecho = false;
      if (resto.starts_with("@n")) {
        salida += operacion_nueva(nuevas);
        i += 2;
        continue;
      }
      for (const auto& [nombre, valor] : fijos)
        if (resto.starts_with(nombre)) {
          salida += valor;
          i += nombre.size();
          hecho = true;
          break;
        }
      if (hecho) continue;
    }
    salida += texto[i++];
  }
  return salida;
}

// Codes a successful command may have given to a manager: the check signs in with any of them.
void anotar_codigos(std::string_view nombre, const std::string& args, std::vector<std::string>& codigos) {
  static const std::set<std::string_view> con_codigo = {"cambiar_mi_contrasena", "poner_contrasena_usuario",
                                                        "crear_usuario", "recuperar_acceso"};
  if (!con_codigo.contains(nombre)) return;
  auto j = registro::analizar(args);
  if (!j || !j->is_object()) return;
  for (const char* clave : {"nueva", "contrasena"})
    if (j->contains(clave) && (*j)[clave].is_string()) codigos.push_back((*j)[clave].get<std::string>());
}

void revisar(const fs::path& dir, const std::vector<std::string>& codigos) {
  adelantar_un_dia();
  main::Estado e(dir);
  instalar_terminales(e);
  bool gerente = false;
  std::string errores;
  for (const auto& codigo : codigos) {
    auto r = llamar(e, "abrir_sesion", {{"codigo", codigo}});
    if (!r.ok) {
      errores += r.texto + "; ";
      continue;
    }
    auto u = registro::analizar(r.texto);
    if (u && (*u)["rol"] == "gerente") {
      gerente = true;
      break;
    }
  }
  if (!gerente) fallar("no manager signs in:", errores);
  auto integridad = exigir(e, "verificar_auditoria");
  if (integridad["valida"] != true) fallar("audit chain:", registro::compacto(integridad));
  auto lista = exigir(e, "listar_ventas");
  const std::string texto = registro::compacto(lista);
  if (texto.find(plantilla().venta_id) == std::string::npos) fallar("the seeded sale is not listed");
}

}  // namespace

// Practice mode copies the store into the temporary folder: one of this run's own, emptied for
// each input, so that no input finds what an earlier one left there.
const fs::path& temporal() {
  static const fs::path t = raiz() / "tmp";
  return t;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  red_privada::entrar();
  ::setenv("TMPDIR", temporal().c_str(), 1);
  fijar_determinismo();
  plantilla();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
  const std::string_view entrada(reinterpret_cast<const char*>(datos), n);
  reiniciar_determinismo();
  std::error_code ec;
  fs::remove_all(temporal(), ec);
  fs::create_directories(temporal(), ec);
  const fs::path dir = raiz() / "caso";
  std::vector<std::string> codigos = {CODIGO_GERENTE};
  {
    auto e = abrir_copia(plantilla(), dir);
    unsigned nuevas = 0, corridos = 0;
    for (std::size_t desde = 0; desde <= entrada.size() && corridos < MAXIMO_COMANDOS;) {
      std::size_t fin = entrada.find('\n', desde);
      if (fin == std::string_view::npos) fin = entrada.size();
      const std::string_view linea = entrada.substr(desde, fin - desde);
      desde = fin + 1;
      const std::size_t espacio = linea.find(' ');
      const std::string_view nombre = linea.substr(0, espacio);
      if (nombre.empty() || FUERA.contains(nombre)) continue;
      std::string args = espacio == std::string_view::npos ? "{}" : sustituir(linea.substr(espacio + 1), nuevas);
      const std::string copia = args;
      auto r = main::despachar(*e, nombre, std::move(args));
      ++corridos;
      if (!r) continue;  // not a command's name
      contar(nombre, r->texto);
      if (!r->ok && !registro::es_utf8(r->texto)) fallar("error text not UTF-8:", nombre);
      if (r->ok) anotar_codigos(nombre, copia, codigos);
    }
  }
  revisar(dir, codigos);
  return 0;
}

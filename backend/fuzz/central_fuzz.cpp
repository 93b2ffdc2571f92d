// The central station's side of one request: its bytes read as the server reads them from a
// connection, then checked and handled. The first byte chooses how: bit 0 has the request signed
// here, after parsing, by a known terminal (so mutated paths and bodies reach the handlers); bit 1
// picks the terminal still pending instead of the approved one. The clock is fixed, so saved
// inputs signed by the approved terminal stay valid and mutations land next to a good signature.
// Nothing may crash, and:
//   - a request gets past the signature check only with the very signature its terminal's key
//     gives (Ed25519 signatures are deterministic), and only for one of the two known terminals;
//   - a request signed here is never refused by the check;
//   - a request that got past the check, sent again, is refused as repeated;
//   - a JSON answer parses and a text answer is UTF-8; a body never exceeds the limit.
#include <stdlib.h>

#include <charconv>
#include <cstdio>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "almacen.hpp"
#include "base/hex.hpp"
#include "base/registro.hpp"
#include "base/reloj.hpp"
#include "central.hpp"
#include "equipo.hpp"
#include "main.hpp"
#include "vinculos.hpp"

namespace {

constexpr std::uint64_t AHORA_MS = 1765000000000;

equipo::Identificacion terminal(std::uint8_t semilla) {
  const std::vector<std::uint8_t> s(32, semilla);
  return *equipo::Identificacion::desde_secreta(s);
}
const equipo::Identificacion APROBADA = terminal(1), PENDIENTE = terminal(2);

std::unique_ptr<main::Estado> estacion;
std::shared_ptr<almacen::Almacen> tienda;
std::filesystem::path dir;
unsigned llamadas = 0;

// A central station with one approved and one pending terminal, afresh now and then so that the
// logs stay short. On a memory file system where there is one: every accepted request flushes.
void de_nuevo() {
  tienda.reset();
  estacion.reset();
  if (!dir.empty()) std::filesystem::remove_all(dir);
  const std::filesystem::path base =
      std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
  std::string plantilla = (base / "velkora-fuzz-XXXXXX").string();
  dir = ::mkdtemp(plantilla.data());
  estacion = std::make_unique<main::Estado>(dir);
  auto r = main::despachar(*estacion, "configurar_equipo",
                           R"({"negocio":"Kiosco","nombre":"Ana","usuario":"ana","contrasena":"482915736104"})");
  if (!r || !r->ok) {
    std::fprintf(stderr, "setup: %s\n", r ? r->texto.c_str() : "no command");
    std::abort();
  }
  {
    auto sesion = estacion->sesion.tomar();
    tienda = (**sesion)->almacen;
  }
  if (!vinculos::anotar(*tienda, APROBADA.publica, "Caja 2", vinculos::APROBADO, "") ||
      !vinculos::anotar(*tienda, PENDIENTE.publica, "Caja 3", vinculos::PENDIENTE, ""))
    std::abort();
}

bool rechazo_de_la_firma(const central::Respuesta& r) {
  using namespace central;
  if (r.json) return false;
  for (std::string_view t : {TEXTO_SIN_FIRMA, TEXTO_MOMENTO, TEXTO_RELOJ, TEXTO_REPETIDO, TEXTO_FIRMA, TEXTO_SATURADA,
                             TEXTO_ESTADO_OCUPADO})
    if (r.cuerpo == t) return true;
  return false;
}

// The moment as the protocol writes it: decimal digits, an optional leading "+".
std::optional<std::uint64_t> momento(std::string_view t) {
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  std::uint64_t v = 0;
  const auto [fin, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || ec != std::errc() || fin != t.data() + t.size()) return std::nullopt;
  return v;
}

// The body a signature covers: none for GET "/vinculo/estado", whatever came with it.
std::string_view firmado(const central::Pedido& p) {
  return p.ruta == "/vinculo/estado" ? std::string_view() : std::string_view(p.cuerpo);
}

void revisar(const central::Respuesta& r) {
  if (r.json ? !registro::analizar(r.cuerpo) : !registro::es_utf8(r.cuerpo)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  reloj::fijar_reloj([] { return reloj::Instante(std::chrono::milliseconds(AHORA_MS)); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
  if (n == 0) return 0;
  if (!estacion || ++llamadas % 2000 == 0) de_nuevo();
  const std::uint8_t modo = datos[0];
  auto leido = central::leer_pedido(std::string_view(reinterpret_cast<const char*>(datos + 1), n - 1));
  if (!leido) return 0;
  if (auto* r = std::get_if<central::Respuesta>(&*leido)) {
    revisar(*r);
    return 0;
  }
  central::Pedido pedido = std::get<central::Pedido>(std::move(*leido));
  if (pedido.cuerpo.size() > central::LIMITE_CUERPO) std::abort();
  const bool firmo_aqui = modo & 1;
  if (firmo_aqui) {
    const auto& quien = modo & 2 ? PENDIENTE : APROBADA;
    auto& c = pedido.cabeceras;
    c.terminal = quien.publica;
    c.momento = std::to_string(AHORA_MS);
    c.nonce = reloj::identificador(16);
    c.firma = quien.firmar(central::mensaje_firmado(pedido.metodo, pedido.ruta, AHORA_MS, c.nonce, firmado(pedido)));
  }

  // A context per input: the replay cache is this input's alone.
  central::Contexto contexto(dir, tienda);
  central::Pedido otra_vez = pedido;
  const central::Respuesta r = central::atender(contexto, pedido);
  revisar(r);
  const bool firmada = pedido.ruta != "/salud" && !central::encaminar(pedido.metodo, pedido.ruta);
  if (!firmada) return 0;
  if (firmo_aqui && rechazo_de_la_firma(r)) std::abort();
  if (rechazo_de_la_firma(r)) return 0;

  // Past the check: only a known terminal's own signature of this very request gets here.
  const auto& c = otra_vez.cabeceras;
  const equipo::Identificacion* quien =
      c.terminal == APROBADA.publica ? &APROBADA : c.terminal == PENDIENTE.publica ? &PENDIENTE : nullptr;
  if (!quien) std::abort();
  const auto m = momento(c.momento);
  if (!m) std::abort();
  const auto firma = hex::de_hex(c.firma);
  if (!firma || hex::a_hex(*firma) !=
                    quien->firmar(central::mensaje_firmado(otra_vez.metodo, otra_vez.ruta, *m, c.nonce, firmado(otra_vez))))
    std::abort();
  const central::Respuesta repetida = central::atender(contexto, otra_vez);
  // A terminal not approved is refused on the approved terminals' routes before its nonce is
  // kept: the same request again meets the same refusal. Any other passed check kept the nonce.
  if (r.estado == 403 && r.cuerpo == central::TEXTO_NO_APROBADA) {
    if (repetida.estado != r.estado || repetida.cuerpo != r.cuerpo) std::abort();
  } else if (repetida.estado != 401 || repetida.cuerpo != central::TEXTO_REPETIDO) {
    std::abort();
  }
  return 0;
}

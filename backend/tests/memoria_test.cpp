// Codes and provider secrets go from the call's argument text straight into wiped buffers: after
// a setup, a sign-in and a saved provider key, no copy of either is left anywhere in the process's
// heap, live or freed (under the sanitizers freed blocks are kept, not reused, so a copy that was
// dropped without wiping would still be found).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "apoyo/carpeta.hpp"
#include "main.hpp"

namespace {

// The test's own values are kept masked, so that the test itself holds no plain copy to find.
constexpr std::uint8_t MASCARA = 0x5a;
std::vector<std::uint8_t> enmascarado(const char* s) {
  std::vector<std::uint8_t> v;
  for (; *s; ++s) v.push_back(static_cast<std::uint8_t>(*s) ^ MASCARA);
  return v;
}

// One call whose argument text is built in a single reserved buffer and handed over whole.
main::Respuesta llamar(main::Estado& estado, const char* nombre, const std::string& antes,
                       const std::vector<std::uint8_t>& valor, const std::string& despues) {
  std::string args;
  args.reserve(antes.size() + valor.size() + despues.size() + 8);
  args += antes;
  for (auto b : valor) args.push_back(static_cast<char>(b ^ MASCARA));
  args += despues;
  auto r = main::despachar(estado, nombre, std::move(args));
  return r.value_or(main::Respuesta{false, "sin comando"});
}

// Every readable anonymous mapping and the heap, searched for the masked bytes.
std::size_t copias_en_memoria(const std::vector<std::uint8_t>& buscado) {
  std::ifstream mapas("/proc/self/maps");
  int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  EXPECT_GE(mem, 0);
  std::size_t halladas = 0;
  std::vector<std::uint8_t> trozo(1 << 20);
  const std::uint8_t primero = buscado[0] ^ MASCARA;
  std::string linea;
  while (std::getline(mapas, linea)) {
    std::istringstream l(linea);
    std::string rango, permisos, desplazamiento, dispositivo, nodo, ruta;
    l >> rango >> permisos >> desplazamiento >> dispositivo >> nodo;
    std::getline(l, ruta);
    const auto blanco = ruta.find_first_not_of(' ');
    ruta = blanco == std::string::npos ? "" : ruta.substr(blanco);
    if (permisos.size() < 2 || permisos[0] != 'r' || permisos[1] != 'w') continue;
    if (!ruta.empty() && ruta != "[heap]") continue;
    const auto guion = rango.find('-');
    const std::uint64_t desde = std::stoull(rango.substr(0, guion), nullptr, 16);
    const std::uint64_t hasta = std::stoull(rango.substr(guion + 1), nullptr, 16);
    if (hasta - desde > (std::uint64_t{1} << 32)) continue;  // the sanitizers' shadow, not the heap
    for (std::uint64_t p = desde; p < hasta; p += trozo.size() - buscado.size()) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(trozo.size(), hasta - p));
      const ssize_t leidos = ::pread(mem, trozo.data(), n, static_cast<off_t>(p));
      if (leidos <= 0) continue;
      const auto total = static_cast<std::size_t>(leidos);
      for (std::size_t i = 0; i + buscado.size() <= total; ++i) {
        if (trozo[i] != primero) continue;
        std::size_t k = 1;
        while (k < buscado.size() && (trozo[i + k] ^ MASCARA) == buscado[k]) ++k;
        halladas += k == buscado.size();
      }
      if (n < trozo.size()) break;
    }
  }
  ::close(mem);
  std::memset(trozo.data(), 0, trozo.size());
  return halladas;
}

TEST(Memoria, NiElCodigoNiLaClaveDelProveedorQuedanEnElMonticulo) {
  const auto codigo = enmascarado("739164028517");
  const auto clave = enmascarado("sk_test_Wq8Zr3Lm5Tx1Vb7Nc9Hd2Kf4");
  CarpetaTemporal carpeta;
  main::Estado estado{carpeta.ruta()};
  auto r = llamar(estado, "configurar_equipo", R"({"negocio":"Kiosco","nombre":"Ana","usuario":"ana","contrasena":")",
                  codigo, R"("})");
  ASSERT_TRUE(r.ok) << r.texto;
  ASSERT_TRUE(main::despachar(estado, "cerrar_sesion", "{}")->ok);
  r = llamar(estado, "abrir_sesion", R"({"codigo":")", codigo, R"("})");
  ASSERT_TRUE(r.ok) << r.texto;
  r = llamar(estado, "guardar_secreto", R"({"nombre":"stripe_clave","valor":")", clave, R"("})");
  ASSERT_TRUE(r.ok) << r.texto;

  EXPECT_EQ(copias_en_memoria(codigo), 0u);
  EXPECT_EQ(copias_en_memoria(clave), 0u);
  // The search itself works: a copy the test leaves on purpose is found.
  std::vector<char> testigo(codigo.size());
  for (std::size_t i = 0; i < codigo.size(); ++i) testigo[i] = static_cast<char>(codigo[i] ^ MASCARA);
  auto* en_monticulo = new std::vector<char>(testigo);
  std::memset(testigo.data(), 0, testigo.size());
  EXPECT_GE(copias_en_memoria(codigo), 1u);
  std::memset(en_monticulo->data(), 0, en_monticulo->size());
  delete en_monticulo;
}

}  // namespace

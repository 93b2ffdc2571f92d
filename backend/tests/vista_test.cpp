#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <utility>

#include "almacen.hpp"
#include "prueba_comun.hpp"

namespace {

namespace fs = std::filesystem;
using prueba::ConDirectorio;

struct Nota {
  std::string id;
  std::int64_t monto_centavos = 0;
  static constexpr auto campos() {
    return std::tuple{registro::req("id", &Nota::id), registro::req("monto_centavos", &Nota::monto_centavos)};
  }
  bool operator==(const Nota&) const = default;
};

constexpr std::string_view LOG = "notas.vlk";
constexpr std::string_view ETIQUETA = "velkora:prueba:v1";

// A fold that counts how many records it was given, to tell a kept answer, an extension and a
// whole read apart.
struct Contadas {
  using Registro = Nota;
  static inline int sumadas = 0;
  std::vector<Nota> notas;
  void sumar(Nota&& n) {
    ++sumadas;
    notas.push_back(std::move(n));
  }
};

std::vector<Nota> plegadas(almacen::Almacen& a) {
  auto r = a.plegar<Contadas>(LOG, ETIQUETA);
  EXPECT_TRUE(r.ok()) << r.error();
  return r.ok() ? (*r)->notas : std::vector<Nota>{};
}

struct timespec modificado(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mtim;
}

// Writes `byte` at `donde` in place, again until the file's time has moved past what it was
// before: as an edit the store did not make, whatever the file system's timestamp tick.
void escribir_en_su_lugar(const fs::path& p, std::uint64_t donde, std::uint8_t byte) {
  const auto antes = modificado(p);
  int fd = ::open(p.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  for (;;) {
    ASSERT_EQ(::pwrite(fd, &byte, 1, static_cast<off_t>(donde)), 1);
    const auto ahora = modificado(p);
    if (ahora.tv_sec != antes.tv_sec || ahora.tv_nsec != antes.tv_nsec) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ::close(fd);
}

TEST_F(ConDirectorio, VistaGuardadaYExtendidaConLoPropio) {
  EXPECT_TRUE(plegadas(*tienda).empty());  // a missing log is empty
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(tienda->agregar(LOG, ETIQUETA, Nota{"n" + std::to_string(i), i}).ok());
  Contadas::sumadas = 0;
  auto primera = plegadas(*tienda);
  EXPECT_EQ(Contadas::sumadas, 3);
  EXPECT_EQ(plegadas(*tienda), primera);
  EXPECT_EQ(Contadas::sumadas, 3);  // unchanged file: nothing read

  // A snapshot held across this store's append keeps what it showed; the view folds in only the new record.
  auto retenida = *tienda->plegar<Contadas>(LOG, ETIQUETA);
  ASSERT_TRUE(tienda->agregar(LOG, ETIQUETA, Nota{"n3", 3}).ok());
  auto lista = tienda->vista<Nota>(LOG, ETIQUETA);
  ASSERT_TRUE(lista.ok());
  EXPECT_EQ(**lista, *tienda->leer<Nota>(LOG, ETIQUETA));
  EXPECT_EQ(plegadas(*tienda), **lista);
  EXPECT_EQ(Contadas::sumadas, 4);
  EXPECT_EQ(retenida->notas.size(), 3u);

  // An append through the store's other path (derived under its lock) is this store's too.
  ASSERT_TRUE((tienda->agregar_derivado<Nota>(LOG, ETIQUETA, [](const std::vector<Nota>& v) -> Resultado<Nota> {
                 return Nota{"n" + std::to_string(v.size()), 9};
               })).ok());
  EXPECT_EQ(plegadas(*tienda), *tienda->leer<Nota>(LOG, ETIQUETA));
  EXPECT_EQ(Contadas::sumadas, 5);
}

TEST_F(ConDirectorio, VistaCambiadaPorOtroSeLeeEntera) {
  struct Caso {
    const char* nombre;
    std::function<void(const fs::path& dir)> cambio;
    bool danado = false;  // the store then refuses to append behind it
  };
  const std::vector<Caso> casos = {
      {"otro almacén agrega",
       [](const fs::path& d) {
         auto otro = almacen::Almacen::crear(d, prueba::clave_fija());
         ASSERT_TRUE(otro->agregar(LOG, ETIQUETA, Nota{"ajena", 7}).ok());
       }},
      {"archivo reemplazado del mismo largo",
       [](const fs::path& d) {
         const fs::path aparte = d / "aparte";
         fs::create_directory(aparte);
         auto otro = almacen::Almacen::crear(aparte, prueba::clave_fija());
         for (int i = 0; i < 4; ++i) ASSERT_TRUE(otro->agregar(LOG, ETIQUETA, Nota{"r" + std::to_string(i), i}).ok());
         ASSERT_EQ(fs::file_size(aparte / LOG), fs::file_size(d / LOG));
         fs::rename(aparte / LOG, d / LOG);
       }},
      {"un byte cambiado en su lugar",
       [](const fs::path& d) {
         auto bytes = prueba::leer_bytes(d / LOG);
         const std::uint64_t medio = bytes.size() / 2;
         escribir_en_su_lugar(d / LOG, medio, static_cast<std::uint8_t>(bytes[medio] ^ 0x40));
       },
       true},
      // The record this store flushed, cut short by someone else: never cut further.
      {"cortado", [](const fs::path& d) { fs::resize_file(d / LOG, fs::file_size(d / LOG) - 5); }, true},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    fs::remove_all(dir);
    fs::create_directory(dir);
    auto propio = almacen::Almacen::crear(dir, prueba::clave_fija());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(propio->agregar(LOG, ETIQUETA, Nota{"n" + std::to_string(i), i}).ok());
    ASSERT_EQ(plegadas(*propio).size(), 3u);
    ASSERT_TRUE(propio->agregar(LOG, ETIQUETA, Nota{"n3", 3}).ok());  // this store's own: the view extends

    c.cambio(dir);
    Contadas::sumadas = 0;
    auto fresco = almacen::Almacen::crear(dir, prueba::clave_fija());
    const auto esperado = *fresco->leer<Nota>(LOG, ETIQUETA);
    EXPECT_EQ(plegadas(*propio), esperado);
    EXPECT_EQ(**propio->vista<Nota>(LOG, ETIQUETA), esperado);
    EXPECT_EQ(Contadas::sumadas, static_cast<int>(esperado.size()));  // read whole, not extended

    // And this store's next append is folded onto what is there now.
    EXPECT_EQ(propio->agregar(LOG, ETIQUETA, Nota{"n4", 4}).ok(), !c.danado);
    EXPECT_EQ(plegadas(*propio), *fresco->leer<Nota>(LOG, ETIQUETA));
  }
}

TEST_F(ConDirectorio, VistaDeUnArchivoIlegible) {
  ASSERT_TRUE(tienda->agregar(LOG, ETIQUETA, Nota{"n0", 0}).ok());
  ASSERT_EQ(plegadas(*tienda).size(), 1u);
  fs::remove(dir / LOG);
  fs::create_directory(dir / LOG);  // exists, cannot be read as a log
  auto r = tienda->vista<Nota>(LOG, ETIQUETA);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with(almacen::TEXTO_LEER)) << r.error();
  fs::remove(dir / LOG);
  EXPECT_TRUE((*tienda->vista<Nota>(LOG, ETIQUETA))->empty());
}

// A fold that stops at its first record until it is let go, to hold its view's reading open.
struct Detenida {
  using Registro = Nota;
  static inline std::promise<void> empezada, seguir;
  static inline bool detener = false;
  std::vector<Nota> notas;
  void sumar(Nota&& n) {
    if (std::exchange(detener, false)) {
      empezada.set_value();
      seguir.get_future().wait();
    }
    notas.push_back(std::move(n));
  }
};

// A view being read does not hold up the reading of another one (a sale needs one view while the
// start reads the others), nor an append; it then answers what the log holds.
TEST_F(ConDirectorio, LaLecturaDeUnaVistaNoDetieneLaDeOtraNiLosAgregados) {
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(tienda->agregar(LOG, ETIQUETA, Nota{"n" + std::to_string(i), i}).ok());
  ASSERT_TRUE(tienda->agregar("otras.vlk", ETIQUETA, Nota{"o", 9}).ok());
  Detenida::empezada = {};
  Detenida::seguir = {};
  Detenida::detener = true;
  std::thread lectora([&] {
    auto r = tienda->plegar<Detenida>(LOG, ETIQUETA);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ((*r)->notas.size(), 3u);
  });
  Detenida::empezada.get_future().wait();
  EXPECT_EQ(**tienda->vista<Nota>("otras.vlk", ETIQUETA), (std::vector<Nota>{{"o", 9}}));
  EXPECT_EQ(plegadas(*tienda).size(), 3u);  // another view of the same log
  EXPECT_TRUE(tienda->agregar(LOG, ETIQUETA, Nota{"n3", 3}).ok());
  Detenida::seguir.set_value();
  lectora.join();
  // The append made while it was read is folded in next time.
  EXPECT_EQ((*tienda->plegar<Detenida>(LOG, ETIQUETA))->notas.size(), 4u);
}

}  // namespace

// A damaged log never loses the intact records after the damage: the lenient read goes on at the
// next record that opens, and an append behind damage is refused with the file left as it is.
// Only a torn tail (a last record whose length runs past the end, never acknowledged) is cut.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <fstream>
#include <string>
#include <vector>

#include "almacen.hpp"
#include "apoyo/estacion.hpp"
#include "base/plano.hpp"
#include "base/registro.hpp"
#include "prueba_comun.hpp"
#include "usuarios.hpp"

namespace {

namespace fs = std::filesystem;
using almacen::Almacen;
using almacen::Bytes;
using prueba::ConDirectorio;

struct Nota {
  std::string id;
  static constexpr auto campos() { return std::tuple{registro::req("id", &Nota::id)}; }
};
constexpr std::string_view LOG = "notas.vlk";
constexpr std::string_view ETIQUETA = "velkora:prueba:v1";

std::vector<std::string> ids(const std::vector<Nota>& v) {
  std::vector<std::string> s;
  for (const auto& n : v) s.push_back(n.id);
  return s;
}

// File times come from a coarse clock: a change made within the same tick as the last append
// keeps the same times. A person's edit comes later; wait until the clock has moved on.
void esperar_otro_instante(const fs::path& p) {
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  for (;;) {
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &t);
    if (t.tv_sec > st.st_mtim.tv_sec || (t.tv_sec == st.st_mtim.tv_sec && t.tv_nsec > st.st_mtim.tv_nsec)) return;
  }
}

// Changes bytes in place (same file, same size), as a disk fault or an editor would.
void cambiar_en_sitio(const fs::path& p, std::size_t desde, const Bytes& nuevos) {
  esperar_otro_instante(p);
  std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(static_cast<std::streamoff>(desde));
  f.write(reinterpret_cast<const char*>(nuevos.data()), static_cast<std::streamsize>(nuevos.size()));
}

std::uint32_t largo(const Bytes& b, std::size_t r) {
  return std::uint32_t{b[r + 13]} << 24 | std::uint32_t{b[r + 14]} << 16 | std::uint32_t{b[r + 15]} << 8 | b[r + 16];
}
void poner_largo(Bytes& b, std::size_t r, std::uint32_t l) {
  b[r + 13] = static_cast<std::uint8_t>(l >> 24);
  b[r + 14] = static_cast<std::uint8_t>(l >> 16);
  b[r + 15] = static_cast<std::uint8_t>(l >> 8);
  b[r + 16] = static_cast<std::uint8_t>(l);
}

class Danos : public ConDirectorio {
 protected:
  // Five records r0..r4; gives where each starts.
  std::vector<std::size_t> cinco() {
    std::vector<std::size_t> inicios;
    for (int i = 0; i < 5; ++i) {
      inicios.push_back(fs::exists(dir / LOG) ? fs::file_size(dir / LOG) : 0);
      EXPECT_TRUE(tienda->agregar(LOG, ETIQUETA, Nota{"r" + std::to_string(i)}).ok());
    }
    return inicios;
  }
};

enum class Dano { largo_mayor, largo_menor, largo_cero, largo_maximo, nonce, cifrado, etiqueta };

TEST_F(Danos, CadaDanoEnCadaLugar) {
  const std::pair<Dano, const char*> danos[] = {
      {Dano::largo_mayor, "length too long"}, {Dano::largo_menor, "length too short"},
      {Dano::largo_cero, "length zero"},      {Dano::largo_maximo, "length at its maximum"},
      {Dano::nonce, "a nonce byte"},          {Dano::cifrado, "a ciphertext byte"},
      {Dano::etiqueta, "a tag byte"}};
  for (const auto& [dano, nombre] : danos)
    for (int cual : {0, 2, 4})
      for (bool mismo_proceso : {false, true}) {
        SCOPED_TRACE(std::string(nombre) + " in record " + std::to_string(cual) +
                     (mismo_proceso ? ", same process" : ", afresh"));
        fs::remove(dir / LOG);
        tienda = Almacen::crear(dir, prueba::clave_fija());
        const auto inicios = cinco();
        Bytes b = prueba::leer_bytes(dir / LOG);
        const std::size_t r = inicios[static_cast<std::size_t>(cual)];
        const std::uint32_t l = largo(b, r);
        switch (dano) {
          case Dano::largo_mayor: poner_largo(b, r, l + 7); break;
          case Dano::largo_menor: poner_largo(b, r, l - 7); break;
          case Dano::largo_cero: poner_largo(b, r, 0); break;
          case Dano::largo_maximo: poner_largo(b, r, 0xffffffff); break;
          case Dano::nonce: b[r + 5] ^= 0x01; break;
          case Dano::cifrado: b[r + almacen::CABECERA + 2] ^= 0x01; break;
          case Dano::etiqueta: b[r + almacen::CABECERA + l - 3] ^= 0x01; break;
        }
        if (!mismo_proceso) tienda.reset();  // as at a later start of the program
        cambiar_en_sitio(dir / LOG, 0, b);
        if (!mismo_proceso) tienda = Almacen::crear(dir, prueba::clave_fija());

        std::vector<std::string> otros;
        for (int i = 0; i < 5; ++i)
          if (i != cual) otros.push_back("r" + std::to_string(i));
        EXPECT_FALSE(tienda->leer_estricto<Nota>(LOG, ETIQUETA).ok());
        EXPECT_EQ(ids(*tienda->leer<Nota>(LOG, ETIQUETA)), otros);

        auto r_agregar = tienda->agregar(LOG, ETIQUETA, Nota{"nuevo"});
        const bool pasa_del_final = dano == Dano::largo_mayor || dano == Dano::largo_maximo;
        if (cual == 4 && pasa_del_final && !mismo_proceso) {
          // A last record that runs past the end looks torn to a later start, which never
          // acknowledged it: it is cut, and the append goes on. A store that flushed it refuses.
          ASSERT_TRUE(r_agregar.ok()) << r_agregar.error();
          otros.push_back("nuevo");
          auto estricto = tienda->leer_estricto<Nota>(LOG, ETIQUETA);
          ASSERT_TRUE(estricto.ok()) << estricto.error();
          EXPECT_EQ(ids(*estricto), otros);
        } else {
          ASSERT_FALSE(r_agregar.ok());
          EXPECT_EQ(r_agregar.error(), almacen::TEXTO_DANADO_LOG);
          EXPECT_EQ(prueba::leer_bytes(dir / LOG), b);
          EXPECT_EQ(ids(*tienda->leer<Nota>(LOG, ETIQUETA)), otros);
        }
      }
}

// A real torn tail: the last record cut at every length short of whole.
TEST_F(Danos, UnaColaRotaDeCualquierLargoSeCortaYSeSigue) {
  ASSERT_TRUE(tienda->agregar(LOG, ETIQUETA, Nota{"a"}).ok());
  const auto antes = fs::file_size(dir / LOG);
  ASSERT_TRUE(tienda->agregar(LOG, ETIQUETA, Nota{"b"}).ok());
  const Bytes completo = prueba::leer_bytes(dir / LOG);
  for (std::size_t cola = 1; cola < completo.size() - antes; ++cola) {
    SCOPED_TRACE(cola);
    tienda.reset();
    prueba::escribir_bytes(dir / LOG, Bytes(completo.begin(), completo.begin() + static_cast<std::ptrdiff_t>(antes + cola)));
    tienda = Almacen::crear(dir, prueba::clave_fija());
    EXPECT_EQ(ids(*tienda->leer<Nota>(LOG, ETIQUETA)), (std::vector<std::string>{"a"}));
    ASSERT_TRUE(tienda->agregar(LOG, ETIQUETA, Nota{"c"}).ok());
    auto estricto = tienda->leer_estricto<Nota>(LOG, ETIQUETA);
    ASSERT_TRUE(estricto.ok()) << estricto.error();
    EXPECT_EQ(ids(*estricto), (std::vector<std::string>{"a", "c"}));
  }
}

// Success is given only after the record, and for a new log its folder, reached stable storage.
TEST_F(Danos, CadaAgregadoSeConfirmaEnDisco) {
  auto antes = almacen::sonda::cuenta();
  ASSERT_TRUE(tienda->agregar(LOG, ETIQUETA, Nota{"a"}).ok());
  auto despues = almacen::sonda::cuenta();
  EXPECT_EQ(despues.archivos - antes.archivos, 1u) << "a new log";
  EXPECT_EQ(despues.directorios - antes.directorios, 1u) << "a new log";
  antes = despues;
  ASSERT_TRUE(tienda->agregar(LOG, ETIQUETA, Nota{"b"}).ok());
  despues = almacen::sonda::cuenta();
  EXPECT_EQ(despues.archivos - antes.archivos, 1u) << "an existing log";
  EXPECT_EQ(despues.directorios - antes.directorios, 0u) << "an existing log";
  antes = despues;
  ASSERT_TRUE(tienda->guardar_nuevo("documentos-cifrados/x.vlk", ETIQUETA, Nota{"d"}).ok());
  despues = almacen::sonda::cuenta();
  EXPECT_GE(despues.archivos - antes.archivos, 1u) << "a document";
  EXPECT_GE(despues.directorios - antes.directorios, 1u) << "a document";
}

// The key file is replaced whole or not at all: whatever step fails, the old file is byte for
// byte as it was and no temporary is left; a replacement that succeeds flushes its folder.
TEST(Plano, UnReemplazoQueFallaDejaElArchivoAnteriorIntacto) {
  CarpetaTemporal c;
  const fs::path ruta = c.ruta() / "clave.vlk";
  const std::string viejo = "{\n  \"version\": 1,\n  \"envolturas\": []\n}";
  ASSERT_TRUE(plano::reemplazar(ruta, viejo).ok());
  using plano::sonda::Falla;
  for (auto f : {Falla::escribir, Falla::cortar, Falla::confirmar, Falla::renombrar}) {
    SCOPED_TRACE(static_cast<int>(f));
    plano::sonda::armar(f);
    EXPECT_FALSE(plano::reemplazar(ruta, std::string(4000, 'n')).ok());
    plano::sonda::desarmar();
    EXPECT_EQ(c.leer("clave.vlk"), viejo);
    std::size_t entradas = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(c.ruta())) ++entradas;
    EXPECT_EQ(entradas, 1u) << "a temporary was left behind";
  }
  const auto antes = plano::sonda::cuenta();
  ASSERT_TRUE(plano::reemplazar(ruta, "nuevo").ok());
  const auto despues = plano::sonda::cuenta();
  EXPECT_EQ(despues.archivos - antes.archivos, 1u);
  EXPECT_EQ(despues.directorios - antes.directorios, 1u);
  EXPECT_EQ(c.leer("clave.vlk"), "nuevo");
}

// The damage seen from outside: four users, the second record's length damaged, a new user asked for.
class UsuariosDanados : public ::testing::Test {
 protected:
  void crear_cuatro() {
    const std::pair<const char*, const char*> cuatro[] = {
        {"beto", "246813579024"}, {"caro", "357924681035"}, {"dani", "468135792046"}, {"eli", "579246813057"}};
    for (const auto& [u, codigo] : cuatro) e->crear(u, "cajero", codigo);
  }
  // Calls through the station's own state, or through a new state on the same folder (as after a
  // later start of the program).
  main::Respuesta llamar(std::string_view nombre, const registro::Json& args = registro::Json::object()) {
    if (!fresco) return e->llamar(nombre, args);
    return main::despachar(*fresco, nombre, args.dump()).value_or(main::Respuesta{false, "sin comando"});
  }
  std::vector<std::string> logins() {
    auto r = llamar("listar_usuarios");
    EXPECT_TRUE(r.ok) << r.texto;
    std::vector<std::string> v;
    for (const auto& u : registro::Json::parse(r.texto)) v.push_back(u["usuario"].get<std::string>());
    std::sort(v.begin(), v.end());
    return v;
  }
  std::unique_ptr<Estacion> e;
  std::unique_ptr<main::Estado> fresco;
};

TEST_F(UsuariosDanados, UnLargoDanadoNoBorraNiEscondeANadie) {
  for (bool mismo_proceso : {true, false}) {
    SCOPED_TRACE(mismo_proceso ? "same process" : "afresh");
    fresco.reset();
    e = std::make_unique<Estacion>();
    crear_cuatro();
    const fs::path ruta = e->dir() / usuarios::ARCHIVO;
    Bytes b = prueba::leer_bytes(ruta);
    // The second record: after the manager's.
    const std::size_t segundo = almacen::CABECERA + largo(b, 0);
    const std::string danado = "beto";  // the first user created: the log's second record
    b[segundo + 13] ^= 0x80;
    cambiar_en_sitio(ruta, 0, b);
    if (!mismo_proceso) {
      e->ok("cerrar_sesion");
      fresco = std::make_unique<main::Estado>(e->dir());
      ASSERT_TRUE(llamar("abrir_sesion", {{"codigo", Estacion::CODIGO_GERENTE}}).ok);
    }
    const registro::Json feli = {{"usuario", "feli"}, {"nombre", "Feli"}, {"rol", "cajero"},
                                 {"contrasena", "135792468013"}, {"cajaAsignada", ""}};
    auto r = llamar("crear_usuario", feli);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.texto, almacen::TEXTO_DANADO_LOG);
    EXPECT_EQ(prueba::leer_bytes(ruta), b);
    std::vector<std::string> esperados = {"ana", "beto", "caro", "dani", "eli"};
    std::erase(esperados, danado);
    EXPECT_EQ(logins(), esperados);

    b[segundo + 13] ^= 0x80;
    cambiar_en_sitio(ruta, 0, b);
    r = llamar("crear_usuario", feli);
    EXPECT_TRUE(r.ok) << r.texto;
    EXPECT_EQ(logins(), (std::vector<std::string>{"ana", "beto", "caro", "dani", "eli", "feli"}));
  }
}

TEST(Despacho, LosTextosDeErrorSonUtf8Valido) {
  CarpetaTemporal c;
  main::Estado estado{c.ruta()};
  for (const char* args : {"{\"codigo\":\"\xC5\"}", "{\"codigo\":1,\"\xC5\":2}", "\xC5", "{\"codigo\":\"ab\xC5\"}"}) {
    auto r = main::despachar(estado, "abrir_sesion", args);
    ASSERT_TRUE(r.has_value());
    EXPECT_FALSE(r->ok);
    EXPECT_TRUE(registro::es_utf8(r->texto)) << r->texto;
  }
  auto r = main::despachar(estado, "no_existe_\xC5_x", "{}");
  EXPECT_FALSE(r.has_value());
}

}  // namespace

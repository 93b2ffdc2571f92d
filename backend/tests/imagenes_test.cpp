/*
 * Drives the guardar_imagen and leer_imagen commands through a test station and compares the exact
 * texts they answer. A save either yields an identifier, which a read turns back into a data URL,
 * or one refusal text that depends on the first check to fail. A read with an identifier that
 * opens nothing succeeds with an empty text, so refusals on reading come from the session alone.
 * Each test builds its own Estacion, and inside a test the order of calls matters, because
 * session, role and files on disk carry over from one call to the next.
 */
#include "imagenes.hpp"

#include <gtest/gtest.h>

#include "apoyo/estacion.hpp"

namespace {

const std::string PNG = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGNgYGD4DwABBAEAwS2OUAAAAABJRU5ErkJggg==";

TEST(Imagenes, ChequeosEnOrden) {
  Estacion e;
  // 409600 characters is a multiple of four and 'A' belongs to the base64 alphabet, so only the
  // size rule can tell this text from a longer one.
  const std::string limite(409600, 'A');
  struct Caso {
    const char* nombre;
    std::string tipo, datos, error;  // empty error: stored
  };
  // The rows fix which check wins when several would fail: type, then emptiness, then size, then
  // form. A gif with no data is refused for its type, and limite + "A", 409601 characters, is
  // refused as too large although its length is no multiple of four either. Blanks around the data
  // are dropped before measuring, but a line break inside it is a fault of form.
  const std::vector<Caso> casos = {
      {"png", "image/png", PNG, ""},
      {"jpeg", "image/jpeg", "/9j/4AAQ", ""},
      {"webp", "image/webp", "UklGRg==", ""},
      {"mayúsculas", "IMAGE/PNG", PNG, std::string(imagenes::TEXTO_FORMATO)},
      {"jpg", "image/jpg", PNG, std::string(imagenes::TEXTO_FORMATO)},
      {"blancos", " image/png", PNG, std::string(imagenes::TEXTO_FORMATO)},
      {"parámetros", "image/png;q=1", PNG, std::string(imagenes::TEXTO_FORMATO)},
      {"gif", "image/gif", PNG, std::string(imagenes::TEXTO_FORMATO)},
      {"el tipo antes que los datos", "image/gif", "", std::string(imagenes::TEXTO_FORMATO)},
      {"vacía", "image/png", " \r\n\t ", std::string(imagenes::TEXTO_VACIA)},
      {"en el límite", "image/png", limite, ""},
      {"blancos alrededor no cuentan", "image/png", "\n " + limite + " \n", ""},
      {"un byte de más", "image/png", limite + "AAAA", std::string(imagenes::TEXTO_GRANDE)},
      {"un byte de más, sin cuatro", "image/png", limite + "A", std::string(imagenes::TEXTO_GRANDE)},
      {"en varias líneas", "image/png", "iVBO\nRw0K", std::string(imagenes::TEXTO_MAL_FORMADA)},
      {"con su prefijo", "image/png", "data:image/png;base64," + PNG, std::string(imagenes::TEXTO_MAL_FORMADA)},
      {"fuera del alfabeto", "image/png", "iVBO-w0K", std::string(imagenes::TEXTO_MAL_FORMADA)},
      {"relleno en medio", "image/png", "iV==Rw0K", std::string(imagenes::TEXTO_MAL_FORMADA)},
      {"tres de relleno", "image/png", "iV===", std::string(imagenes::TEXTO_MAL_FORMADA)},
      {"largo no múltiplo de cuatro", "image/png", "iVBORw0", std::string(imagenes::TEXTO_MAL_FORMADA)},
  };
  for (const auto& c : casos) {
    auto r = e.llamar("guardar_imagen", {{"tipo", c.tipo}, {"datos", c.datos}});
    if (c.error.empty()) {
      // A failed save has no identifier to parse on the next line, so the test stops here instead
      // of going on.
      ASSERT_TRUE(r.ok) << c.nombre << ": " << r.texto;
      const std::string id = *registro::analizar(r.texto);
      EXPECT_EQ(id.size(), 32u) << c.nombre;
      // What comes back is the trimmed text as sent, behind its type.
      std::string trimmed = c.datos;
      // Trimming spaces and newlines is enough here: the only stored row with blanks around its
      // data uses just those two.
      trimmed.erase(0, trimmed.find_first_not_of(" \n"));
      trimmed.erase(trimmed.find_last_not_of(" \n") + 1);
      EXPECT_EQ(e.ok("leer_imagen", {{"id", id}}), "data:" + c.tipo + ";base64," + trimmed) << c.nombre;
    } else {
      EXPECT_FALSE(r.ok) << c.nombre;
      EXPECT_EQ(r.texto, c.error) << c.nombre;
    }
  }
}

TEST(Imagenes, LecturaQueNoPuedeSerDaVacio) {
  Estacion e;
  const std::string id = e.ok("guardar_imagen", {{"tipo", "image/png"}, {"datos", PNG}});
  std::string mayus = id;
  // std::toupper takes an int that must fit unsigned char, hence the inner cast; digits pass
  // through unchanged.
  for (auto& ch : mayus) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  const std::string otro = "0123456789abcdef0123456789abcdef";
  for (const std::string& malo : {id.substr(1), id + "a", "g" + id.substr(1), std::string(), otro, mayus}) {
    // An identifier made of digits alone is its own uppercase form, and reading it would rightly
    // return the photo.
    if (malo == id) continue;
    EXPECT_EQ(e.ok("leer_imagen", {{"id", malo}}), "") << malo;
  }
  // A photo copied under another identifier's name does not open: its label names the first.
  std::filesystem::copy_file(e.dir() / "imagenes-cifradas" / (id + ".vlk"), e.dir() / "imagenes-cifradas" / (otro + ".vlk"));
  // The loop above read this same identifier while it had no file; now the file exists and the
  // answer is still empty.
  EXPECT_EQ(e.ok("leer_imagen", {{"id", otro}}), "");
  EXPECT_EQ(e.ok("leer_imagen", {{"id", id}}), "data:image/png;base64," + PNG);
  // Nothing of the photo lands in clear, and the stored record names who stored it.
  EXPECT_EQ(e.todo_el_disco().find(PNG.substr(0, 24)), std::string::npos);
  // The label is the prefix followed by the identifier, so reading the record directly needs the
  // same pair it was stored with.
  auto img = e.almacen()->leer_unico<imagenes::ImagenGuardada>("imagenes-cifradas/" + id + ".vlk",
                                                               std::string(imagenes::PREFIJO_ETIQUETA) + id);
  ASSERT_TRUE(img.ok()) << img.error();
  EXPECT_EQ(img->cargada_por, "Ana Gerente");
}

TEST(Imagenes, Guardas) {
  Estacion e;
  const std::string id = e.ok("guardar_imagen", {{"tipo", "image/png"}, {"datos", PNG}});
  e.crear("beto", "cajero", "246813579024");
  e.ok("guardar_equipo", {{"nuevo",
                           {{"nombre", "Caja 2"}, {"negocio", "Kiosco Sur"}, {"rol", "terminal"}, {"puerto", 7317},
                            {"central", ""}, {"huella_central", ""}, {"guardado_en", 0}}}});
  // The manager's session is still open, so this refusal comes from the station's new terminal
  // role. Reading stays allowed.
  EXPECT_EQ(e.error("guardar_imagen", {{"tipo", "image/png"}, {"datos", PNG}}),
            "esto se administra desde la caja central; esta caja cobra y consulta");
  EXPECT_EQ(e.ok("leer_imagen", {{"id", id}}), "data:image/png;base64," + PNG);
  e.entrar("246813579024");
  // Three rules are broken at once: a cashier, on a terminal, sending a gif with no data. The
  // manager rule answers, so it runs before the station's role and the picture are looked at.
  EXPECT_EQ(e.error("guardar_imagen", {{"tipo", "image/gif"}, {"datos", ""}}), "hace falta ser gerente para esto");
  EXPECT_EQ(e.ok("leer_imagen", {{"id", id}}), "data:image/png;base64," + PNG);
  e.ok("cerrar_sesion");
  EXPECT_EQ(e.error("leer_imagen", {{"id", id}}), "no hay sesión abierta en este equipo");
  // The session rule comes before the rest: the station is still a terminal, yet the answer speaks
  // of the session.
  EXPECT_EQ(e.error("guardar_imagen", {{"tipo", "image/png"}, {"datos", PNG}}), "no hay sesión abierta en este equipo");
}

}  // namespace

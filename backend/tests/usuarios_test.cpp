/*
 * Exercises the user functions against a test store, from the pure validation of login, name and
 * role up to creating, listing, deactivating and reassigning users. Every store test goes through
 * the fixture, which holds one store that its helper methods and the test body share. Changes are
 * appended as new versions of a user, so the tests write first and then read the current state
 * back through listar or actuales. Refusals are compared by their exact Spanish text, which also
 * pins down which check answers first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acceso.hpp"
#include "apoyo/almacen_prueba.hpp"
#include "usuarios.hpp"

namespace {

// Turns success into an empty text, so one string column in a table can stand for both a pass and
// the expected refusal.
std::string error_de(const Resultado<void>& r) { return r.ok() ? "" : r.error(); }

// GoogleTest builds a new fixture object for each test, so users created in one test are not
// carried into the next through this member.
class Usuarios : public ::testing::Test {
 protected:
  AlmacenDePrueba a;

  // A refused creation is recorded as a failure without stopping the test, and a default user
  // comes back instead of dereferencing a failed result. The error text is read only when the
  // expectation fails.
  usuarios::UsuarioVisible crear(std::string login, std::string rol = "cajero", std::string caja = "") {
    auto r = usuarios::crear(*a, {login, "Persona " + login, rol, "482915730461", caja, "configuración inicial"});
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? *r : usuarios::UsuarioVisible{};
  }
  // Keeps the order in which listar returns the users, because the ordering test compares the
  // whole sequence.
  std::vector<std::string> logins() {
    std::vector<std::string> r;
    for (const auto& u : usuarios::listar(*a).valor()) r.push_back(u.usuario);
    return r;
  }
};

}  // namespace

TEST(UsuariosValidar, ReglasEnOrden) {
  const std::string largo = "el nombre de acceso tiene que tener entre 3 y 32 caracteres";
  const std::string letras = "el nombre de acceso solo admite letras, números, punto, guion y guion bajo";
  const std::string nombre = "el nombre de la persona es obligatorio y va hasta 60 caracteres";
  // Sixty bytes is the longest name accepted. With a space on each side, the 59-byte name is 61
  // bytes and is refused, whereas a login is trimmed before its length is measured.
  std::string n59(59, 'n'), n60(60, 'n');
  struct Caso {
    std::string usuario, nombre, rol, error;
  } casos[] = {
      {"  Ana.Perez  ", "Ana", "cajero", ""},
      {"ab", "Ana", "cajero", largo},
      {"abc", "Ana", "cajero", ""},
      {std::string(32, 'a'), "Ana", "cajero", ""},
      {std::string(33, 'a'), "Ana", "cajero", largo},
      {"   ab   ", "Ana", "cajero", largo},
      {"ana perez", "Ana", "cajero", letras},
      {"peña", "Ana", "cajero", letras},
      {"a_b-c.9", "Ana", "cajero", ""},
      {"ana", n60, "cajero", ""},
      {"ana", n60 + "n", "cajero", nombre},
      {"ana", " " + n59 + " ", "cajero", nombre},  // counted as received
      {"ana", "   ", "cajero", nombre},
      {"ana", "Ana", "Gerente", "rol desconocido"},
      {"ana", "Ana", "gerente ", "rol desconocido"},
      {"ab", "", "x", largo},  // the first failing check decides
  };
  // Printing the login and name identifies the failing row, since the loop goes on after a failed
  // expectation.
  for (const auto& c : casos)
    EXPECT_EQ(error_de(usuarios::validar(c.usuario, c.nombre, c.rol)), c.error) << c.usuario << "|" << c.nombre;
}

TEST_F(Usuarios, CrearNormalizaYNoRepiteLogins) {
  EXPECT_FALSE(usuarios::hay_archivo(a.dir.ruta()));
  // A store without a users file lists as empty and successful, unlike a file that exists and
  // cannot be read.
  EXPECT_TRUE(usuarios::listar(*a).valor().empty());
  auto u = usuarios::crear(*a, {"  Ana.Perez ", "  Ana Pérez ", "gerente", "482915730461", " abc", "yo"});
  ASSERT_TRUE(u.ok()) << u.error();
  EXPECT_TRUE(usuarios::hay_archivo(a.dir.ruta()));
  EXPECT_EQ(u->usuario, "ana.perez");
  EXPECT_EQ(u->nombre, "Ana Pérez");
  EXPECT_EQ(u->caja_asignada, " abc");  // kept as it came
  EXPECT_EQ(u->creado_por, "yo");
  EXPECT_TRUE(u->activo);
  EXPECT_EQ(u->id.size(), 16u);
  const auto guardado = usuarios::actuales(*a).valor().at(0);
  EXPECT_EQ(guardado.verificador.size(), 97u);

  // Logins are compared after lowercasing, so this one collides with the stored ana.perez.
  auto repetido = usuarios::crear(*a, {"ANA.PEREZ", "Otra", "cajero", "482915730461", "", "yo"});
  EXPECT_EQ(repetido.error(), "ya hay un usuario con ese nombre de acceso");
  // A second active manager is needed here, or the deactivation that follows would be refused for
  // taking out the last one.
  ASSERT_TRUE(usuarios::crear(*a, {"otro", "Otro", "gerente", "482915730461", "", "yo"}).ok());
  ASSERT_TRUE(usuarios::cambiar_estado(*a, u->id, false).ok());
  // Deactivating a user does not free the login, so an old name cannot pass to another person.
  EXPECT_EQ(usuarios::crear(*a, {"ana.perez", "Otra", "cajero", "482915730461", "", "yo"}).error(),
            "ya hay un usuario con ese nombre de acceso");
  EXPECT_EQ(usuarios::crear(*a, {"nuevo", "Nuevo", "cajero", "000000000000", "", "yo"}).error(),
            "ese código es el mismo dígito repetido; poné otro");
}

TEST_F(Usuarios, OrdenPorBytesYUltimaVersionGana) {
  crear("bruno");
  auto ana = crear("ana");
  crear("ana.b");
  EXPECT_EQ(logins(), (std::vector<std::string>{"ana", "ana.b", "bruno"}));
  // A later record wins even with an earlier time.
  auto u = usuarios::actuales(*a).valor()[0];
  // The copy keeps its id, so appending it replaces the earlier version in the listing and the
  // count stays at three.
  u.nombre = "Cambiada";
  u.momento = 1;
  ASSERT_TRUE(a->agregar(usuarios::ARCHIVO, usuarios::ETIQUETA, u).ok());
  EXPECT_EQ(usuarios::listar(*a).valor()[0].nombre, "Cambiada");
  EXPECT_EQ(usuarios::listar(*a).valor().size(), 3u);
  // An unreadable record is skipped.
  ASSERT_TRUE(a->agregar_claro(usuarios::ARCHIVO, usuarios::ETIQUETA, R"({"id":"x","id":"y"})").ok());
  EXPECT_EQ(usuarios::listar(*a).valor().size(), 3u);
  EXPECT_EQ(ana.usuario, "ana");
}

TEST_F(Usuarios, PorReferencia) {
  auto ana = crear("ana");
  auto bruno = crear("bruno", "gerente");
  // The reference is built from uppercase text and still finds ana, so the case of the login does
  // not matter.
  auto r = usuarios::por_referencia(*a, acceso::referencia("ANA"));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->id, ana.id);
  EXPECT_EQ(usuarios::por_referencia(*a, acceso::referencia("nadie")).error(),
            "ese código no corresponde a nadie de esta caja");
  ASSERT_TRUE(usuarios::cambiar_estado(*a, ana.id, false).ok());
  EXPECT_EQ(usuarios::por_referencia(*a, acceso::referencia("ana")).error(), "ese usuario está dado de baja");
  (void)bruno;
}

TEST_F(Usuarios, ElUltimoGerenteActivoNoSeDaDeBaja) {
  // Fixes the time at 1000, so that the later move to 5000 can be recognised in the version that
  // reactivation appends.
  RelojFijo reloj(1000);
  auto g1 = crear("gerente1", "gerente");
  auto c = crear("cajero1");
  // The active cashier does not count: what matters is whether another manager would remain.
  EXPECT_EQ(usuarios::cambiar_estado(*a, g1.id, false).error(), "no se puede dar de baja al único gerente activo");
  EXPECT_EQ(usuarios::cambiar_estado(*a, "nadie", false).error(), "ese usuario no existe");
  ASSERT_TRUE(usuarios::cambiar_estado(*a, c.id, false).ok());
  auto g2 = crear("gerente2", "gerente");
  ASSERT_TRUE(usuarios::cambiar_estado(*a, g1.id, false).ok());
  // Already inactive, still refused when no other manager is active.
  EXPECT_EQ(usuarios::cambiar_estado(*a, g2.id, false).error(), "no se puede dar de baja al único gerente activo");
  // Reactivating an active user appends a new version with a new time.
  reloj.poner(5000);
  auto de_nuevo = usuarios::cambiar_estado(*a, g2.id, true);
  ASSERT_TRUE(de_nuevo.ok());
  EXPECT_EQ(de_nuevo->momento, 5000u);
}

TEST_F(Usuarios, CambiarContrasenaYAsignarCaja) {
  auto u = crear("ana");
  // Kept from before the change, to show that a new code really replaces the stored verifier.
  const auto antes = usuarios::actuales(*a).valor()[0].verificador;
  EXPECT_EQ(usuarios::cambiar_contrasena(*a, "nadie", "123456789012").error(),
            "ese código es una secuencia seguida; poné otro");  // the code is checked first
  EXPECT_EQ(usuarios::cambiar_contrasena(*a, "nadie", "730461482915").error(), "ese usuario no existe");
  ASSERT_TRUE(usuarios::cambiar_contrasena(*a, u.id, "730461482915").ok());
  EXPECT_NE(usuarios::actuales(*a).valor()[0].verificador, antes);

  const std::string largo = "el identificador de la caja no tiene el largo esperado";
  // The value is trimmed and must then have 64 characters, so 63 and 65 fail while 64 with blanks
  // around it passes. Blanks alone are accepted and clear the box stored by the previous row. The
  // column guardada is checked only for accepted rows.
  struct Caso {
    std::string caja, error, guardada;
  } casos[] = {
      {" abc", largo, ""},
      {std::string(63, 'a'), largo, ""},
      {std::string(65, 'a'), largo, ""},
      {"  " + std::string(64, 'z') + " ", "", std::string(64, 'z')},
      {"   ", "", ""},
  };
  for (const auto& c : casos) {
    auto r = usuarios::asignar_caja(*a, u.id, c.caja);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(r->caja_asignada, c.guardada);
    } else {
      EXPECT_EQ(r.error(), c.error);
    }
  }
  EXPECT_EQ(usuarios::asignar_caja(*a, "nadie", "").error(), "ese usuario no existe");
}

TEST_F(Usuarios, UnArchivoDeUsuariosIlegibleEsUnErrorNoUnaListaVacia) {
  // Read as empty, an unreadable file would let a second person take an existing login.
  std::filesystem::create_directory(a.dir.ruta() / "usuarios.vlk");
  EXPECT_FALSE(usuarios::listar(*a).ok());
  auto u = usuarios::crear(*a, {"ana", "Ana", "gerente", "482915730461", "", "yo"});
  ASSERT_FALSE(u.ok());
  EXPECT_NE(u.error().find("no se pudo leer el registro protegido"), std::string::npos) << u.error();
  // Changing a state also has to read the users first, so it fails as well instead of answering
  // from an empty list.
  EXPECT_FALSE(usuarios::cambiar_estado(*a, "x", false).ok());
}

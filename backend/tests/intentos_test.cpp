/*
 * Counts wrong codes in a directory's intentos.json and checks the waits they bring, the text of
 * the refusal and the odd contents the file may hold. Turno is handed the time by its caller,
 * while the free functions take only the directory, so their tests fix the clock with RelojFijo.
 * probar joins the steps: it refuses during a wait, otherwise runs the attempt, then records the
 * failure or clears the count. The last two tests run eight threads on one directory to show that
 * no failure is lost and that the attempts do not all slip past the check together.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

#include "apoyo/almacen_prueba.hpp"
#include "apoyo/carpeta.hpp"
#include "intentos.hpp"

namespace {

constexpr std::uint64_t T0 = 1'700'000'000'000;

// The wording stays plural for one second too, so a wait of 1 reads "1 segundos".
std::string espera(std::uint64_t s) {
  return "demasiados códigos equivocados; hay que esperar " + std::to_string(s) + " segundos";
}

}  // namespace

TEST(Intentos, EsperasSegunCodigosEquivocados) {
  // Wrong codes in a row -> the wait; each row starts from a clean directory and counts up at T0.
  struct Caso {
    std::uint32_t fallidos;
    // The first four cost nothing; from the fifth the wait is 15000 ms doubled for each further
    // code. The ninth gives 15000 * 16 = 240000, and the tenth would give 480000 but stops at the
    // cap of 300000.
    std::uint64_t espera_ms;
  } casos[] = {{1, 0}, {4, 0}, {5, 15000}, {6, 30000}, {7, 60000}, {8, 120000}, {9, 240000}, {10, 300000}, {40, 300000}};
  for (const auto& c : casos) {
    CarpetaTemporal dir;
    intentos::Turno t(dir.ruta());
    // fallo counts even while a wait is running; only permitir refuses. Since every call passes
    // T0, the end of the wait is T0 plus the last wait, not a sum of them.
    for (std::uint32_t i = 0; i < c.fallidos; ++i) t.fallo(T0);
    auto r = t.leer();
    EXPECT_EQ(r.fallidos, c.fallidos);
    EXPECT_EQ(r.hasta, c.espera_ms ? T0 + c.espera_ms : 0) << c.fallidos;
    auto p = t.permitir(T0);
    if (c.espera_ms == 0) EXPECT_TRUE(p.ok());
    else EXPECT_EQ(p.error(), espera(c.espera_ms / 1000));
    // The end is inclusive: at exactly T0 + espera_ms the code is allowed.
    EXPECT_TRUE(t.permitir(T0 + c.espera_ms).ok());
  }
}

TEST(Intentos, TextoRedondeaHaciaArriba) {
  CarpetaTemporal dir;
  intentos::Turno t(dir.ruta());
  for (int i = 0; i < 5; ++i) t.fallo(T0);
  struct Caso {
    std::uint64_t despues_ms;
    std::uint64_t segundos;  // 0: allowed
  } casos[] = {{0, 15}, {1, 15}, {999, 15}, {1000, 14}, {14200, 1}, {14999, 1}, {15000, 0}, {99999, 0}};
  for (const auto& c : casos) {
    auto p = t.permitir(T0 + c.despues_ms);
    if (c.segundos == 0) EXPECT_TRUE(p.ok()) << c.despues_ms;
    else EXPECT_EQ(p.error(), espera(c.segundos)) << c.despues_ms;
  }
  // Before the epoch the clock reads 0, and any wait set refuses.
  EXPECT_FALSE(t.permitir(0).ok());
}

TEST(Intentos, ElArchivoYSusCasosRaros) {
  CarpetaTemporal dir;
  intentos::Turno t(dir.ruta());
  t.fallo(T0);
  EXPECT_EQ(dir.leer("intentos.json"), R"({"fallidos":1,"hasta":0})");
  struct stat st {};
  ASSERT_EQ(::stat((dir.ruta() / "intentos.json").c_str(), &st), 0);
  // Only the owner may read or write the file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The count never decays: after a wait ends the next wrong code waits longer.
  for (int i = 0; i < 4; ++i) t.fallo(T0);
  // The fifth failure's wait ended at T0 + 15000, so this sixth one falls outside it and still
  // earns 30000 ms, counted from its own time.
  t.fallo(T0 + 20000);
  EXPECT_EQ(t.leer().hasta, T0 + 20000 + 30000);

  t.acierto();
  EXPECT_FALSE(std::filesystem::exists(dir.ruta() / "intentos.json"));
  t.fallo(T0);
  EXPECT_EQ(t.leer().fallidos, 1u);

  // Content that does not parse whole counts as no failures and no wait: a missing field, plain
  // garbage, a repeated key, a negative number. The same Turno sees each text because it reads the
  // file again on every call.
  const char* como_nada[] = {R"({"fallidos":3})", R"({"hasta":99999999999999})", "basura",
                             R"({"fallidos":3,"fallidos":3,"hasta":1})", R"({"fallidos":-1,"hasta":1})"};
  for (const char* texto : como_nada) {
    dir.escribir("intentos.json", texto);
    EXPECT_EQ(t.leer().fallidos, 0u) << texto;
    EXPECT_EQ(t.leer().hasta, 0u) << texto;
    EXPECT_TRUE(t.permitir(T0).ok()) << texto;
  }

  // The count stays at the largest 32-bit value; wrapping to 0 would take the wait away.
  dir.escribir("intentos.json", R"({"fallidos":4294967295,"hasta":0})");
  t.fallo(T0);
  EXPECT_EQ(t.leer().fallidos, 4294967295u);
  EXPECT_EQ(t.leer().hasta, T0 + 300000);
  dir.escribir("intentos.json", R"({"fallidos":9,"hasta":0})");
  // Only 615 ms are left below the 64-bit maximum, so adding the tenth failure's 300000 stops at
  // that maximum instead of wrapping to a time long past.
  t.fallo(18446744073709551000u);
  EXPECT_EQ(t.leer().hasta, 18446744073709551615u);
}

TEST(Intentos, ProbarSigueElProtocolo) {
  CarpetaTemporal dir;
  RelojFijo reloj(T0);  // the wait must not run out while the test runs
  int pruebas = 0;
  auto mal = [&]() -> Resultado<int> { ++pruebas; return fallo("ese código no abre esta caja"); };
  auto bien = [&]() -> Resultado<int> { ++pruebas; return 1; };
  for (int i = 0; i < 4; ++i) EXPECT_EQ(intentos::probar(dir.ruta(), mal).error(), "ese código no abre esta caja");
  EXPECT_EQ(intentos::leer(dir.ruta()).fallidos, 4u);
  // A right code removes the file, so the five failures that follow count from one again and only
  // the last sets a wait.
  EXPECT_TRUE(intentos::probar(dir.ruta(), bien).ok());
  EXPECT_FALSE(std::filesystem::exists(dir.ruta() / "intentos.json"));
  for (int i = 0; i < 5; ++i) (void)intentos::probar(dir.ruta(), mal);
  const int antes = pruebas;
  const auto guardado = dir.leer("intentos.json");
  // While waiting nothing is tried and nothing changes, right code or wrong.
  auto r = intentos::probar(dir.ruta(), bien);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("demasiados códigos equivocados; hay que esperar ", 0), 0u);
  EXPECT_EQ(pruebas, antes);
  EXPECT_EQ(dir.leer("intentos.json"), guardado);
  // Once the wait is over the next code is tried again.
  reloj.poner(T0 + 15000);
  EXPECT_TRUE(intentos::probar(dir.ruta(), bien).ok());
  EXPECT_EQ(pruebas, antes + 1);
}

TEST(Intentos, OchoCodigosEquivocadosEnParaleloCuentanOcho) {
  CarpetaTemporal dir;
  RelojFijo reloj(T0);
  std::latch salida(8);
  std::vector<std::thread> hilos;
  for (int i = 0; i < 8; ++i)
    hilos.emplace_back([&] {
      // The latch holds the threads until all eight have arrived, so their read and write of the
      // count really compete.
      salida.arrive_and_wait();
      intentos::fallo(dir.ruta());
    });
  // Joining comes before the check, and before dir and salida, which the threads hold by
  // reference, go out of scope.
  for (auto& h : hilos) h.join();
  EXPECT_EQ(intentos::leer(dir.ruta()).fallidos, 8u);
}

TEST(Intentos, EnParaleloNoPasanTodosLaPruebaAlMismoTiempo) {
  CarpetaTemporal dir;
  RelojFijo reloj(T0);
  std::atomic<int> probados{0};
  std::latch salida(8);
  std::vector<std::thread> hilos;
  for (int i = 0; i < 8; ++i)
    hilos.emplace_back([&] {
      salida.arrive_and_wait();
      (void)intentos::probar(dir.ruta(), [&]() -> Resultado<int> {
        ++probados;
        return fallo("ese código no abre esta caja");
      });
    });
  for (auto& h : hilos) h.join();
  // The fifth wrong code sets the wait, so the last three are refused without being tried.
  EXPECT_EQ(probados.load(), 5);
  // The three refused calls add nothing; had they counted, this would read 8.
  EXPECT_EQ(intentos::leer(dir.ruta()).fallidos, 5u);
}

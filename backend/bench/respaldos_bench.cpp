// Backup of a data directory holding 100,000 sale-sized sealed records, against a plain `cp -r`
// of the same files in the same run, and the verification of that backup.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/reloj.hpp"
#include "almacen.hpp"
#include "respaldos.hpp"

namespace fs = std::filesystem;
using Reloj = std::chrono::steady_clock;

namespace {

double segundos(Reloj::duration d) { return std::chrono::duration<double>(d).count(); }

// Takes the vector by value, so the caller's order is kept. It needs at least one element; the
// five rounds give index 2, the true middle.
double mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A plaintext about the size of a recorded sale with two lines and its deductions.
std::string venta(int i) {
  // 1000000 + i keeps seven digits for all 100,000 records, and with the 25 letters the id is
  // always 32 characters, so each plaintext has the same length.
  std::string s = R"({"id":")" + std::to_string(1000000 + i) + std::string(25, 'a') +
                  R"(","operacion_id":"0123456789abcdef0123456789abcdef","terminal_id":")" + std::string(64, 'e') +
                  R"(","usuario_id":"0123456789abcdef","moneda":"ARS","medio":"tarjeta","cuotas":1,)"
                  R"("renglones":[{"producto_id":"p1","nombre":"Yerba 1kg","cantidad":2,"precio_centavos":450000,)"
                  R"("iva_base10000":2100},{"producto_id":"p2","nombre":"Azúcar 1kg","cantidad":1,)"
                  R"("precio_centavos":120000,"iva_base10000":2100}],"bruto_centavos":1020000,"descuento_centavos":0,)"
                  R"("comision_centavos":30600,"impuesto_comision_centavos":6426,"retenciones_centavos":0,)"
                  R"("neto_centavos":982974,"creado_en":1765000000000})";
  return s;
}

}  // namespace

// Builds the data directory once, then in each round times the backup, its verification, a plain
// copy and a copy with sync. Medians are reported, so one slow round doesn't decide the result. A
// failing step ends the run with code 1.
int velkora_bench(int, char**) {
  constexpr int REGISTROS = 100000;
  constexpr int VUELTAS = 5;
  // mkdtemp replaces the X's in place, so it needs a writable buffer that outlives the call, not a
  // temporary string.
  std::string plantilla = (fs::temp_directory_path() / "velkora-bench-XXXXXX").string();
  const fs::path dir = ::mkdtemp(plantilla.data());
  auto a = almacen::Almacen::crear(dir, Secreto(reloj::azar(32)));

  // The log is written sealed in one go: appending 100,000 records one flush at a time would
  // measure the disk, not the backup.
  {
    // The enclosing block closes the stream, which writes out its buffer before the file's size is
    // taken and the backup reads it.
    std::ofstream f(dir / "ventas.vlk", std::ios::binary);
    for (int i = 0; i < REGISTROS; ++i) {
      auto r = a->cifrar("velkora:venta:v1", venta(i));
      f.write(reinterpret_cast<const char*>(r->data()), static_cast<std::streamsize>(r->size()));
    }
  }
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // first round. The copy commands name it, and cp would fail without it.
  std::ofstream(dir / "clave.vlk") << "{\n  \"version\": 1,\n  \"envolturas\": []\n}";
  const auto tamano = fs::file_size(dir / "ventas.vlk");

  std::vector<double> t_respaldo, t_cp, t_cp_sync, t_verificar;
  for (int v = 0; v < VUELTAS; ++v) {
    auto t0 = Reloj::now();
    auto r = respaldos::crear(*a, "bench", std::string(64, 'e'));
    auto t1 = Reloj::now();
    if (!r) {
      std::fprintf(stderr, "respaldo: %s\n", r.error().c_str());
      return 1;
    }
    t_respaldo.push_back(segundos(t1 - t0));

    t0 = Reloj::now();
    // Verification uses the id the backup just returned, so it must run before that backup's
    // folder is deleted at the end of the round.
    auto ok = respaldos::verificar(*a, r->id, "bench", std::string(64, 'e'));
    t1 = Reloj::now();
    if (!ok) {
      std::fprintf(stderr, "verificación: %s\n", ok.error().c_str());
      return 1;
    }
    t_verificar.push_back(segundos(t1 - t0));

    // The copy goes beside the data directory, not inside it, so it never becomes part of the data
    // being backed up.
    const fs::path destino = dir.parent_path() / (dir.filename().string() + "-cp");
    const std::string orden = "cp -r '" + (dir / "ventas.vlk").string() + "' '" + (dir / "clave.vlk").string() +
                              "' '" + destino.string() + "'";
    // cp with two sources needs an existing folder as its target. It is created before the timer
    // starts, but the time does include launching the shell and cp.
    fs::create_directories(destino);
    t0 = Reloj::now();
    if (std::system(orden.c_str()) != 0) return 1;
    t1 = Reloj::now();
    t_cp.push_back(segundos(t1 - t0));
    fs::remove_all(destino);

    // The backup flushes every copy to stable storage; a copy that does the same.
    fs::create_directories(destino);
    // With && the sync runs only if the copy succeeded, and a failure of either one gives a
    // non-zero status. Only the two copied files are named, so sync isn't asked to flush the whole
    // system.
    const std::string con_sync = orden + " && sync '" + (destino / "ventas.vlk").string() + "' '" +
                                 (destino / "clave.vlk").string() + "'";
    t0 = Reloj::now();
    if (std::system(con_sync.c_str()) != 0) return 1;
    t1 = Reloj::now();
    t_cp_sync.push_back(segundos(t1 - t0));
    fs::remove_all(destino);
    // Each round deletes its own backup, so the next one starts from the same directory contents
    // and disk use doesn't grow with the rounds.
    fs::remove_all(dir / respaldos::CARPETA / r->id);
  }

  const double r = mediana(t_respaldo), c = mediana(t_cp), cs = mediana(t_cp_sync), ver = mediana(t_verificar);
  std::printf("datos: %d registros, %.1f MiB\n", REGISTROS, static_cast<double>(tamano) / (1024.0 * 1024.0));
  std::printf("respaldo (mediana de %d): %.3f s\n", VUELTAS, r);
  std::printf("cp -r de los mismos archivos: %.3f s\n", c);
  // A ratio of 2.00 means the backup took twice as long as the plain copy; the next line gives the
  // same ratio against the copy with sync.
  std::printf("proporción respaldo / cp -r: %.2f\n", r / c);
  std::printf("cp -r y sync de las copias: %.3f s (proporción respaldo / eso: %.2f)\n", cs, r / cs);
  std::printf("verificación: %.3f s (%.2f veces el cp -r)\n", ver, ver / c);
  fs::remove_all(dir);
  return 0;
}

// The checkpoint beside the audit log: after a start an append checks only what follows it, the
// whole chain is checked in the background right after the sign-in, and a checkpoint that does
// not match the log it sits beside is never trusted.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "apoyo/estacion.hpp"
#include "auditoria.hpp"
#include "main.hpp"
#include "prueba_comun.hpp"

namespace {

namespace fs = std::filesystem;
using almacen::Almacen;
using almacen::Bytes;
using auditoria::EventoAuditoria;
using registro::Json;

const std::string PUNTO = "auditoria.punto";
const std::string ETIQUETA_PUNTO = "velkora:punto:v1:auditoria.vlk";

class ConPunto : public prueba::ConDirectorio {
 protected:
  void SetUp() override {
    ConDirectorio::SetUp();
    almacen::fijar_punto_cada(4);
  }
  void TearDown() override {
    almacen::fijar_punto_cada(almacen::PUNTO_CADA);
    ConDirectorio::TearDown();
  }

  Resultado<EventoAuditoria> agregar(std::string_view accion) {
    return auditoria::agregar(*tienda, "s1", {"Kiosco", "u1", "t1"}, accion, "iniciada", "venta", "op",
                              Json::object());
  }
  // Events "a0", "a1", ... appended one by one; the last one's hash.
  std::string agregar_varios(int n) {
    std::string cabeza;
    for (int i = 0; i < n; ++i) {
      auto e = agregar("a" + std::to_string(i));
      EXPECT_TRUE(e.ok()) << e.error();
      cabeza = e.ok() ? e->hash : "";
    }
    return cabeza;
  }
  // As after the program starts again: no store of this directory remembers anything.
  void reiniciar() {
    tienda.reset();
    tienda = Almacen::crear(dir, prueba::clave_fija());
  }
  fs::path log() const { return dir / auditoria::ARCHIVO; }

  // Where each sealed record of the log begins: 17 header bytes, the length in bytes 13 to 16.
  static std::vector<std::size_t> inicios(const Bytes& b) {
    std::vector<std::size_t> v;
    for (std::size_t p = 0; p + 17 <= b.size();) {
      v.push_back(p);
      p += 17 + (std::size_t{b[p + 13]} << 24 | std::size_t{b[p + 14]} << 16 | std::size_t{b[p + 15]} << 8 | b[p + 16]);
    }
    return v;
  }
  // The log with its i-th event changed and sealed again in place (same length), everything
  // else byte for byte as it was: tampering by someone holding the data key.
  Bytes con_evento_cambiado(const Bytes& b, std::size_t i, const std::function<void(EventoAuditoria&)>& cambio) {
    auto v = *tienda->descifrar_todos_estricto<EventoAuditoria>(b, auditoria::ETIQUETA);
    cambio(v[i]);
    const auto s = *tienda->cifrar(auditoria::ETIQUETA, registro::a_texto(v[i]));
    const auto p = inicios(b);
    const std::size_t fin = i + 1 < p.size() ? p[i + 1] : b.size();
    EXPECT_EQ(s.size(), fin - p[i]);
    Bytes r = b;
    std::copy(s.begin(), s.end(), r.begin() + static_cast<std::ptrdiff_t>(p[i]));
    return r;
  }
  Json punto() { return *tienda->leer_unico<Json>(PUNTO, ETIQUETA_PUNTO); }
  // The checkpoint with some fields changed, sealed again under the data key.
  void reescribir_punto(const std::function<void(Json&)>& cambio) {
    Json j = punto();
    cambio(j);
    prueba::escribir_bytes(dir / PUNTO, *tienda->cifrar(ETIQUETA_PUNTO, j.dump()));
  }
  static std::uint64_t nodo(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_ino;
  }
};

// What the checkpoint holds, and when it is written: after the flush of every fourth event,
// without a flush of its own, beside the log under a name backups leave out.
TEST_F(ConPunto, EscritoCadaTantosEventosSinConfirmarseAParte) {
  std::vector<std::string> hashes;
  for (int i = 0; i < 9; ++i) {
    const auto antes = almacen::sonda::cuenta().archivos;
    auto e = agregar("a" + std::to_string(i));
    ASSERT_TRUE(e.ok()) << e.error();
    EXPECT_EQ(almacen::sonda::cuenta().archivos, antes + 1) << i;
    hashes.push_back(e->hash);
    EXPECT_EQ(fs::exists(dir / PUNTO), i >= 3) << i;
    if (i >= 3) {
      EXPECT_EQ(punto()["cuenta"], i >= 7 ? 8 : 4) << i;
    }
  }
  const Bytes b = prueba::leer_bytes(log());
  const auto p = inicios(b);
  ASSERT_EQ(p.size(), 9u);
  const Json j = punto();
  EXPECT_EQ(j["nodo"], nodo(log()));
  EXPECT_EQ(j["desplazamiento"], p[7]);
  EXPECT_EQ(j["largo"], p[8]);
  EXPECT_EQ(j["ultimo"], hex::a_hex(std::span(b).subspan(p[7], p[8] - p[7])));
  EXPECT_EQ(j["estado"], hashes[7]);
  std::vector<std::string> sellados;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".vlk") sellados.push_back(e.path().filename().string());
  EXPECT_EQ(sellados, std::vector<std::string>{"auditoria.vlk"});
}

// Only the events after the checkpoint are checked at the first append after a start: a change
// before it goes unseen there, and `verificar` (the whole chain) finds it; from then on every
// append is refused, by every store and after a start too.
TEST_F(ConPunto, TrasArrancarSoloSeRevisaLoQueSigueAlPunto) {
  struct Caso {
    const char* nombre;
    bool resellado;        // the event changed and sealed again; otherwise one byte of it flipped
    std::string rechazo;   // what every append answers once the check found it
  };
  const Caso casos[] = {{"evento cambiado", true, std::string(auditoria::TEXTO_DANADA)},
                        {"registro que no autentica", false, std::string(almacen::TEXTO_AUTENTICACION)}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    fs::remove(log());
    reiniciar();
    const std::string cabeza = agregar_varios(6);
    Bytes b = prueba::leer_bytes(log());
    if (c.resellado)
      b = con_evento_cambiado(b, 1, [](auto& e) { e.accion = "a9"; });
    else
      b[inicios(b)[1] + 30] ^= 0x01;
    prueba::escribir_bytes(log(), b);
    reiniciar();
    auto e = agregar("a6");
    ASSERT_TRUE(e.ok()) << e.error();
    EXPECT_EQ(e->hash_anterior, cabeza);

    auto r = auditoria::verificar(*tienda);
    if (c.resellado) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_FALSE(r->valida);
      EXPECT_EQ(r->primer_error, 1u);
      EXPECT_EQ(r->total, 7u);
    } else {
      EXPECT_EQ(r.ok() ? "valid" : r.error(), almacen::TEXTO_AUTENTICACION);
    }
    EXPECT_FALSE(fs::exists(dir / PUNTO));
    EXPECT_EQ(agregar("x").error(), c.rechazo);
    auto otra = Almacen::crear(dir, prueba::clave_fija());
    EXPECT_EQ(auditoria::agregar(*otra, "s", {"K", "u", "t"}, "x", "iniciada", "y", "z", Json::object()).error(),
              c.rechazo);
    otra.reset();
    reiniciar();
    EXPECT_EQ(agregar("x").error(), c.rechazo);
    EXPECT_EQ(inicios(prueba::leer_bytes(log())).size(), 7u);
  }
}

// Two whole sealed events swapped in place (no key needed): the chain breaks at the first of them.
Bytes con_intercambio(const Bytes& b, const std::vector<std::size_t>& p, std::size_t i) {
  EXPECT_EQ(p[i + 1] - p[i], p[i + 2] - p[i + 1]);
  Bytes r = b;
  std::copy(b.begin() + static_cast<std::ptrdiff_t>(p[i + 1]), b.begin() + static_cast<std::ptrdiff_t>(p[i + 2]),
            r.begin() + static_cast<std::ptrdiff_t>(p[i]));
  std::copy(b.begin() + static_cast<std::ptrdiff_t>(p[i]), b.begin() + static_cast<std::ptrdiff_t>(p[i + 1]),
            r.begin() + static_cast<std::ptrdiff_t>(p[i + 1]));
  return r;
}

// A break before the checkpoint that `verificar` walks past is forgotten by the appends whatever
// ends the log after it, a torn tail included: the check answers that tail (the call fails on
// it), and every append after a start still refuses.
TEST_F(ConPunto, UnCorteAntesDeUnaColaRotaTambienBloquea) {
  struct Caso {
    const char* nombre;
    std::function<void(Bytes&, const Bytes& ultimo)> cola;
  };
  const Caso casos[] = {
      {"sin cola", [](Bytes&, const Bytes&) {}},
      {"un registro entero con la etiqueta en ceros",
       [](Bytes& b, const Bytes& u) {
         b.insert(b.end(), u.begin(), u.end());
         std::fill(b.end() - 16, b.end(), 0);
       }},
      {"un registro que pasa del final", [](Bytes& b, const Bytes& u) { b.insert(b.end(), u.begin(), u.begin() + 30); }},
      {"solo ceros", [](Bytes& b, const Bytes&) { b.insert(b.end(), 40, 0); }},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    fs::remove(log());
    fs::remove(dir / PUNTO);
    reiniciar();
    agregar_varios(6);  // the checkpoint covers events 0 to 3
    const Bytes sano = prueba::leer_bytes(log());
    const auto p = inicios(sano);
    Bytes b = con_intercambio(sano, p, 1);
    c.cola(b, Bytes(sano.begin() + static_cast<std::ptrdiff_t>(p[5]), sano.end()));
    prueba::escribir_bytes(log(), b);
    reiniciar();
    auto r = auditoria::verificar(*tienda);
    if (r.ok()) {
      EXPECT_FALSE(r->valida);
      EXPECT_EQ(r->primer_error, 1u);
    } else {
      EXPECT_EQ(r.error(), almacen::TEXTO_TRUNCADO);
    }
    EXPECT_FALSE(fs::exists(dir / PUNTO));
    reiniciar();
    auto e = agregar("x");
    EXPECT_EQ(e.ok() ? "accepted" : e.error(), auditoria::TEXTO_DANADA);
  }
}

// A check stopped before its end (the one in the background, at a new sign-in or the program's
// close) says so and forgets nothing: what it saw of a sound chain is no break.
TEST_F(ConPunto, UnaRevisionDetenidaNoOlvidaElPunto) {
  agregar_varios(6);
  std::stop_source alto;
  alto.request_stop();
  auto r = auditoria::verificar(*tienda, alto.get_token());
  EXPECT_EQ(r.ok() ? "checked" : r.error(), auditoria::TEXTO_DETENIDA);
  EXPECT_TRUE(fs::exists(dir / PUNTO));
  reiniciar();
  EXPECT_TRUE(agregar("x").ok());
}

// A change at the checkpoint's own event or after it blocks the first append after a start, and
// leaves the log as it was.
TEST_F(ConPunto, UnCambioDesdeElPuntoBloqueaElPrimerAgregado) {
  agregar_varios(6);  // the checkpoint covers events 0 to 3
  const Bytes sano = prueba::leer_bytes(log()), punto_sano = prueba::leer_bytes(dir / PUNTO);
  for (std::size_t i : {3u, 4u, 5u}) {
    SCOPED_TRACE(i);
    const Bytes cambiado = con_evento_cambiado(sano, i, [](auto& e) { e.entidad = "otra!"; });
    prueba::escribir_bytes(log(), cambiado);
    prueba::escribir_bytes(dir / PUNTO, punto_sano);
    reiniciar();
    EXPECT_EQ(agregar("x").error(), auditoria::TEXTO_DANADA);
    EXPECT_EQ(prueba::leer_bytes(log()), cambiado);
    auto r = auditoria::verificar(*tienda);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->primer_error, i);
  }
}

// A checkpoint that does not match the log is not trusted: the whole chain is checked, which
// finds the change made before the checkpoint (refused) and passes the sound chain (accepted).
TEST_F(ConPunto, UnPuntoQueNoCorrespondeNoSeUsa) {
  const std::string cabeza = agregar_varios(6);
  const Bytes sano = prueba::leer_bytes(log()), punto_sano = prueba::leer_bytes(dir / PUNTO);
  const Bytes cambiado = con_evento_cambiado(sano, 1, [](auto& e) { e.accion = "a9"; });
  const auto p = inicios(sano);
  auto danar = [&](std::size_t en) {
    return [&, en] {
      Bytes b = punto_sano;
      b[en < b.size() ? en : b.size() - 1] ^= 0x10;
      prueba::escribir_bytes(dir / PUNTO, b);
    };
  };
  struct Caso {
    const char* nombre;
    std::function<void()> cambio;
  };
  const Caso casos[] = {
      {"dañado al principio", danar(0)},
      {"dañado en el medio", danar(punto_sano.size() / 2)},
      {"dañado al final", danar(punto_sano.size())},
      {"vacío", [&] { prueba::escribir_bytes(dir / PUNTO, {}); }},
      {"sellado con otra clave",
       [&] {
         Secreto otra(32);
         for (int i = 0; i < 32; ++i) otra.datos()[i] = static_cast<std::uint8_t>(100 + i);
         auto ajena = Almacen::crear(fs::path(dir) / "ajena", std::move(otra));
         prueba::escribir_bytes(dir / PUNTO, *ajena->cifrar(ETIQUETA_PUNTO, punto().dump()));
       }},
      {"de otro registro",
       [&] { prueba::escribir_bytes(dir / PUNTO, *tienda->cifrar("velkora:punto:v1:ventas.vlk", punto().dump())); }},
      {"más allá del final",
       [&] {
         reescribir_punto([&](Json& j) {
           j["desplazamiento"] = j["desplazamiento"].get<std::uint64_t>() + sano.size();
           j["largo"] = j["largo"].get<std::uint64_t>() + sano.size();
         });
       }},
      {"el registro es más corto que el que nombra", [&] {
         reescribir_punto([&](Json& j) { j["ultimo"] = j["ultimo"].get<std::string>().substr(2); });
       }},
      {"nombra otro lugar del registro",
       [&] {
         reescribir_punto([&](Json& j) {
           j["desplazamiento"] = p[2];
           j["largo"] = p[3];
         });
       }},
      {"el log restaurado es más corto",
       [&] {
         Bytes b = prueba::leer_bytes(log());
         b.resize(p[3]);
         prueba::escribir_bytes(log(), b);
       }},
      {"otro registro en su lugar",
       [&] {
         prueba::escribir_bytes(log(), con_evento_cambiado(prueba::leer_bytes(log()), 3, [](auto&) {}));
       }},
      {"otro archivo con los mismos bytes",  // last: the log's inode changes for good
       [&] {
         fs::copy_file(log(), dir / "copia");
         fs::rename(dir / "copia", log());
       }},
  };
  // Untouched, the checkpoint is trusted: the change before it is not seen.
  prueba::escribir_bytes(log(), cambiado);
  reiniciar();
  ASSERT_TRUE(agregar("x").ok());
  for (const auto& c : casos) {
    for (bool danado : {true, false}) {
      SCOPED_TRACE(std::string(c.nombre) + (danado ? ", log changed" : ", log sound"));
      prueba::escribir_bytes(log(), danado ? cambiado : sano);
      prueba::escribir_bytes(dir / PUNTO, punto_sano);
      c.cambio();
      reiniciar();
      auto e = agregar("x");
      if (danado) {
        EXPECT_EQ(e.ok() ? "accepted" : e.error(), auditoria::TEXTO_DANADA);
      } else if (!e.ok()) {
        ADD_FAILURE() << e.error();
      } else {
        auto r = auditoria::verificar(*tienda);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_TRUE(r->valida);
        EXPECT_EQ(r->cabeza, e->hash);
      }
    }
  }
}

// A crash that tore the last event after a checkpoint: the first append after the start cuts it
// and goes on, whether sound events follow the checkpoint or none does; and a checkpoint that
// covers the whole log leaves nothing to walk.
TEST_F(ConPunto, TrasUnCorteElPrimerAgregadoCortaLaColaYSigue) {
  for (int previos : {4, 6}) {
    for (bool caida : {true, false}) {
      SCOPED_TRACE(std::to_string(previos) + (caida ? " with a torn last event" : ""));
      fs::remove(log());
      fs::remove(dir / PUNTO);
      reiniciar();
      agregar_varios(previos);
      ASSERT_TRUE(fs::exists(dir / PUNTO));
      if (caida) {
        almacen::sonda::armar(almacen::sonda::Falla::caer, 1, 40);
        EXPECT_FALSE(agregar("cortado").ok());
      }
      reiniciar();
      for (const char* accion : {"despues", "otra"}) {
        auto e = agregar(accion);
        ASSERT_TRUE(e.ok()) << e.error();
      }
      auto r = auditoria::verificar(*tienda);
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_TRUE(r->valida);
      EXPECT_EQ(r->total, static_cast<std::uint64_t>(previos + 2));
      auto v = *tienda->leer_estricto<EventoAuditoria>(auditoria::ARCHIVO, auditoria::ETIQUETA);
      EXPECT_EQ(v[static_cast<std::size_t>(previos)].accion, "despues");
    }
  }
}

// The program after a start: the sign-in appends from the checkpoint, and the reading started
// right after it checks the whole chain, so a change made before the checkpoint is caught at
// every start (an old checkpoint put back after it was found included) and blocks the audited
// commands from then on; a sound chain goes on.
TEST(AuditoriaTrasEntrar, LaRevisionDeFondoBloqueaUnCambioAnteriorAlPunto) {
  struct PuntoCada {
    PuntoCada() { almacen::fijar_punto_cada(4); }
    ~PuntoCada() { almacen::fijar_punto_cada(almacen::PUNTO_CADA); }
  } punto_cada;
  for (bool cambiado : {false, true}) {
    SCOPED_TRACE(cambiado ? "two events swapped" : "sound");
    Estacion e;  // the set-up and its sign-in: 4 events, the checkpoint
    e.ok("cerrar_sesion");
    const fs::path log = e.dir() / auditoria::ARCHIVO, punto = e.dir() / PUNTO;
    ASSERT_TRUE(fs::exists(punto));
    const Bytes punto_guardado = prueba::leer_bytes(punto);
    if (cambiado) {
      const Bytes b = prueba::leer_bytes(log);
      std::vector<std::size_t> p;
      for (std::size_t i = 0; i + 17 <= b.size();) {
        p.push_back(i);
        i += 17 + (std::size_t{b[i + 13]} << 24 | std::size_t{b[i + 14]} << 16 | std::size_t{b[i + 15]} << 8 | b[i + 16]);
      }
      // The set-up's closing event and the sign-in's opening one; what follows them stays put.
      const auto en = [&](std::size_t i) { return b.begin() + static_cast<std::ptrdiff_t>(p[i]); };
      Bytes r(b.begin(), en(1));
      r.insert(r.end(), en(2), en(3));
      r.insert(r.end(), en(1), en(2));
      r.insert(r.end(), en(3), b.end());
      prueba::escribir_bytes(log, r);
    }
    for (int arranque = 0; arranque < 2; ++arranque) {
      SCOPED_TRACE(arranque == 0 ? "first start" : "the old checkpoint put back");
      if (arranque == 1) prueba::escribir_bytes(punto, punto_guardado);
      main::Estado estado(e.dir());
      auto s = main::despachar(estado, "abrir_sesion", Json{{"codigo", Estacion::CODIGO_GERENTE}}.dump());
      ASSERT_TRUE(s && s->ok) << (s ? s->texto : "?");
      main::calentar(estado);
      estado.calentamiento.join();
      auto c = main::despachar(estado, "cerrar_sesion", "{}");
      ASSERT_TRUE(c);
      EXPECT_EQ(c->ok ? "ok" : c->texto, cambiado ? std::string(auditoria::TEXTO_DANADA) : "ok");
      if (!cambiado) break;
    }
  }
}

}  // namespace

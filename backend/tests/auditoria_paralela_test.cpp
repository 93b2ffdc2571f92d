// The chain is checked across the cores; it must give exactly what the plain walk in order gives,
// the first bad index included, on sound and damaged logs alike.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "auditoria.hpp"
#include "prueba_comun.hpp"

namespace {

using almacen::Bytes;
using auditoria::EventoAuditoria;
using auditoria::IntegridadAuditoria;

// The check as a plain walk in order: open each record strictly, then follow the chain.
Resultado<IntegridadAuditoria> en_orden(const almacen::Almacen& a) {
  VK_TOMAR(auto eventos, a.leer_estricto<EventoAuditoria>(auditoria::ARCHIVO, auditoria::ETIQUETA));
  IntegridadAuditoria r;
  r.total = eventos.size();
  for (std::size_t i = 0; i < eventos.size(); ++i) {
    const auto& e = eventos[i];
    bool bien = false;
    if (auto datos = registro::analizar(e.datos_canonicos)) {
      auto canon = auditoria::valor_canonico(*datos);
      auto h = auditoria::calcular_hash(e);
      bien = canon && *canon == e.datos_canonicos && e.hash_anterior == r.cabeza && h && *h == e.hash;
    }
    if (!bien) {
      r.valida = false;
      r.primer_error = i;
      return r;
    }
    r.cabeza = e.hash;
  }
  return r;
}

class AuditoriaParalela : public prueba::ConDirectorio {
 protected:
  static constexpr std::size_t N = 12000;  // enough for every core to get a part

  // A sound chain of N events, sealed straight into the log (no flush per event).
  std::vector<EventoAuditoria> cadena() {
    std::vector<EventoAuditoria> v;
    std::string anterior(auditoria::GENESIS);
    for (std::size_t i = 0; i < N; ++i) {
      EventoAuditoria e;
      e.id = "e" + std::to_string(i);
      e.solicitud_id = "s" + std::to_string(i / 2);
      e.negocio_id = "Kiosco";
      e.usuario_id = "u1";
      e.terminal_id = "t1";
      e.accion = "registrar";
      e.fase = i % 2 ? "completada" : "iniciada";
      e.entidad = "venta";
      e.entidad_id = std::to_string(i);
      e.datos_canonicos = R"({"monto_centavos":)" + std::to_string(i * 10) + "}";
      e.ocurrido_en = 1'700'000'000'000 + i;
      e.hash_anterior = anterior;
      e.hash = *auditoria::calcular_hash(e);
      anterior = e.hash;
      v.push_back(std::move(e));
    }
    return v;
  }
  void escribir(const std::vector<EventoAuditoria>& v, std::size_t sin_autenticar = N, std::size_t cortar = 0) {
    Bytes b;
    for (std::size_t i = 0; i < v.size(); ++i) {
      auto s = *tienda->cifrar(auditoria::ETIQUETA, registro::a_texto(v[i]));
      if (i == sin_autenticar) s[s.size() - 1] ^= 1;
      b.insert(b.end(), s.begin(), s.end());
    }
    b.resize(b.size() - cortar);
    prueba::escribir_bytes(dir / auditoria::ARCHIVO, b);
  }
};

TEST_F(AuditoriaParalela, DaLoMismoQueElRecorridoEnOrden) {
  const auto sana = cadena();
  enum class Dano { ninguno, datos, enlace, hash, sellado, cola };
  // The log is read in pieces: pieces of some hundred events put piece edges all along the
  // chain and still split each piece among the cores.
  struct Restaurar {
    ~Restaurar() { almacen::fijar_tramo(almacen::TRAMO_LECTURA); }
  } restaurar;
  almacen::fijar_tramo(256 << 10);
  for (auto dano : {Dano::ninguno, Dano::datos, Dano::enlace, Dano::hash, Dano::sellado, Dano::cola})
    for (std::size_t k : {std::size_t{0}, std::size_t{4321}, N - 1}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(dano)) + " at " + std::to_string(k));
      auto v = sana;
      std::size_t sin_autenticar = N, cortar = 0;
      switch (dano) {
        case Dano::ninguno: break;
        case Dano::datos: v[k].datos_canonicos = R"({"monto_centavos":1})"; break;
        case Dano::enlace: v[k].hash_anterior = std::string(64, 'a'); break;
        case Dano::hash: v[k].hash = std::string(64, 'b'); break;
        case Dano::sellado: sin_autenticar = k; break;
        case Dano::cola: cortar = 5; break;
      }
      escribir(v, sin_autenticar, cortar);
      auto esperado = en_orden(*tienda);
      auto obtenido = auditoria::verificar(*tienda);
      ASSERT_EQ(obtenido.ok(), esperado.ok()) << (obtenido.ok() ? esperado.error() : obtenido.error());
      if (!esperado.ok()) {
        EXPECT_EQ(obtenido.error(), esperado.error());
        continue;
      }
      EXPECT_EQ(obtenido->valida, esperado->valida);
      EXPECT_EQ(obtenido->primer_error, esperado->primer_error);
      EXPECT_EQ(obtenido->total, esperado->total);
      EXPECT_EQ(obtenido->cabeza, esperado->cabeza);
      if (dano == Dano::ninguno) {
        EXPECT_TRUE(obtenido->valida);
        // The first append of a new store checks the whole chain the same way, and goes on.
        auto fresca = almacen::Almacen::crear(dir, prueba::clave_fija());
        auto e = auditoria::agregar(*fresca, "s", {"Kiosco", "u1", "t1"}, "x", "iniciada", "y", "z",
                                    registro::Json::object());
        ASSERT_TRUE(e.ok()) << e.error();
        EXPECT_EQ(e->hash_anterior, sana.back().hash);
      } else if (dano != Dano::cola && dano != Dano::sellado) {
        EXPECT_EQ(obtenido->primer_error, k);
        auto fresca = almacen::Almacen::crear(dir, prueba::clave_fija());
        EXPECT_EQ(auditoria::agregar(*fresca, "s", {"Kiosco", "u1", "t1"}, "x", "iniciada", "y", "z",
                                     registro::Json::object())
                      .error(),
                  auditoria::TEXTO_DANADA);
      }
    }
}

}  // namespace

#pragma once
// A store on a temporary data directory with a fixed data key, and a clock that tests set.
#include <chrono>
#include <memory>

#include "almacen.hpp"
#include "carpeta.hpp"
#include "base/reloj.hpp"

class AlmacenDePrueba {
 public:
  explicit AlmacenDePrueba(std::uint8_t semilla = 1) : almacen(almacen::Almacen::crear(dir.ruta(), clave(semilla))) {}
  static Secreto clave(std::uint8_t semilla) {
    Secreto k(32);
    for (std::size_t i = 0; i < 32; ++i) k.datos()[i] = static_cast<std::uint8_t>(semilla * 31 + i);
    return k;
  }
  almacen::Almacen& operator*() { return *almacen; }
  almacen::Almacen* operator->() { return almacen.get(); }

  CarpetaTemporal dir;
  std::shared_ptr<almacen::Almacen> almacen;
};

// Holds the clock at a chosen time for the life of the object.
class RelojFijo {
 public:
  explicit RelojFijo(std::uint64_t ms) : ms_(std::make_shared<std::uint64_t>(ms)) {
    auto p = ms_;
    reloj::fijar_reloj([p] { return reloj::Instante(std::chrono::milliseconds(*p)); });
  }
  ~RelojFijo() { reloj::fijar_reloj({}); }
  void poner(std::uint64_t ms) { *ms_ = ms; }

 private:
  std::shared_ptr<std::uint64_t> ms_;
};

// While it lives, every whole read of a view leaves its checkpoint, with the indexes in blocks of
// the smallest size, so even a few records spread over several blocks.
struct PuntosEnBloques {
  PuntosEnBloques() {
    almacen::fijar_punto_minimo(1);
    almacen::fijar_palabras_bloque(6);
  }
  ~PuntosEnBloques() {
    almacen::fijar_punto_minimo(almacen::PUNTO_MINIMO);
    almacen::fijar_palabras_bloque(almacen::PALABRAS_BLOQUE);
  }
  PuntosEnBloques(const PuntosEnBloques&) = delete;
  PuntosEnBloques& operator=(const PuntosEnBloques&) = delete;
};

/*
 * Finds the row for a command name, parses the argument text and makes the row's call, and carries
 * out the locking and checks a row asks for. despachar_en comes first, the row's `llamar` then
 * reads the arguments, and aplicar fills the Contexto with guards that its accessors dereference
 * without looking.
 */
#include "comandos.hpp"

#include "almacen.hpp"

namespace comandos {

// Read at most once per context; after a T check the record is already there, so guard and body
// see the same one. A first read needs the session still held.
const equipo::Equipo& Contexto::equipo() {
  if (!equipo_) equipo_ = equipo::leer_equipo(*sesion().almacen);
  return *equipo_;
}

auditoria::ContextoAuditoria Contexto::actor() {
  estado::Sesion& s = sesion();
  return auditoria::ContextoAuditoria{equipo().negocio, s.usuario.id, s.identificacion.publica};
}

// The guards move into the context because a local one would unlock on return. Locks taken here
// follow one order, so two commands cannot each wait for the other's.
Resultado<void> aplicar(Requisito r, Contexto& c) {
  if (tiene(r, W)) {
    VK_TOMAR(auto g, c.estado.escritura.tomar());
    c.escritura_.emplace(std::move(g));
  }
  if (tiene(r, P)) {
    VK_TOMAR(auto g, c.estado.ensayo.tomar());
    c.ensayo_.emplace(std::move(g));
  }
  if (tiene(r, VISTA_PRUEBA)) {
    auto g = c.estado.ensayo.tomar();
    c.en_prueba_ = g && (*g)->has_value();
  }
  if (tiene(r, SESION_TOMADA)) {
    VK_TOMAR(auto g, c.estado.sesion.tomar());
    c.sesion_.emplace(std::move(g));
  }
  VK_PROBAR(exigir_en_sesion(r, c));
  if (tiene(r, FUERA_DE_PRUEBA) && c.ensayo()) return fallo(std::string(TEXTO_EN_PRUEBA));
  return {};
}

// G and T include the bits of S, so the first test proves a session before later lines dereference
// it. SESION_TOMADA alone is 2 and S is 6: 2 & 6 is not 6, so such a row passes with an empty
// slot.
Resultado<void> exigir_en_sesion(Requisito r, Contexto& c) {
  if (tiene(r, S) && !c.ranura()) return fallo(std::string(estado::TEXTO_SIN_SESION));
  if (tiene(r, G) && c.sesion().usuario.rol != usuarios::ROL_GERENTE) return fallo(std::string(estado::TEXTO_NO_GERENTE));
  if (tiene(r, T)) {
    // A record that exists but cannot be opened must not read as "not a terminal".
    VK_TOMAR(equipo::Equipo e, equipo::leer_equipo_exigente(*c.sesion().almacen));
    if (e.rol == equipo::ROL_TERMINAL) return fallo(std::string(estado::TEXTO_TERMINAL));
    c.equipo_ = std::move(e);
  }
  return {};
}

std::string texto_no_encontrado(std::string_view nombre) {
  return "Command " + std::string(nombre) + " not found";
}

namespace detalle {

std::string invalido(const Fila& f, std::string_view clave, std::string_view descripcion) {
  return "invalid args `" + std::string(clave) + "` for command `" + std::string(f.nombre) + "`: " +
         std::string(descripcion);
}

std::string falta(const Fila& f, std::string_view clave) {
  return invalido(f, clave, "command " + std::string(f.nombre) + " missing required key " + std::string(clave));
}

}  // namespace detalle

std::optional<Respuesta> despachar_en(std::span<const Fila> tabla, estado::Estado& estado, std::string_view nombre,
                                      std::string argumentos) {
  if (nombre.size() < NOMBRE_MINIMO || nombre.size() > NOMBRE_MAXIMO) return std::nullopt;
  const Fila* f = nullptr;
  for (const auto& fila : tabla)
    if (fila.nombre == nombre) {
      f = &fila;
      break;
    }
  if (!f) return std::nullopt;

  // Whatever happens below, a secret's text does not outlive the call.
  struct Borrador {
    std::string& texto;
    bool activo;
    ~Borrador() {
      if (activo) borrar(texto);
    }
  } borrador{argumentos, f->con_secretos()};

  // Empty text and JSON null both leave this empty object, so a missing key is reported by the
  // row's own reading.
  registro::Json args = registro::Json::object();
  if (!argumentos.empty()) {
    auto j = registro::analizar_directo(argumentos);
    if (!j) return Respuesta{false, "invalid args for command `" + std::string(nombre) + "`: " + j.error()};
    if (j->is_object()) {
      args = std::move(*j);
    } else if (!j->is_null()) {
      // The parsed tree has its own copies of the strings, which Borrador does not reach.
      if (f->con_secretos()) registro::borrar_textos(*j);
      return Respuesta{false, "invalid args for command `" + std::string(nombre) + "`: invalid type: " +
                                  registro::describir(*j) + ", expected a map"};
    }
  }
  return f->llamar(estado, args, *f);
}

}  // namespace comandos

#include "usuarios.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "acceso.hpp"
#include "almacen.hpp"
#include "base/texto.hpp"

namespace usuarios {

namespace fs = std::filesystem;

UsuarioVisible Usuario::visible() const {
  return UsuarioVisible{id, usuario, nombre, rol, activo, caja_asignada, creado_por, momento};
}

bool hay_archivo(const fs::path& dir) {
  struct stat st {};
  return ::lstat((dir / ARCHIVO).c_str(), &st) == 0;
}

Resultado<void> validar(std::string_view usuario, std::string_view nombre, std::string_view rol) {
  const std::string login = texto::normalizar_login(usuario);
  const std::size_t largo = texto::caracteres(login);
  if (largo < 3 || largo > 32) return fallo("el nombre de acceso tiene que tener entre 3 y 32 caracteres");
  for (char c : login) {
    const bool bien = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                      c == '-' || c == '_';
    if (!bien) return fallo("el nombre de acceso solo admite letras, números, punto, guion y guion bajo");
  }
  if (texto::recortar(nombre).empty() || texto::caracteres(nombre) > 60)
    return fallo("el nombre de la persona es obligatorio y va hasta 60 caracteres");
  if (rol != ROL_CAJERO && rol != ROL_GERENTE) return fallo("rol desconocido");
  return {};
}

std::vector<Usuario> actuales(almacen::Almacen& almacen) {
  // A users file that cannot be read behaves as an empty list.
  auto leidos = almacen.leer<Usuario>(ARCHIVO, ETIQUETA);
  std::vector<Usuario> todos = leidos ? std::move(*leidos) : std::vector<Usuario>{};
  // The last version of each identifier, whatever its time.
  std::vector<Usuario> ultimos;
  for (auto& u : todos) {
    auto it = std::find_if(ultimos.begin(), ultimos.end(), [&](const Usuario& x) { return x.id == u.id; });
    if (it == ultimos.end()) ultimos.push_back(std::move(u));
    else *it = std::move(u);
  }
  std::stable_sort(ultimos.begin(), ultimos.end(),
                   [](const Usuario& a, const Usuario& b) { return a.usuario < b.usuario; });
  return ultimos;
}

std::vector<UsuarioVisible> listar(almacen::Almacen& almacen) {
  std::vector<UsuarioVisible> r;
  for (const auto& u : actuales(almacen)) r.push_back(u.visible());
  return r;
}

Resultado<UsuarioVisible> crear(almacen::Almacen& almacen, const UsuarioNuevo& n) {
  VK_PROBAR(validar(n.usuario, n.nombre, n.rol));
  VK_PROBAR(acceso::validar_codigo(n.contrasena));
  const std::string login = texto::normalizar_login(n.usuario);
  const auto todos = actuales(almacen);
  for (const auto& u : todos)
    if (u.usuario == login) return fallo("ya hay un usuario con ese nombre de acceso");
  Usuario u;
  // An identifier already in use would make the new record a new version of that person.
  do {
    u.id = almacen::a_hex(almacen::azar(8));
  } while (std::any_of(todos.begin(), todos.end(), [&](const Usuario& x) { return x.id == u.id; }));
  VK_TOMAR(u.verificador, acceso::hashear(n.contrasena));
  u.usuario = login;
  u.nombre = texto::recortar(n.nombre);
  u.rol = n.rol;
  u.activo = true;
  u.caja_asignada = n.caja_asignada;
  u.creado_por = n.creado_por;
  u.momento = almacen::ahora_ms();
  VK_PROBAR(almacen.agregar(ARCHIVO, ETIQUETA, u));
  return u.visible();
}

Resultado<UsuarioVisible> por_referencia(almacen::Almacen& almacen, std::string_view referencia) {
  for (const auto& u : actuales(almacen)) {
    if (acceso::referencia(u.usuario) != referencia) continue;
    if (!u.activo) return fallo("ese usuario está dado de baja");
    return u.visible();
  }
  return fallo("ese código no corresponde a nadie de esta caja");
}

namespace {
Resultado<Usuario> buscar(almacen::Almacen& almacen, std::string_view id) {
  for (auto& u : actuales(almacen))
    if (u.id == id) return std::move(u);
  return fallo("ese usuario no existe");
}

Resultado<UsuarioVisible> guardar(almacen::Almacen& almacen, Usuario u) {
  u.momento = almacen::ahora_ms();
  VK_PROBAR(almacen.agregar(ARCHIVO, ETIQUETA, u));
  return u.visible();
}
}  // namespace

Resultado<UsuarioVisible> cambiar_contrasena(almacen::Almacen& almacen, std::string_view id,
                                             std::string_view contrasena) {
  VK_PROBAR(acceso::validar_codigo(contrasena));
  VK_TOMAR(std::string verificador, acceso::hashear(contrasena));
  VK_TOMAR(Usuario u, buscar(almacen, id));
  u.verificador = std::move(verificador);
  return guardar(almacen, std::move(u));
}

Resultado<UsuarioVisible> cambiar_estado(almacen::Almacen& almacen, std::string_view id, bool activo) {
  if (!activo) {
    const auto todos = actuales(almacen);
    const auto otros_gerentes = std::count_if(todos.begin(), todos.end(), [&](const Usuario& u) {
      return u.rol == ROL_GERENTE && u.activo && u.id != id;
    });
    auto it = std::find_if(todos.begin(), todos.end(), [&](const Usuario& u) { return u.id == id; });
    if (it != todos.end() && it->rol == ROL_GERENTE && otros_gerentes == 0)
      return fallo("no se puede dar de baja al único gerente activo");
  }
  VK_TOMAR(Usuario u, buscar(almacen, id));
  u.activo = activo;
  return guardar(almacen, std::move(u));
}

Resultado<UsuarioVisible> asignar_caja(almacen::Almacen& almacen, std::string_view id, std::string_view caja) {
  std::string recortada = texto::recortar(caja);
  if (!recortada.empty() && recortada.size() != 64) return fallo("el identificador de la caja no tiene el largo esperado");
  VK_TOMAR(Usuario u, buscar(almacen, id));
  u.caja_asignada = std::move(recortada);
  return guardar(almacen, std::move(u));
}

}  // namespace usuarios

#pragma once
// A station set up through the command table, with a signed-in first manager, for the tests of
// commands that need a session.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "acceso.hpp"
#include "almacen.hpp"
#include "carpeta.hpp"
#include "auditoria.hpp"
#include "base/registro.hpp"
#include "main.hpp"

class Estacion {
 public:
  static constexpr const char* CODIGO_GERENTE = "192837465019";
  static constexpr const char* NEGOCIO = "Kiosco Sur";

  Estacion() {
    auto r = llamar("configurar_equipo",
                    {{"negocio", NEGOCIO}, {"nombre", "Ana Gerente"}, {"usuario", "ana"}, {"contrasena", CODIGO_GERENTE}});
    EXPECT_TRUE(r.ok) << r.texto;
    auto j = registro::analizar(r.texto);
    gerente_id = (*j)["usuario"]["id"].get<std::string>();
  }

  main::Respuesta llamar(std::string_view nombre, const registro::Json& args = registro::Json::object()) {
    auto r = main::despachar(estado, nombre, args.dump());
    EXPECT_TRUE(r.has_value()) << "sin comando " << nombre;
    return r.value_or(main::Respuesta{false, "sin comando"});
  }
  // The command's JSON answer; a failure fails the test.
  registro::Json ok(std::string_view nombre, const registro::Json& args = registro::Json::object()) {
    auto r = llamar(nombre, args);
    EXPECT_TRUE(r.ok) << nombre << ": " << r.texto;
    if (!r.ok) return nullptr;
    return *registro::analizar(r.texto);
  }
  // The command's error text; a success fails the test.
  std::string error(std::string_view nombre, const registro::Json& args = registro::Json::object()) {
    auto r = llamar(nombre, args);
    EXPECT_FALSE(r.ok) << nombre << " answered " << r.texto;
    return r.ok ? std::string() : r.texto;
  }

  // Signs in with an access code (replacing the open session).
  void entrar(const std::string& codigo) { ok("abrir_sesion", {{"codigo", codigo}}); }

  // Creates a user as the signed-in manager; gives its id.
  std::string crear(const std::string& login, const std::string& rol, const std::string& codigo,
                    const std::string& caja = "") {
    auto u = ok("crear_usuario", {{"usuario", login},
                                  {"nombre", "Persona " + login},
                                  {"rol", rol},
                                  {"contrasena", codigo},
                                  {"cajaAsignada", caja}});
    return u.is_object() ? u["id"].get<std::string>() : std::string();
  }

  std::shared_ptr<almacen::Almacen> almacen() {
    auto s = estado.sesion.tomar();
    return (**s)->almacen;
  }
  std::string terminal_id() {
    auto s = estado.sesion.tomar();
    return (**s)->identificacion.publica;
  }

  std::vector<auditoria::EventoAuditoria> auditoria() {
    return *almacen()->leer<auditoria::EventoAuditoria>(auditoria::ARCHIVO, auditoria::ETIQUETA);
  }

  std::size_t envolturas_usuario() {
    auto a = acceso::leer_archivo(dir());
    EXPECT_TRUE(a.ok());
    std::size_t n = 0;
    if (a)
      for (const auto& e : a->envolturas) n += e.tipo == acceso::TIPO_USUARIO;
    return n;
  }

  const std::filesystem::path& dir() const { return carpeta.ruta(); }

  // Every byte of every file under the data directory, for checks that something never lands in clear.
  std::string todo_el_disco() const {
    std::string salida;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir())) {
      if (!e.is_regular_file()) continue;
      std::ifstream f(e.path(), std::ios::binary);
      salida.append(std::istreambuf_iterator<char>(f), {});
    }
    return salida;
  }

  CarpetaTemporal carpeta;
  main::Estado estado{carpeta.ruta()};
  std::string gerente_id;
};

#include "prueba.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <tuple>

#include "almacen.hpp"
#include "base/registro.hpp"
#include "base/reloj.hpp"
#include "catalogo.hpp"
#include "comandos.hpp"
#include "deducciones.hpp"
#include "descuentos.hpp"
#include "equipo.hpp"

namespace prueba {

namespace fs = std::filesystem;

namespace {

// What a practice session starts from, copied in this order. No users, secrets, identity, key
// file, audit, sales, movements, closings, receipts or photos.
constexpr std::string_view COPIAS[] = {equipo::ARCHIVO, catalogo::ARCHIVO_CATEGORIAS, catalogo::ARCHIVO_PRODUCTOS,
                                       deducciones::ARCHIVO, descuentos::ARCHIVO};

std::atomic<bool> limpieza_falla{false};

// Leaving, by the command or as the program ends.
constexpr ::comandos::Requisito REQUISITOS_SALIR = ::comandos::W | ::comandos::P;

// A path compared by its components: normal form, no trailing separator.
fs::path forma(const fs::path& p) {
  fs::path n = p.lexically_normal();
  if (!n.has_filename() && n.has_relative_path()) n = n.parent_path();
  return n;
}

fs::path temporal() {
  std::error_code ec;
  fs::path t = fs::temp_directory_path(ec);
  return ec ? fs::path("/tmp") : t;
}

// The start time of a process, in clock ticks since boot (the 22nd field of its stat line); 0 when
// it cannot be read. With the pid it names one process: a pid taken again later has another.
std::uint64_t inicio_de(std::uint64_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  const std::string linea((std::istreambuf_iterator<char>(f)), {});
  const auto cierre = linea.rfind(')');  // the name before it may hold spaces and parentheses
  if (cierre == std::string::npos) return 0;
  std::istringstream resto(linea.substr(cierre + 1));
  std::string campo;
  for (int i = 3; i <= 22; ++i)
    if (!(resto >> campo)) return 0;
  try {
    return std::stoull(campo);
  } catch (...) {
    return 0;
  }
}

// Whether the process that wrote a marker has surely ended. Any doubt reads as alive.
bool ya_termino(const Propietario& p) {
  if (p.pid == 0 || p.pid > static_cast<std::uint64_t>(std::numeric_limits<pid_t>::max())) return false;
  if (::kill(static_cast<pid_t>(p.pid), 0) != 0) return errno == ESRCH;
  // That pid lives: it is another process only if both start times are known and differ.
  const std::uint64_t ahora = inicio_de(p.pid);
  return p.inicio != 0 && ahora != 0 && ahora != p.inicio;
}

Resultado<void> marcar(const fs::path& carpeta, const fs::path& datos) {
  const Propietario p{static_cast<std::uint64_t>(::getpid()), inicio_de(static_cast<std::uint64_t>(::getpid())),
                      datos.string()};
  const std::string texto = registro::a_texto(p);
  const int fd = ::open((carpeta / MARCA).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fallo(std::string(TEXTO_ABRIR));
  const bool escrito = ::write(fd, texto.data(), texto.size()) == static_cast<ssize_t>(texto.size());
  ::close(fd);
  if (!escrito) return fallo(std::string(TEXTO_ABRIR));
  return {};
}

// The marker of a folder, read only when it is a regular file of ours (links not followed).
std::optional<Propietario> leer_marca(const fs::path& carpeta) {
  const int fd = ::open((carpeta / MARCA).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::string texto;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_size <= 8192) {
    texto.resize(static_cast<std::size_t>(st.st_size));
    if (::read(fd, texto.data(), texto.size()) != static_cast<ssize_t>(texto.size())) texto.clear();
  }
  ::close(fd);
  auto p = registro::leer_texto<Propietario>(texto);
  if (!p) return std::nullopt;
  return std::move(*p);
}

bool es_nombre_de_ensayo(std::string_view nombre) {
  if (nombre.size() != PREFIJO.size() + 24 || !nombre.starts_with(PREFIJO)) return false;
  for (char c : nombre.substr(PREFIJO.size()))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

Resultado<fs::path> preparar(const fs::path& datos) {
  const fs::path base = temporal();
  std::error_code ec;
  fs::create_directories(base, ec);
  // Created here and now with only the owner's bits: a folder that already exists (someone
  // else's, or a link) is never taken, and there is no moment at which it is open to others.
  fs::path carpeta;
  for (int intento = 0;; ++intento) {
    carpeta = base / (std::string(PREFIJO) + reloj::identificador(12));
    if (::mkdir(carpeta.c_str(), 0700) == 0) break;
    if (errno != EEXIST || intento == 8) return fallo(std::string(TEXTO_ABRIR));
  }
  // The marker comes before anything of the station's, so a folder with a copy always says whose it is.
  if (auto m = marcar(carpeta, datos); !m) {
    std::error_code ignorado;
    fs::remove_all(carpeta, ignorado);
    return m.fallo();
  }
  for (std::string_view nombre : COPIAS) {
    const fs::path origen = datos / nombre;
    if (!fs::exists(fs::symlink_status(origen, ec))) continue;
    if (!fs::copy_file(origen, carpeta / nombre, ec) || ec)
      return fallo("no se pudo preparar " + std::string(nombre) + " para la prueba");
  }
  return carpeta;
}

Resultado<void> limpiar(const fs::path& carpeta) {
  std::error_code ec;
  (void)fs::symlink_status(carpeta, ec);
  if (ec) return {};
  const fs::path p = forma(carpeta);
  const std::string ultimo = p.filename().native();
  const std::string_view nombre = registro::es_utf8(ultimo) ? std::string_view(ultimo) : std::string_view();
  if (forma(p.parent_path()) != forma(temporal()) || nombre.size() < PREFIJO.size() || !nombre.starts_with(PREFIJO))
    return fallo(std::string(TEXTO_NO_ES_ENSAYO));
  if (limpieza_falla.load() || (fs::remove_all(p, ec), ec))
    return fallo("quedó la carpeta del ensayo en " + carpeta.string());
  return {};
}

std::size_t barrer_restos(const fs::path& datos) {
  std::size_t quitadas = 0;
  std::error_code ec;
  fs::directory_iterator it(temporal(), ec);
  if (ec) return 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path carpeta = it->path();
    if (!es_nombre_de_ensayo(carpeta.filename().native())) continue;
    struct stat st {};
    if (::lstat(carpeta.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
    const auto dueno = leer_marca(carpeta);
    if (!dueno) continue;  // without a marker nothing says whose it is: it stays
    std::error_code distinto;
    if (!fs::equivalent(fs::path(dueno->datos), datos, distinto) || distinto) continue;
    if (!ya_termino(*dueno)) continue;
    if (limpiar(carpeta)) ++quitadas;
  }
  return quitadas;
}

bool activa(estado::Estado& estado) {
  auto g = estado.ensayo.tomar();
  return g && (*g)->has_value();
}

void sonda::fallar_limpieza(bool fallar) { limpieza_falla.store(fallar); }

// ---- commands ----

Resultado<void> entrar_en_prueba(::comandos::Contexto& c) {
  if (c.ensayo()) return {};  // already on: nothing to do, no session needed
  VK_TOMAR(auto sesion, c.estado.sesion.tomar());
  if (!*sesion) return fallo(std::string(estado::TEXTO_SIN_SESION));
  estado::Sesion& s = **sesion;
  VK_TOMAR(fs::path carpeta, prueba::preparar(c.estado.directorio));
  auto copia = almacen::Almacen::crear(carpeta, s.clave.copia());
  c.ensayo() = estado::Ensayo{std::move(carpeta), std::exchange(s.almacen, std::move(copia)), &limpiar};
  return {};
}

Resultado<void> salir_de_prueba(::comandos::Contexto& c) {
  if (!c.ensayo()) return {};
  {
    auto sesion = c.estado.sesion.tomar();
    if (!sesion) return fallo(std::string(TEXTO_SESION_SIGUE));
    if (**sesion) (**sesion)->almacen = c.ensayo()->regular;  // the practice store is let go here
  }
  // Off from here on, whether or not the folder goes.
  const estado::Ensayo ensayo = std::exchange(c.ensayo(), std::nullopt).value();
  return limpiar(ensayo.carpeta);
}

Resultado<bool> en_prueba(::comandos::Contexto& c) { return c.ensayo().has_value(); }

Resultado<void> terminar(estado::Estado& estado) {
  ::comandos::Contexto c(estado);
  VK_PROBAR(::comandos::aplicar(REQUISITOS_SALIR, c));
  return salir_de_prueba(c);
}

std::span<const ::comandos::Fila> tabla() {
  using namespace ::comandos;
  static const Fila filas[] = {
      fila<&entrar_en_prueba>("entrar_en_prueba", W | P),
      fila<&salir_de_prueba>("salir_de_prueba", REQUISITOS_SALIR),
      fila<&en_prueba>("en_prueba", P),
  };
  return filas;
}

}  // namespace prueba

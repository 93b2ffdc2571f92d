#pragma once
// The central station: an HTTPS server on the local network to which terminal stations link and
// send their cash movements.
//
// Protocol. Every route but GET "/salud" is signed by the terminal with four headers: its
// station identifier (Ed25519 public key, 64 lowercase hex), the moment (ms since the epoch), a
// nonce (32 characters) and the signature (128 hex) of five lines joined by "\n": method, path,
// moment as a plain decimal number, nonce, SHA-256 hex of the body. The server checks, in this
// order: the header lengths and the identifier's form, the moment, the clock window (±120 s), the
// signature, the terminal's approval where the route needs it, and last the replay cache. A nonce
// enters a cache only once its request proved to come from the key it names (and, for the
// routes of approved terminals, from an approved one), so a host without a key cannot grow the
// caches; keys not approved have a cache of their own (see `Contexto`). A success is 200 with
// compact JSON; a refusal is its status with the text alone as body.
//
// Server. One thread "velkora-central" accepts and does all network I/O; handlers (store reads
// and appends, the Argon2id check of "/modo") run on a small pool of their own, so a slow
// handler never stops accepting or the other connections. Each connection has one deadline for
// its whole handshake and one for its whole request head; the server caps how many connections
// one source address may hold open, well under the cap on all of them, so no single host on the
// shop's network can take the places of the terminals. A stop closes the acceptor at once (the
// stopping command waits for that), closes idle connections, lets requests in flight finish for
// 2 s and then closes the rest. The store the server was started with stays alive in its
// `Contexto` until the server thread ends.
//
// Locks: session, then `control_central`, then the store's. Handlers never take the first two;
// the replay cache's lock is taken alone, for a cache update only.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <variant>

#include "base/cerrojo.hpp"
#include "base/registro.hpp"
#include "base/resultado.hpp"
#include "estado.hpp"
#include "vinculos.hpp"

namespace almacen { class Almacen; }
namespace comandos { class Contexto; struct Fila; }

namespace central {

// ---- certificate and address ----

inline constexpr std::string_view ARCHIVO_CERTIFICADO = "certificado.vlk";
inline constexpr std::string_view ETIQUETA_CERTIFICADO = "velkora:certificado:v1";
inline constexpr std::string_view SIN_DIRECCION = "sin determinar";

struct Certificado {
  std::string cert_pem;
  std::string clave_pem;  // PKCS#8
  std::string huella;     // SHA-256 of the DER form, lowercase hex
  std::uint64_t creado_en = 0;
  static constexpr auto campos() {
    using registro::req;
    return std::tuple{req("cert_pem", &Certificado::cert_pem), req("clave_pem", &Certificado::clave_pem),
                      req("huella", &Certificado::huella), req("creado_en", &Certificado::creado_en)};
  }
};

// The station's certificate: the last readable record, or a new self-signed ECDSA P-256 one,
// stored before it is returned. Never replaced: terminals pin its fingerprint.
Resultado<Certificado> certificado(almacen::Almacen& almacen);
// The IPv4 address of the route towards the private networks, or "sin determinar". Sends nothing.
std::string direccion_local();

// ---- protocol ----

inline constexpr std::string_view CABECERA_TERMINAL = "x-velkora-terminal";
inline constexpr std::string_view CABECERA_MOMENTO = "x-velkora-momento";
inline constexpr std::string_view CABECERA_NONCE = "x-velkora-nonce";
inline constexpr std::string_view CABECERA_FIRMA = "x-velkora-firma";

inline constexpr std::size_t LIMITE_CUERPO = 262144;
inline constexpr std::size_t TOPE_LOTE = 500;
inline constexpr std::uint64_t VENTANA_RELOJ = 120000;
inline constexpr std::uint64_t RETENCION_NONCE = 300000;
// Nonces of the last five minutes kept at most; past it new requests are told to wait rather
// than a nonce still inside the clock window being forgotten (which would open a replay).
inline constexpr std::size_t TOPE_NONCES = 200000;

inline constexpr std::string_view TEXTO_SIN_FIRMA = "pedido sin firma";
inline constexpr std::string_view TEXTO_MOMENTO = "momento inválido";
inline constexpr std::string_view TEXTO_RELOJ = "el reloj de esa caja está corrido; hay que ponerlo en hora";
inline constexpr std::string_view TEXTO_ESTADO_OCUPADO = "estado ocupado";
inline constexpr std::string_view TEXTO_REPETIDO = "pedido repetido";
inline constexpr std::string_view TEXTO_FIRMA = "la firma no corresponde";
inline constexpr std::string_view TEXTO_SATURADA = "la caja central está atendiendo demasiados pedidos; hay que reintentar en unos minutos";
inline constexpr std::string_view TEXTO_NO_APROBADA = "esa caja todavía no está aprobada en la central";
inline constexpr std::string_view TEXTO_ILEGIBLE = "cuerpo ilegible";
inline constexpr std::string_view TEXTO_LOTE = "lote demasiado grande";
inline constexpr std::string_view TEXTO_PAPEL = "ese papel no existe";
inline constexpr std::string_view TEXTO_CODIGO = "ese código no es el de la caja central";
inline constexpr std::string_view TEXTO_BUFFER = "Failed to buffer the request body: ";

// The message a terminal signs and the central station rebuilds.
std::string mensaje_firmado(std::string_view metodo, std::string_view ruta, std::uint64_t momento,
                            std::string_view nonce, std::string_view cuerpo);
// SHA-256 as lowercase hex.
std::string sha256_hex(std::string_view datos);

// The replay cache: each key (terminal, ":", nonce) with the time it last entered. A hash map
// finds a key in constant time; the keys also stand in the order of their times, oldest first,
// so those past the retention leave from the front without a pass over the rest.
class CacheNonces {
 public:
  enum class Entrada { nueva, repetida, llena };
  // Drops the keys `ahora` has aged past the retention, then enters `clave` with the time
  // `ahora`: new, already there (its time is now `ahora` as well), or refused since `tope` keys
  // are held.
  Entrada entrar(std::string clave, std::uint64_t ahora, std::size_t tope);
  bool contiene(const std::string& clave) const { return indice_.contains(clave); }
  std::size_t size() const { return indice_.size(); }

 private:
  struct Nodo {
    std::string clave;
    std::uint64_t momento;
  };
  std::list<Nodo> orden_;  // oldest first; the index points into it, its nodes never move
  std::unordered_map<std::string_view, std::list<Nodo>::iterator> indice_;
};

// The state shared by every request of one server run.
struct Contexto {
  Contexto(std::filesystem::path dir, std::shared_ptr<almacen::Almacen> a)
      : directorio(std::move(dir)), almacen(std::move(a)) {}
  std::filesystem::path directorio;
  std::shared_ptr<almacen::Almacen> almacen;
  // Two replay caches, each under `tope_nonces`: one for approved terminals, one for every other
  // key. Any host can make a key and sign with it, so the requests such keys may send (the link
  // request and its status) fill only the second: a full cache of strangers never refuses the
  // terminals that send the shop's movements.
  Cerrojo<CacheNonces> nonces{std::string(TEXTO_ESTADO_OCUPADO)};
  Cerrojo<CacheNonces> nonces_ajenas{std::string(TEXTO_ESTADO_OCUPADO)};
  std::size_t tope_nonces = TOPE_NONCES;
};

struct Respuesta {
  unsigned estado = 200;
  std::string cuerpo;
  bool json = false;
};

// The first value of each signing header; a value with a byte outside visible ASCII (or tab) is empty.
struct Cabeceras {
  std::string terminal, momento, nonce, firma;
};

struct Pedido {
  std::string metodo;  // "GET", "POST", ...
  std::string ruta;    // without the query
  Cabeceras cabeceras;
  std::string cuerpo;
};

// The terminal identifier (with its link, when the check asked for an approved one), or the
// refusal to answer as it is.
struct Verificacion {
  std::optional<std::string> terminal;
  Respuesta rechazo;
  std::optional<vinculos::Vinculo> vinculo;
};
enum class Aprobacion { no_hace_falta, exigida };
// With `Aprobacion::exigida`, a terminal whose current link is not approved is refused with 403
// before its nonce enters the cache.
Verificacion verificar(Contexto& contexto, std::string_view metodo, std::string_view ruta, const Cabeceras& cabeceras,
                       std::string_view cuerpo, Aprobacion aprobacion = Aprobacion::no_hace_falta);

// One request's bytes (head and body) read as the server reads them from a connection: the request
// for `atender`; or the answer given without a handler (404 or 405 from the head, 413 past the body
// limit, 400 for a body the parser refuses); or nothing, where the server closes the connection
// without an answer (a head it cannot read) or would wait for more bytes.
std::optional<std::variant<Pedido, Respuesta>> leer_pedido(std::string_view bytes);

// Before the body is read: 404 for an unknown path, 405 for a method its route does not serve.
std::optional<Respuesta> encaminar(std::string_view metodo, std::string_view ruta);
// The route's handler, for a request that passed `encaminar` and whose body was read whole.
Respuesta atender(Contexto& contexto, Pedido& pedido);

// ---- the server's life ----

struct EstadoCentral {
  bool escuchando = false;
  std::uint16_t puerto = 0;
  std::string huella;
  std::string direccion;
  std::uint64_t aprobadas = 0;
  std::uint64_t pendientes = 0;
  static constexpr auto campos() {
    using registro::req;
    using E = EstadoCentral;
    return std::tuple{req("escuchando", &E::escuchando), req("puerto", &E::puerto),
                      req("huella", &E::huella),         req("direccion", &E::direccion),
                      req("aprobadas", &E::aprobadas),   req("pendientes", &E::pendientes)};
  }
};

inline constexpr std::string_view TEXTO_PUERTO = "el puerto tiene que estar por encima de 1024";
inline constexpr std::string_view TEXTO_YA_ESCUCHA = "la caja central ya está escuchando";
inline constexpr std::string_view TEXTO_NO_RESPONDIO = "la caja central no respondió al iniciar";
inline constexpr std::string_view TEXTO_NO_CENTRAL = "este equipo no está configurado como caja central";
inline constexpr std::string_view TEXTO_EN_PRACTICA =
    "en el modo de práctica no se puede iniciar la caja central; hay que salir de la práctica primero";

// Starts the server on every IPv4 address at the port; succeeds only once the port is bound.
Resultado<void> iniciar(std::filesystem::path directorio, std::shared_ptr<almacen::Almacen> almacen,
                        std::uint16_t puerto, Cerrojo<Interno>& control);
// Whether every stopped server's thread has finished its teardown (a stop answers once the
// acceptor is closed; the thread lets the server's state go a moment later). For a process that
// ends right after a stop, such as a test.
bool hilos_terminados(std::chrono::milliseconds espera);
EstadoCentral estado(almacen::Almacen& almacen, Cerrojo<Interno>& control);

// The running server's handle.
class Servidor : public Detenible {
 public:
  struct Nucleo;
  explicit Servidor(std::shared_ptr<Nucleo> n);
  Servidor(const Servidor&) = delete;
  Servidor& operator=(const Servidor&) = delete;
  ~Servidor() override;  // stops the server

  // Asks for the graceful stop; waits (at most `espera`) until the acceptor is closed.
  void detener() override;
  // How many keys the replay cache holds now (0 once the server's state is let go).
  std::size_t nonces_guardados() const;

 private:
  std::shared_ptr<Nucleo> n_;
  std::weak_ptr<Contexto> contexto_;  // the server thread lets it go at its end
};

// ---- commands ----
Resultado<EstadoCentral> estado_central(::comandos::Contexto& c);
Resultado<EstadoCentral> iniciar_central(::comandos::Contexto& c);
Resultado<EstadoCentral> detener_central(::comandos::Contexto& c);

std::span<const ::comandos::Fila> tabla();

}  // namespace central

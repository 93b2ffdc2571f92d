#pragma once
// A throw-away HTTPS server on 127.0.0.1 for the tests of an HTTPS client: a certificate
// authority made on the spot, a server certificate it signs (or one it does not), and a handler
// that sees each request and scripts the answer bytes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace https_prueba {

struct Llave {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> k{EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), EVP_PKEY_free};
};
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

inline void extension(X509* c, X509* emisor, int nid, const char* valor) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, emisor, c, nullptr, nullptr, 0);
  X509_EXTENSION* e = X509V3_EXT_conf_nid(nullptr, &ctx, nid, valor);
  X509_add_ext(c, e, -1);
  X509_EXTENSION_free(e);
}

// A certificate for `nombre` with key `llave`, signed by (`emisor`, `llave_emisor`), or by itself.
inline Cert certificado(const char* nombre, EVP_PKEY* llave, X509* emisor, EVP_PKEY* llave_emisor, bool ca) {
  Cert c(X509_new(), X509_free);
  X509_set_version(c.get(), 2);
  static std::atomic<long> serie{1};
  ASN1_INTEGER_set(X509_get_serialNumber(c.get()), serie++);
  X509_gmtime_adj(X509_getm_notBefore(c.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(c.get()), 86400);
  X509_NAME* n = X509_get_subject_name(c.get());
  X509_NAME_add_entry_by_txt(n, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(nombre), -1, -1, 0);
  X509_set_issuer_name(c.get(), emisor ? X509_get_subject_name(emisor) : n);
  X509_set_pubkey(c.get(), llave);
  X509* firmante = emisor ? emisor : c.get();
  if (ca) {
    extension(c.get(), firmante, NID_basic_constraints, "critical,CA:TRUE");
    extension(c.get(), firmante, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    extension(c.get(), firmante, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  }
  X509_sign(c.get(), llave_emisor ? llave_emisor : llave, EVP_sha256());
  return c;
}

inline std::string pem(X509* c) {
  BIO* b = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(b, c);
  char* datos = nullptr;
  long n = BIO_get_mem_data(b, &datos);
  std::string s(datos, static_cast<std::size_t>(n));
  BIO_free(b);
  return s;
}

// What the handler does with a connection.
struct Respuesta {
  std::string bytes;     // written as they are, then the connection is closed
  bool callar = false;   // read the request, then say nothing until the server stops
};

// A certificate authority with its key, and the server certificate it signs.
struct Autoridad {
  Llave llave;
  Cert ca = certificado("Autoridad de prueba", llave.k.get(), nullptr, nullptr, true);
  Llave llave_servidor;
  Cert servidor = certificado("127.0.0.1", llave_servidor.k.get(), ca.get(), llave.k.get(), false);
};

class Servidor {
 public:
  using Manejador = std::function<Respuesta(const std::string& pedido)>;

  // `sin_tls`: accepts connections and never starts the handshake.
  Servidor(const Autoridad& a, Manejador m, bool sin_tls = false) : manejador_(std::move(m)), sin_tls_(sin_tls) {
    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ctx_, a.servidor.get());
    SSL_CTX_use_PrivateKey(ctx_, a.llave_servidor.k.get());
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in dir{};
    dir.sin_family = AF_INET;
    dir.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&dir), sizeof dir);
    ::listen(fd_, 16);
    socklen_t largo = sizeof dir;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&dir), &largo);
    puerto_ = ntohs(dir.sin_port);
    hilo_ = std::thread([this] { atender(); });
  }
  ~Servidor() {
    parar_ = true;
    hilo_.join();
    for (int c : abiertas_) ::close(c);
    ::close(fd_);
    SSL_CTX_free(ctx_);
  }

  std::string base() const { return "https://127.0.0.1:" + std::to_string(puerto_); }
  std::vector<std::string> pedidos() {
    std::lock_guard<std::mutex> l(m_);
    return pedidos_;
  }

 private:
  bool esperar_lectura(int fd) {
    while (!parar_) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) return true;
    }
    return false;
  }

  void atender() {
    while (esperar_lectura(fd_)) {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      if (sin_tls_) {
        abiertas_.push_back(c);
        continue;
      }
      SSL* ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, c);
      if (SSL_accept(ssl) == 1) conversar(ssl);
      SSL_free(ssl);
      ::close(c);
      ERR_clear_error();
    }
  }

  void conversar(SSL* ssl) {
    std::string pedido;
    char buf[4096];
    // Head, then as much body as Content-Length says.
    for (;;) {
      const auto fin = pedido.find("\r\n\r\n");
      if (fin != std::string::npos) {
        std::size_t largo = 0;
        const auto p = pedido.find("Content-Length: ");
        if (p != std::string::npos && p < fin) largo = std::stoul(pedido.substr(p + 16));
        if (pedido.size() >= fin + 4 + largo) break;
      }
      const int n = SSL_read(ssl, buf, sizeof buf);
      if (n <= 0) return;
      pedido.append(buf, static_cast<std::size_t>(n));
    }
    {
      std::lock_guard<std::mutex> l(m_);
      pedidos_.push_back(pedido);
    }
    Respuesta r = manejador_(pedido);
    if (r.callar) {
      while (!parar_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      return;
    }
    SSL_write(ssl, r.bytes.data(), static_cast<int>(r.bytes.size()));
    SSL_shutdown(ssl);
  }

  Manejador manejador_;
  bool sin_tls_;
  SSL_CTX* ctx_ = nullptr;
  int fd_ = -1;
  int puerto_ = 0;
  std::atomic<bool> parar_{false};
  std::thread hilo_;
  std::mutex m_;
  std::vector<std::string> pedidos_;
  std::vector<int> abiertas_;
};

// An HTTP/1.1 answer with a body and its length.
inline std::string http(int estado, const std::string& cuerpo, const std::string& extra = "") {
  return "HTTP/1.1 " + std::to_string(estado) + " X\r\nContent-Length: " + std::to_string(cuerpo.size()) +
         "\r\nConnection: close\r\n" + extra + "\r\n" + cuerpo;
}

}  // namespace https_prueba

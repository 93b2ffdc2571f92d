#pragma once
// For the targets that open sockets: the process first moves into a network namespace of its
// own, where loopback is the only interface, so that whatever an input makes it do (the central
// station's server binds every address) stays on this machine. A process that cannot make one
// runs only when it already is in such a namespace, and refuses otherwise.
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace red_privada {

inline bool escribir(const char* ruta, const std::string& texto) {
  const int fd = ::open(ruta, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool bien = ::write(fd, texto.data(), texto.size()) == static_cast<ssize_t>(texto.size());
  ::close(fd);
  return bien;
}

// Every interface there is is a loopback one.
inline bool solo_loopback() {
  struct if_nameindex* lista = ::if_nameindex();
  if (!lista) return false;
  const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  bool solo = s >= 0;
  for (struct if_nameindex* i = lista; solo && i->if_index != 0; ++i) {
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, i->if_name, IFNAMSIZ - 1);
    solo = ::ioctl(s, SIOCGIFFLAGS, &ifr) == 0 && (ifr.ifr_flags & IFF_LOOPBACK);
  }
  if (s >= 0) ::close(s);
  ::if_freenameindex(lista);
  return solo;
}

inline void levantar_loopback() {
  const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return;
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  if (::ioctl(s, SIOCGIFFLAGS, &ifr) == 0 && !(ifr.ifr_flags & IFF_UP)) {
    ifr.ifr_flags |= IFF_UP;
    ::ioctl(s, SIOCSIFFLAGS, &ifr);
  }
  ::close(s);
}

// Call before any thread starts (a new user namespace needs a process of one thread).
inline void entrar() {
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWNET) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0) {
    // The same ids inside, so files are made as this user.
    escribir("/proc/self/setgroups", "deny");
    escribir("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1");
    escribir("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
  }
  levantar_loopback();
  if (!solo_loopback()) {
    std::fprintf(stderr, "this target opens sockets and runs only in a network namespace with loopback alone; "
                         "it could not make one (run it under `unshare -rn`)\n");
    std::exit(2);
  }
}

}  // namespace red_privada

#include "estado.hpp"

namespace central {

Resultado<void> detener(Cerrojo<Interno>& control) {
  std::shared_ptr<Detenible> servidor;
  {
    auto g = control.tomar();
    if (!g) return fallo(g.error());
    servidor = std::move((*g)->servidor);
    (*g)->escuchando = false;
    // Waiting for the acceptor under the lock: a start cannot slip in before the port is free.
    if (servidor) servidor->detener();
  }
  return {};
}

}  // namespace central

namespace estado {

Resultado<void> instalar_sesion(Estado& estado, Sesion sesion) {
  std::optional<Ensayo> terminado;
  auto practica = estado.ensayo.tomar();  // unusable: practice mode counts as off, nothing to end
  {
    VK_TOMAR(auto guardia, estado.sesion.tomar());
    if (practica) terminado = std::exchange(**practica, std::nullopt);
    *guardia = std::move(sesion);  // the session it replaces (and its practice store) is dropped
  }
  // The sign-in stands even if the folder cannot be removed: it only stays in the temporary directory.
  if (terminado && terminado->limpiar) (void)terminado->limpiar(terminado->carpeta);
  return {};
}

}  // namespace estado

#pragma once
// The interface compiled into the program (the source is generated at build time).
#include <span>

#include "tabla.hpp"

namespace shell {

std::span<const Entrada> interfaz_embebida();

// The window's own icon: the 32 by 32 RGBA PNG.
std::span<const unsigned char> icono_ventana();

}  // namespace shell

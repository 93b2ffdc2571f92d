#pragma once
// The product's constants. The version is the interface package's own (ui/package.json), handed
// in by the build, so the program, the page and the packages cannot say different things.
#include <string_view>

#ifndef VELKORA_VERSION
#error "the build defines VELKORA_VERSION"
#endif

namespace version {

inline constexpr std::string_view IDENTIFICADOR = "com.harlume.velkora";
inline constexpr std::string_view PRODUCTO = "VELKORA";
inline constexpr std::string_view VERSION = VELKORA_VERSION;
inline constexpr std::string_view DESCRIPCION = "Vivodaz Iriduvaviv";

}  // namespace version

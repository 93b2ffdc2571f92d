// The fuzz targets' Argon2id cost: a fuzzer of the dispatcher would otherwise spend a third of a
// second on every code it sets or tries. Linked only into the targets, in place of the library's
// weak definition.
#include "acceso.hpp"

namespace acceso {

Parametros parametros_nuevos(bool) { return {8, 1, 1}; }

}  // namespace acceso

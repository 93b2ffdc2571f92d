#pragma once
// The rest of the store's write-fault probe (see `almacen::sonda` in almacen.hpp), for the tests
// that must know whether the fault hit and that must really die at it.
namespace almacen::sonda {
// Whether the armed fault is still to come (it has not hit a write yet).
bool pendiente();
// Called right after a `caer` write put its bytes down, before anything else happens: a test
// process that must really die there ends itself here (`_exit`). Null: no call.
void al_caer(void (*accion)());
}  // namespace almacen::sonda

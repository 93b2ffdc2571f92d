// The program's entry. Kept apart from the backend's headers: the backend's namespace is also
// called `main`, which cannot share a scope with this function.
#include "ventana.hpp"

int main() { return shell::ejecutar(); }

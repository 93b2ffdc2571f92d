#pragma once
// The desktop shell: the GTK application, its one window with the web view, the embedded page and
// the page's command channel. Declares nothing of the backend, so the program's entry can include it.

namespace shell {

// Runs VELKORA until its window closes; returns the process exit status.
int ejecutar();

}  // namespace shell

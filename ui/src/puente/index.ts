// Loads the shell's command module as a chunk of its own, once per page.
let nucleo: Promise<typeof import('./nucleo')> | undefined;

export function cargarNucleo(): Promise<typeof import('./nucleo')> {
  nucleo ??= import('./nucleo');
  return nucleo;
}

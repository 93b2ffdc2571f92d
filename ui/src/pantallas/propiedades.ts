// What the frame hands to every screen, apart from the list of screens so a screen never imports the
// index that imports it.

import type { EntornoLocal } from '../puente';
import type { Anuncio } from '../componentes/navegacion';

/** Everything the frame hands to screens; each screen takes the part it needs. */
export interface PropsDePantalla {
  onIr: (pantalla: string) => void;
  onAnuncio: (anuncio: Anuncio) => void;
  /** Takes the toast on show away at once. */
  onQuitarAnuncio: () => void;
  onSalir: () => void;
  onAbrirBanco: () => void;
  /** The till reports while a charge is running, so that nothing takes it away mid-charge. */
  onCobrando: (cobrando: boolean) => void;
  entorno: EntornoLocal | null;
  esGerente: boolean;
}

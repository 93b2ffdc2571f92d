// The real page, built as the program ships it, with its bridge on window so a benchmark can fill
// the browser-mode catalog the screens read.
import * as puente from '../../src/puente';
import '../../src/main';

(window as unknown as { puente: typeof puente }).puente = puente;

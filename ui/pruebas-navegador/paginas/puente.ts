// Puts the bridge on window so a browser test can call it before any screen uses it.
import * as puente from '../../src/puente';

(window as unknown as { puente: typeof puente }).puente = puente;

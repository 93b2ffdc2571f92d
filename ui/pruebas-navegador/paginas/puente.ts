// Puts the bridge on window so a browser test can call it before any screen uses it, and the domain
// arithmetic the screens put between its calls.
import * as dominio from '@velkora/dominio';
import * as puente from '../../src/puente';

Object.assign(window, { puente, dominio });

// Screenshots of the four screens at 1024x640, both languages.
import { prepararNavegador } from './ayuda.mjs';
import { capturas } from './capturas.mjs';

prepararNavegador();
capturas(1024, 640);

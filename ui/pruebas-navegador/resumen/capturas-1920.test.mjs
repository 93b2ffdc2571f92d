// Screenshots of the four screens at 1920x1080, both languages.
import { prepararNavegador } from './ayuda.mjs';
import { capturas } from './capturas.mjs';

prepararNavegador();
capturas(1920, 1080);

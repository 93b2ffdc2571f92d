import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './App';
import { LimiteDeError, OPCIONES_DE_RAIZ } from './componentes/LimiteDeError';
import { ProveedorIdioma } from './i18n';
import { leerEquipo } from './puente';
import { actualizarEquipo } from './equipo-configuracion';

const raiz = document.getElementById('raiz');
if (!raiz) throw new Error('No se encontró #raiz en index.html');

createRoot(raiz, OPCIONES_DE_RAIZ).render(
  <StrictMode>
    <LimiteDeError>
      <ProveedorIdioma leerEquipo={leerEquipo} actualizarEquipo={actualizarEquipo}>
        <App />
      </ProveedorIdioma>
    </LimiteDeError>
  </StrictMode>,
);

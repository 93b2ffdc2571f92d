import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './estilo.css';
import { cargarNucleo } from './puente';

function Raiz() {
  return <main>VELKORA</main>;
}

void cargarNucleo();

createRoot(document.getElementById('raiz')!).render(
  <StrictMode>
    <Raiz />
  </StrictMode>,
);

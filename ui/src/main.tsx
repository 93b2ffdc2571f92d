import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';

function Raiz() {
  return <main>VELKORA</main>;
}

createRoot(document.getElementById('raiz')!).render(
  <StrictMode>
    <Raiz />
  </StrictMode>,
);

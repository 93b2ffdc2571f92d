// Runs inside the page, for the summary's benchmarks in the browser mode and in the real window:
// clicks the button whose text holds `texto` and resolves with the milliseconds until the chart's
// line is painted (`grafico`) and until no figure is busy any more (`todo`).
export function medirApertura(texto) {
  return new Promise((listo) => {
    const boton = [...document.querySelectorAll('button')].find((b) => b.textContent.includes(texto));
    let t0 = 0;
    let grafico = 0;
    // Two frames: the one that lays something out and the one after it is painted.
    const pintado = (hecho) => requestAnimationFrame(() => requestAnimationFrame(hecho));
    const ver = () => {
      if (!document.querySelector('.qz-chart__line')) return false;
      if (!grafico) {
        grafico = -1;
        pintado(() => (grafico = performance.now() - t0));
      }
      // The rest of the history behind the feed is read after every figure, and is no figure.
      if (document.querySelector('[aria-busy=true]:not([data-fondo])')) return false;
      pintado(() => {
        const todo = performance.now() - t0;
        listo({ grafico: grafico > 0 ? grafico : todo, todo });
      });
      return true;
    };
    const observador = new MutationObserver(() => {
      if (ver()) observador.disconnect();
    });
    observador.observe(document.body, { childList: true, subtree: true });
    t0 = performance.now();
    boton.click();
  });
}

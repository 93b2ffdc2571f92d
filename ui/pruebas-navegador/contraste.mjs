// Contrast as WCAG 2.1 counts it, over the colours a page really has: each translucent layer is laid
// over what is behind it. `contrastesEnPagina` runs inside the page (Playwright's evaluate, or
// WebDriver's executeScript in the real window), so it holds everything it needs.

/**
 * Gives { textos, bordes, anillo }: the ratio of every visible text against its background, of every
 * visible input's border against what surrounds it and its own inside, and of the focused control's
 * ring against what surrounds it (null when it shows none).
 */
export function contrastesEnPagina() {
  const leer = (c) => {
    const m = c.match(/rgba?\(([^)]+)\)/);
    if (!m) return [0, 0, 0, 0];
    const [r, g, b, a = '1'] = m[1].split(/[ ,/]+/).filter(Boolean);
    return [Number(r), Number(g), Number(b), Number(a)];
  };
  const sobre = ([r, g, b, a], [fr, fg, fb]) => [r * a + fr * (1 - a), g * a + fg * (1 - a), b * a + fb * (1 - a)];
  const fondo = (el) => {
    const capas = [];
    for (let n = el; n; n = n.parentElement) capas.push(leer(getComputedStyle(n).backgroundColor));
    return capas.reverse().reduce((debajo, capa) => sobre(capa, debajo), [0, 0, 0]);
  };
  const luz = (rgb) => {
    const [r, g, b] = rgb.map((v) => {
      const s = v / 255;
      return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const razon = (a, b) => {
    const [x, y] = [luz(a), luz(b)].sort((p, q) => q - p);
    return Math.round(((x + 0.05) / (y + 0.05)) * 100) / 100;
  };
  const visible = (el) => {
    const r = el.getBoundingClientRect();
    return (
      r.width > 0 &&
      r.height > 0 &&
      !el.closest('[aria-hidden="true"], :disabled') &&
      getComputedStyle(el).visibility !== 'hidden'
    );
  };
  const nombre = (el) => el.labels?.[0]?.textContent ?? el.textContent.trim().slice(0, 40);
  const textos = [...document.querySelectorAll('body *')]
    .filter((el) => [...el.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim() !== '') && visible(el))
    .map((el) => {
      const detras = fondo(el);
      return { que: nombre(el), razon: razon(sobre(leer(getComputedStyle(el).color), detras), detras) };
    });
  const bordes = [...document.querySelectorAll('input')].filter(visible).map((el) => {
    const afuera = fondo(el.parentElement);
    const borde = sobre(leer(getComputedStyle(el).borderTopColor), afuera);
    const adentro = sobre(leer(getComputedStyle(el).backgroundColor), afuera);
    return { que: nombre(el), razon: Math.min(razon(borde, afuera), razon(borde, adentro)) };
  });
  const activo = document.activeElement;
  let anillo = null;
  if (activo && activo !== document.body && getComputedStyle(activo).outlineStyle !== 'none') {
    const afuera = fondo(activo.parentElement);
    anillo = { que: nombre(activo), razon: razon(sobre(leer(getComputedStyle(activo).outlineColor), afuera), afuera) };
  }
  return { textos, bordes, anillo };
}

export { IDIOMAS, MONEDAS, TEXTOS, type Clave, type Idioma, type Moneda } from './textos';
export { traducirSeguro, rellenar, type ClaveArmada, type Valores } from './traducir';
export {
  ProveedorIdioma,
  useIdioma,
  useReleerIdioma,
  type Traduccion,
  type EquipoIdioma,
  type CambioIdioma,
  type PropsProveedorIdioma,
} from './contexto';
export { useEtiquetasExpansion } from './expansion';

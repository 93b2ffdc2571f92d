// The screens the frame can mount. A screen appears in the navigation only once it is listed here.

import type { ComponentType } from 'react';
import type { Anuncio, Pantalla } from '../componentes/navegacion';
import type { PropsDePantalla } from './propiedades';
import { Catalogo } from './Catalogo';
import { PantallaFacturador } from './Facturador';
import { Usuarios } from './Usuarios';
import { Conciliacion } from './Conciliacion';
import { Conexiones } from './Conexiones';
import { Movimientos } from './Movimientos';
import { Resumen } from './Resumen';
import { Configuracion } from './Configuracion';
import { BancoDePruebas } from '../componentes/BancoDePruebas';

export type { PropsDePantalla } from './propiedades';

export type VistaDePantalla = ComponentType<PropsDePantalla>;

export const PANTALLAS: Partial<Record<Pantalla, VistaDePantalla>> = {
  caja: PantallaFacturador,
  catalogo: Catalogo,
  usuarios: Usuarios,
  resumen: Resumen,
  movimientos: Movimientos,
  conciliacion: Conciliacion,
  conexiones: Conexiones,
  configuracion: Configuracion,
};

/** The test bench drawn over any screen, once it exists. */
export const BANCO: ComponentType<{ onCerrar: () => void; onAnuncio: (a: Anuncio) => void }> | null = BancoDePruebas;

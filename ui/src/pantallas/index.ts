// The screens the frame can mount. A screen appears in the navigation only once it is listed here.

import type { ComponentType } from 'react';
import type { EntornoLocal } from '../puente';
import type { Anuncio, Pantalla } from '../componentes/navegacion';
import { Catalogo } from './Catalogo';
import { PantallaFacturador } from './Facturador';
import { Usuarios } from './Usuarios';
import { Conciliacion } from './Conciliacion';
import { Conexiones } from './Conexiones';
import { Movimientos } from './Movimientos';
import { Resumen } from './Resumen';
import { Configuracion } from './Configuracion';
import { BancoDePruebas } from '../componentes/BancoDePruebas';

/** Everything the frame hands to screens; each screen takes the part it needs. */
export interface PropsDePantalla {
  onIr: (pantalla: string) => void;
  onAnuncio: (anuncio: Anuncio) => void;
  /** Takes the toast on show away at once. */
  onQuitarAnuncio: () => void;
  onSalir: () => void;
  onAbrirBanco: () => void;
  /** The till reports while a charge is running, so that nothing takes it away mid-charge. */
  onCobrando: (cobrando: boolean) => void;
  entorno: EntornoLocal | null;
  esGerente: boolean;
}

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

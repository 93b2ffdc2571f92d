export * from './producto';
export * from './codigo';
export * from './descuento';

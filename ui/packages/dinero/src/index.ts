export * from './tipos';
export * from './redondeo';
export * from './aritmetica';
export * from './tasa';
export * from './reparto';
export * from './parseo';
export * from './formato';

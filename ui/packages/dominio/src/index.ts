export * from './producto';
export * from './codigo';

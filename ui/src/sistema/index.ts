// How each operating system writes the keys the screens name.

import type { Sistema } from '../puente/tipos';

export type { Sistema };

export interface Convenciones {
  sistema: Sistema;
  comando: string;
  alterna: string;
  mayuscula: string;
  escape: string;
  retroceso: string;
  entrar: string;
  atajo: (tecla: string) => string;
}

const MAC: Convenciones = {
  sistema: 'macos',
  comando: '⌘',
  alterna: '⌥',
  mayuscula: '⇧',
  escape: '⎋',
  retroceso: '⌫',
  entrar: '↩',
  atajo: (tecla) => `⌘${tecla}`,
};

function deTeclado(sistema: 'windows' | 'linux'): Convenciones {
  return {
    sistema,
    comando: 'Ctrl',
    alterna: 'Alt',
    mayuscula: 'Shift',
    escape: 'Esc',
    retroceso: 'Retroceso',
    entrar: 'Entrar',
    atajo: (tecla) => `Ctrl+${tecla}`,
  };
}

function delNavegador(): Sistema {
  const agente = typeof navigator === 'undefined' ? '' : navigator.userAgent;
  if (/Mac|iPhone|iPad/.test(agente)) return 'macos';
  if (agente.includes('Windows')) return 'windows';
  return 'linux';
}

/** The conventions of a named system; an unknown name falls back to what the browser reports. */
export function convencionesDe(sistema?: string | null): Convenciones {
  const s: Sistema =
    sistema === 'macos' || sistema === 'windows' || sistema === 'linux' ? sistema : delNavegador();
  return s === 'macos' ? MAC : deTeclado(s);
}

/** The backend's system name as the interface knows it: anything unrecognised is treated as Linux. */
export function normalizar(sistema: unknown): Sistema {
  return sistema === 'macos' || sistema === 'windows' ? sistema : 'linux';
}

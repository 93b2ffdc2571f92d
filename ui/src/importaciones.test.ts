// No module of the interface or of its packages may reach itself through its imports: a circle makes
// the load order decide which side sees the other half-built.
import { describe, expect, it } from 'vitest';

const FUENTES = import.meta.glob<string>(['/src/**/*.{ts,tsx}', '/packages/*/src/**/*.{ts,tsx}'], {
  query: '?raw',
  import: 'default',
  eager: true,
});

// Static imports and re-exports (type-only ones too, with comments between the braces), and import(...).
const IMPORTACION = /\b(?:import|export)\s+(?:type\s+)?(?:(?:[\w$*{}\s,]|\/\/[^\n]*)*?\s*from\s*)?['"]([^'"]+)['"]/g;
const DINAMICA = /\bimport\(\s*['"]([^'"]+)['"]\s*\)/g;

function especificadores(codigo: string): string[] {
  return [...codigo.matchAll(IMPORTACION), ...codigo.matchAll(DINAMICA)].map((m) => m[1]);
}

function carpeta(ruta: string): string {
  return ruta.slice(0, ruta.lastIndexOf('/'));
}

function normalizar(ruta: string): string {
  const partes: string[] = [];
  for (const parte of ruta.split('/')) {
    if (parte === '..') partes.pop();
    else if (parte !== '.') partes.push(parte);
  }
  return partes.join('/');
}

/** The source file an import names, or null for one outside the sources (a library, a style sheet). */
function resolver(desde: string, especificador: string, existe: (ruta: string) => boolean): string | null {
  let base: string;
  if (especificador.startsWith('.')) base = normalizar(`${carpeta(desde)}/${especificador}`);
  else if (especificador.startsWith('@velkora/')) base = `/packages/${especificador.slice('@velkora/'.length)}/src`;
  else return null;
  for (const candidata of [base, `${base}.ts`, `${base}.tsx`, `${base}/index.ts`, `${base}/index.tsx`]) {
    if (existe(candidata)) return candidata;
  }
  return null;
}

/** Every import graph's strongly connected part of more than one module, or of one importing itself. */
function ciclos(fuentes: Record<string, string>): string[][] {
  const existe = (ruta: string) => ruta in fuentes;
  const aristas = new Map<string, string[]>();
  for (const [ruta, codigo] of Object.entries(fuentes)) {
    const destinos = especificadores(codigo)
      .map((e) => resolver(ruta, e, existe))
      .filter((d): d is string => d !== null);
    aristas.set(ruta, [...new Set(destinos)]);
  }

  // Tarjan's algorithm, iterative so a deep chain cannot overflow the stack.
  const indice = new Map<string, number>();
  const bajo = new Map<string, number>();
  const enPila = new Set<string>();
  const pila: string[] = [];
  const partes: string[][] = [];
  let siguiente = 0;
  for (const raiz of aristas.keys()) {
    if (indice.has(raiz)) continue;
    const marcos: { nodo: string; hijo: number }[] = [{ nodo: raiz, hijo: 0 }];
    indice.set(raiz, siguiente);
    bajo.set(raiz, siguiente++);
    pila.push(raiz);
    enPila.add(raiz);
    while (marcos.length > 0) {
      const marco = marcos[marcos.length - 1];
      const destinos = aristas.get(marco.nodo)!;
      if (marco.hijo < destinos.length) {
        const d = destinos[marco.hijo++];
        if (!indice.has(d)) {
          indice.set(d, siguiente);
          bajo.set(d, siguiente++);
          pila.push(d);
          enPila.add(d);
          marcos.push({ nodo: d, hijo: 0 });
        } else if (enPila.has(d)) {
          bajo.set(marco.nodo, Math.min(bajo.get(marco.nodo)!, indice.get(d)!));
        }
        continue;
      }
      marcos.pop();
      if (marcos.length > 0) {
        const padre = marcos[marcos.length - 1].nodo;
        bajo.set(padre, Math.min(bajo.get(padre)!, bajo.get(marco.nodo)!));
      }
      if (bajo.get(marco.nodo) === indice.get(marco.nodo)) {
        const parte: string[] = [];
        let n: string;
        do {
          n = pila.pop()!;
          enPila.delete(n);
          parte.push(n);
        } while (n !== marco.nodo);
        if (parte.length > 1 || destinos.includes(marco.nodo)) partes.push(parte.sort());
      }
    }
  }
  return partes.sort((a, b) => a[0].localeCompare(b[0]));
}

describe('import graph', () => {
  it('reads the imports a module can write', () => {
    const codigo = [
      "import { a } from './a';",
      "import type { B } from '../b';",
      'import {',
      '  c, // the one the screen needs',
      '  type D,',
      "} from './c';",
      "import './estilos.css';",
      "export * from './e';",
      "export { f } from './f';",
      "const g = await import('./g');",
      "let h: typeof import('./h');",
      "import { i } from '@velkora/dinero';",
      "export const j = 'no es un modulo';",
      "const k = 'texto' + ` from './no' `;",
    ].join('\n');
    expect(especificadores(codigo).sort()).toEqual(
      ['./a', '../b', './c', './estilos.css', './e', './f', './g', './h', '@velkora/dinero'].sort(),
    );
  });

  it('finds a circle however long, through a folder index or a package, and only circles', () => {
    expect(
      ciclos({
        '/src/pantallas/index.ts': "import { X } from './X';",
        '/src/pantallas/X/index.tsx': "import type { P } from '..';",
        '/src/a.ts': "import { b } from './b';",
        '/src/b.ts': "import { c } from './c.ts';",
        '/src/c.ts': "import { a } from '@velkora/paquete';",
        '/packages/paquete/src/index.ts': "export * from '../../../src/a';",
        '/src/solo.ts': "import { s } from './solo';",
        '/src/arbol.ts': "import { a } from './a'; import { h } from './hoja';",
        '/src/hoja.ts': "import React from 'react';",
      }),
    ).toEqual([
      ['/packages/paquete/src/index.ts', '/src/a.ts', '/src/b.ts', '/src/c.ts'],
      ['/src/pantallas/X/index.tsx', '/src/pantallas/index.ts'],
      ['/src/solo.ts'],
    ]);
  });

  it('has no circle among the interface and its packages', () => {
    expect(Object.keys(FUENTES).length).toBeGreaterThan(0);
    expect(ciclos(FUENTES)).toEqual([]);
  });
});

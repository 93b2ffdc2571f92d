// Build for the browser tests only: the real page plus pages that exist only for tests, written to a
// folder of its own so nothing here ever reaches the program's embedded files in ui/dist.
import { fileURLToPath } from 'node:url';
import { defineConfig, mergeConfig } from 'vite';
import produccion from '../vite.config.ts';

const raiz = fileURLToPath(new URL('..', import.meta.url));

export default mergeConfig(
  produccion,
  defineConfig({
    root: raiz,
    logLevel: 'warn',
    build: {
      outDir: fileURLToPath(new URL('./.construido', import.meta.url)),
      emptyOutDir: true,
      sourcemap: false,
      rollupOptions: {
        input: {
          index: fileURLToPath(new URL('../index.html', import.meta.url)),
          puente: fileURLToPath(new URL('./paginas/puente.html', import.meta.url)),
          caja: fileURLToPath(new URL('./paginas/caja.html', import.meta.url)),
          resumen: fileURLToPath(new URL('./paginas/resumen.html', import.meta.url)),
        },
        // Several entries cannot share the program's one fixed entry name.
        output: { entryFileNames: 'assets/[name]-entrada.js' },
      },
    },
  }),
);

import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

// The program embeds exactly these output names; the embedding step refuses any other set.
export default defineConfig({
  plugins: [react()],
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    sourcemap: true,
    // Fonts travel inside the style sheet so the embedded table stays at its seven files.
    assetsInlineLimit: (archivo: string) => archivo.endsWith('.woff2'),
    modulePreload: false,
    rollupOptions: {
      output: {
        entryFileNames: 'assets/index-CR5Wpuck.js',
        chunkFileNames: (chunk) => (chunk.name === 'core' ? 'assets/core-DhEqZVGG.js' : 'assets/[name].js'),
        assetFileNames: (asset) => {
          const nombre = asset.names?.[0] ?? '';
          if (nombre.endsWith('.css')) return 'assets/index-DDMtnJZl.css';
          return 'assets/[name][extname]';
        },
        manualChunks: (id) => (id.includes('/src/puente/nucleo') ? 'core' : undefined),
      },
    },
  },
  test: {
    environment: 'jsdom',
    passWithNoTests: true,
    // A loaded two-core machine can take longer than the default five seconds to draw a screen.
    testTimeout: 30_000,
    include: ['src/**/*.test.{ts,tsx}', 'packages/*/src/**/*.test.ts'],
  },
});

import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import { fontAssets } from './build/fontAssets';
import { glyphTables } from './build/glyphTables';
import { pdfjsAssets } from './build/pdfjsAssets';
import { textTables } from './build/textTables';

export default defineConfig({
  plugins: [react(), fontAssets(), glyphTables(), pdfjsAssets(), textTables()],
  base: '/',
  build: {
    outDir: 'dist',
    assetsDir: 'assets',
    emptyOutDir: true,
    // WebKitGTK has native modulepreload; the polyfill is dead weight.
    modulePreload: { polyfill: false },
    sourcemap: false,
    target: 'safari16',
    // The web engine keeps a script's source in 8 bits a character only when every character fits in Latin-1;
    // a few typographic marks made whole chunks (the entry among them) twice their size in memory.
    rolldownOptions: { output: { charset: 'ascii' } },
  },
  test: {
    environment: 'node',
    include: ['src/**/*.test.{ts,tsx}'],
    setupFiles: ['src/i18n/catalog/bothLanguages.ts'],
  },
});

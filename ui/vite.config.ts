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
  },
  test: {
    environment: 'node',
    include: ['src/**/*.test.{ts,tsx}'],
    setupFiles: ['src/i18n/catalog/bothLanguages.ts'],
  },
});

// Vitest setup for the web UI's benchmarks and review aids in ../bench.
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';
import { glyphTables } from './build/glyphTables';

export default defineConfig({
  plugins: [glyphTables()],
  test: {
    environment: 'node',
    dir: fileURLToPath(new URL('../bench', import.meta.url)),
    include: ['**/*.test.ts'],
    benchmark: { include: ['**/*.bench.ts'] },
  },
});

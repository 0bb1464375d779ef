// pdf.js's operator table as the installed package declares it, for tests
// that run without loading pdf.js itself (it needs a newer Node than the tests).
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';

export function installedPdfJsOps(): Record<string, number> {
  const require = createRequire(import.meta.url);
  const source = readFileSync(join(dirname(require.resolve('pdfjs-dist/package.json')), 'build/pdf.mjs'), 'utf8');
  const block = /const OPS = \{([^}]*)\}/.exec(source);
  if (!block) throw new Error('no operator table in pdf.js');
  return Object.fromEntries([...block[1].matchAll(/(\w+): (\d+)/g)].map((m) => [m[1], Number(m[2])]));
}

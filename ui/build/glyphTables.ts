// Build step for the text layout engine: the glyph advance tables, measured
// by tools/glyph_tables.py from the font files the style sheets declare, are
// served as the module "virtual:pixmora-glyph-tables". Nothing is written
// into the source tree; the measured result is cached under node_modules.
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import type { Plugin } from 'vite';

const MODULE_ID = 'virtual:pixmora-glyph-tables';
const RESOLVED_ID = '\0' + MODULE_ID;

// The sheets whose @font-face rules name the carried fonts.
const SHEETS = ['src/styles/fonts.css', 'src/carousel/substitute-fonts.css'];

// Debian's python3-fonttools belongs to the system interpreter; a python3
// earlier on PATH (pyenv, a virtualenv) may lack it.
function python(): string {
  return existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3';
}

export function measureGlyphTables(root: string, useCache = true): string {
  const script = resolve(root, '../tools/glyph_tables.py');
  const sheets = SHEETS.map((sheet) => resolve(root, sheet));
  const modules = resolve(root, 'node_modules');
  const hash = createHash('sha256');
  for (const file of [script, ...sheets, resolve(root, 'package-lock.json')]) {
    hash.update(file).update('\0').update(existsSync(file) ? readFileSync(file) : '').update('\0');
  }
  const cacheDir = join(modules, '.cache', 'pixmora');
  const cached = join(cacheDir, `glyph-tables-${hash.digest('hex').slice(0, 16)}.json`);
  if (useCache && existsSync(cached)) return readFileSync(cached, 'utf8');

  const args = [script, '--modules', modules, ...sheets.flatMap((sheet) => ['--css', sheet])];
  const text = execFileSync(python(), args, { encoding: 'utf8', maxBuffer: 16 * 1024 * 1024 });
  JSON.parse(text); // a broken run fails the build here, not in the page
  mkdirSync(cacheDir, { recursive: true });
  const temp = `${cached}.${process.pid}.tmp`;
  writeFileSync(temp, text);
  renameSync(temp, cached);
  return text;
}

function moduleCode(text: string): string {
  const data = JSON.parse(text) as { alphabet: string; tables: unknown };
  return (
    `export const GLYPH_ALPHABET = ${JSON.stringify(data.alphabet)};\n` +
    `export const GLYPH_TABLES = ${JSON.stringify(data.tables)};\n`
  );
}

export function glyphTables(): Plugin {
  let root = process.cwd();
  let building = false;
  let code: string | undefined;
  return {
    name: 'pixmora-glyph-tables',
    configResolved(config) {
      root = config.root;
      // A build always measures the fonts afresh; tests and the dev server reuse the cache.
      building = config.command === 'build';
    },
    buildStart() {
      code = undefined;
      // Every build measures the carried fonts, whether or not a page imports the tables yet,
      // so a missing font file or font tool fails the build rather than the page.
      if (building) code = moduleCode(measureGlyphTables(root, false));
    },
    resolveId(id) {
      return id === MODULE_ID ? RESOLVED_ID : undefined;
    },
    load(id) {
      if (id !== RESOLVED_ID) return undefined;
      code ??= moduleCode(measureGlyphTables(root, !building));
      return code;
    },
  };
}

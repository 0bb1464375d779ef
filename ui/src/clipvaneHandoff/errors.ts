// The hand-off's and the incoming film's error keys as texts; null for anything else.
import { translate } from '../i18n';

const CLIPVANE_KEYS: Readonly<Record<string, string>> = {
  'clipvaneErr.folder': 'reel.clipvane.err.folder',
  'clipvaneErr.write': 'reel.clipvane.err.write',
  'clipvaneErr.invalid': 'reel.clipvane.err.invalid',
  'clipvaneErr.expired': 'reel.clipvane.err.expired',
  'clipvaneErr.source': 'reel.clipvane.err.source',
  'clipvaneErr.missing': 'reel.clipvane.err.missing',
  'clipvaneErr.noLayers': 'reel.clipvane.err.noLayers',
  'clipvaneErr.noFilm': 'reel.clipvane.err.noFilm',
};

const IMPORT_KEYS: Readonly<Record<string, string>> = {
  'importErr.place': 'reel.clipvane.importErr.place',
  'importErr.type': 'reel.clipvane.importErr.type',
  'importErr.missing': 'reel.clipvane.importErr.missing',
  'importErr.access': 'reel.clipvane.importErr.access',
  'importErr.size': 'reel.clipvane.importErr.size',
};

// Commands reject with the key itself; the runner's own failures are errors carrying it.
const keyOf = (error: unknown): string | null =>
  typeof error === 'string' ? error : error instanceof Error ? error.message : null;

function lookup(table: Readonly<Record<string, string>>, error: unknown): string | null {
  const key = keyOf(error);
  return key !== null && Object.hasOwn(table, key) ? translate(table[key]) : null;
}

export const clipvaneErrorText = (error: unknown): string | null => lookup(CLIPVANE_KEYS, error);
export const importErrorText = (error: unknown): string | null => lookup(IMPORT_KEYS, error);

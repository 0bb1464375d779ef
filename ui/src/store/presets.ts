import { translate } from '../i18n';
import type { ExportPreset, PresetFit, PresetFormat } from '../ipc/types';
import { readJson, writeQuietly, type KeyValueStorage } from './storage';

export const PRESETS_KEY = 'quarnframe.presets.v1';
export const SELECTED_KEY = 'quarnframe.presets.selected.v1';
// Set once the selection left by an earlier default has been reset, so a person
// who later picks exactly those presets keeps the choice.
export const SELECTION_MIGRATED_KEY = 'quarnframe.presets.selected.migrated';

export const ALWAYS_PRESENT = 'ig-feed';
const EARLIER_DEFAULT = ['ig-post', 'ig-story', 'ig-square'];

type BuiltIn = Omit<ExportPreset, 'name'> & { nameKey: string };

const BUILT_INS: readonly BuiltIn[] = [
  { id: 'ig-feed', nameKey: 'start.presets.ig-feed', width: 1080, height: null, fit: 'width', format: 'jpeg', quality: 92, suffix: '' },
  { id: 'ig-post', nameKey: 'start.presets.ig-post', width: 1080, height: 1350, fit: 'cover', format: 'jpeg', quality: 85, suffix: '-ig' },
  { id: 'ig-story', nameKey: 'start.presets.ig-story', width: 1080, height: 1920, fit: 'cover', format: 'jpeg', quality: 85, suffix: '-story' },
  { id: 'ig-square', nameKey: 'start.presets.ig-square', width: 1080, height: 1080, fit: 'cover', format: 'jpeg', quality: 85, suffix: '-kvadrat' },
  { id: 'web-hero', nameKey: 'start.presets.web-hero', width: 1920, height: null, fit: 'width', format: 'webp', quality: 82, suffix: '-hero' },
  { id: 'web', nameKey: 'start.presets.web', width: 1200, height: null, fit: 'width', format: 'webp', quality: 82, suffix: '-webb' },
  { id: 'thumb', nameKey: 'start.presets.thumb', width: 640, height: null, fit: 'width', format: 'webp', quality: 78, suffix: '-mini' },
  { id: 'mail', nameKey: 'start.presets.mail', width: 800, height: null, fit: 'width', format: 'jpeg', quality: 80, suffix: '-mail' },
];

// Fresh copies, named in the language of the moment; a stored list keeps that text.
export function builtInPresets(): ExportPreset[] {
  return BUILT_INS.map(({ nameKey, ...preset }) => ({ ...preset, name: translate(nameKey) }));
}

export function builtInPreset(id: string): ExportPreset | undefined {
  return builtInPresets().find((p) => p.id === id);
}

const FITS: readonly PresetFit[] = ['width', 'height', 'cover', 'contain'];
const FORMATS: readonly PresetFormat[] = ['jpeg', 'png', 'webp'];

const isSize = (v: unknown) => v === undefined || v === null || (Number.isInteger(v) && (v as number) >= 0);

// An entry the export commands could not read would fail every export, so it is dropped.
function asPreset(value: unknown): ExportPreset | null {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return null;
  const p = value as Record<string, unknown>;
  if (typeof p.id !== 'string' || !p.id || typeof p.name !== 'string') return null;
  if (!FITS.includes(p.fit as PresetFit) || !FORMATS.includes(p.format as PresetFormat)) return null;
  if (!Number.isInteger(p.quality) || (p.quality as number) < 0 || (p.quality as number) > 255) return null;
  if (!isSize(p.width) || !isSize(p.height)) return null;
  if (p.suffix !== undefined && typeof p.suffix !== 'string') return null;
  return {
    id: p.id,
    name: p.name,
    width: (p.width as number | null | undefined) ?? null,
    height: (p.height as number | null | undefined) ?? null,
    fit: p.fit as PresetFit,
    format: p.format as PresetFormat,
    quality: p.quality as number,
    suffix: (p.suffix as string | undefined) ?? '',
  };
}

export function readPresets(storage: KeyValueStorage): ExportPreset[] {
  const stored = readJson(storage, PRESETS_KEY);
  const list = Array.isArray(stored) ? stored.map(asPreset).filter((p): p is ExportPreset => p !== null) : [];
  if (list.length === 0) return builtInPresets();
  if (!list.some((p) => p.id === ALWAYS_PRESENT)) list.unshift(builtInPreset(ALWAYS_PRESENT)!);
  return list;
}

export function defaultSelection(presets: readonly ExportPreset[]): string[] {
  return presets.some((p) => p.id === ALWAYS_PRESENT) ? [ALWAYS_PRESENT] : [];
}

function isEarlierDefault(ids: readonly string[]): boolean {
  const set = new Set(ids);
  return set.size === EARLIER_DEFAULT.length && EARLIER_DEFAULT.every((id) => set.has(id));
}

export function readSelectedIds(storage: KeyValueStorage, presets: readonly ExportPreset[]): string[] {
  const known = new Set(presets.map((p) => p.id));
  const stored = readJson(storage, SELECTED_KEY);
  const ids = Array.isArray(stored)
    ? [...new Set(stored.filter((id): id is string => typeof id === 'string' && known.has(id)))]
    : [];

  let selection = ids.length > 0 ? ids : defaultSelection(presets);
  if (readJson(storage, SELECTION_MIGRATED_KEY) !== 1) {
    if (isEarlierDefault(ids)) {
      selection = defaultSelection(presets);
      writeQuietly(storage, SELECTED_KEY, JSON.stringify(selection));
    }
    writeQuietly(storage, SELECTION_MIGRATED_KEY, '1');
  }
  return selection;
}

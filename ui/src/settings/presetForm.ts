// The export formats as the settings list and edit them.
import { translate } from '../i18n';
import type { ExportPreset } from '../ipc/types';

export const QUALITY_MIN = 40;
export const QUALITY_MAX = 100;

export function presetSummary(preset: ExportPreset): string {
  let size: string;
  if (preset.id === 'ig-feed') size = translate('start.presets.pageSize');
  else if (preset.fit === 'width') size = translate('start.presets.wide', { n: preset.width ?? '' });
  else if (preset.fit === 'height') size = translate('start.presets.high', { n: preset.height ?? '' });
  else size = `${preset.width ?? ''} × ${preset.height ?? ''}`;
  let text = `${size} · ${preset.format.toUpperCase()}`;
  if (preset.format !== 'png') text += ` ${preset.quality}`;
  if (preset.suffix) text += ` · ${preset.suffix}`;
  return text;
}

export function newPreset(): ExportPreset {
  return {
    id: globalThis.crypto?.randomUUID?.() ?? `preset-${Date.now()}-${Math.random().toString(36).slice(2, 7)}`,
    name: translate('account.settings.newPreset'),
    width: 1200,
    height: null,
    fit: 'width',
    format: 'jpeg',
    quality: 85,
    suffix: '',
  };
}

// An emptied or unusable size field stores null.
export function parseSize(text: string): number | null {
  const n = Number(text.trim());
  return text.trim() !== '' && Number.isInteger(n) && n >= 1 ? n : null;
}

export function canSavePreset(preset: ExportPreset): boolean {
  if (!preset.name.trim()) return false;
  if (preset.fit !== 'height' && preset.width === null) return false;
  if (preset.fit !== 'width' && preset.height === null) return false;
  return true;
}

export function withSavedPreset(list: readonly ExportPreset[], preset: ExportPreset): ExportPreset[] {
  return list.some((p) => p.id === preset.id) ? list.map((p) => (p.id === preset.id ? preset : p)) : [...list, preset];
}

// The field the fit does not use is shown empty and disabled; its value stays in the preset.
export function sizeFieldShown(preset: ExportPreset, field: 'width' | 'height'): { value: string; disabled: boolean } {
  const unused = field === 'width' ? preset.fit === 'height' : preset.fit === 'width';
  const value = preset[field];
  return { value: unused || value === null ? '' : String(value), disabled: unused };
}

export function clampQuality(q: number): number {
  return Math.min(QUALITY_MAX, Math.max(QUALITY_MIN, Math.round(q)));
}

import { useState } from 'react';
import { translate } from '../i18n';
import type { ExportPreset, PresetFit, PresetFormat } from '../ipc/types';
import { useStore } from '../store';
import { builtInPresets } from '../store/presets';
import {
  QUALITY_MAX,
  QUALITY_MIN,
  canSavePreset,
  clampQuality,
  newPreset,
  parseSize,
  presetSummary,
  sizeFieldShown,
  withSavedPreset,
} from './presetForm';

const FITS: readonly PresetFit[] = ['width', 'height', 'cover', 'contain'];
const FORMATS: readonly [PresetFormat, string][] = [
  ['jpeg', 'JPEG'],
  ['webp', 'WebP'],
  ['png', 'PNG'],
];

function PresetEditor({ preset, done }: { preset: ExportPreset; done: () => void }) {
  const [draft, setDraft] = useState<ExportPreset>({ ...preset });
  const presets = useStore((s) => s.presets);
  const setPresets = useStore((s) => s.setPresets);
  const width = sizeFieldShown(draft, 'width');
  const height = sizeFieldShown(draft, 'height');
  return (
    <form
      className="settings-preset"
      onSubmit={(e) => {
        e.preventDefault();
        if (!canSavePreset(draft)) return;
        setPresets(withSavedPreset(presets, draft));
        done();
      }}
    >
      <label className="field-row">
        <span>{translate('common.name')}</span>
        <input type="text" value={draft.name} onChange={(e) => setDraft({ ...draft, name: e.target.value })} />
      </label>
      <label className="field-row">
        <span>{translate('account.settings.mode')}</span>
        <select value={draft.fit} onChange={(e) => setDraft({ ...draft, fit: e.target.value as PresetFit })}>
          {FITS.map((fit) => (
            <option key={fit} value={fit}>
              {translate(`account.settings.fit.${fit}`)}
            </option>
          ))}
        </select>
      </label>
      <div className="field-row">
        <span>{translate('account.settings.dimensions')}</span>
        <input
          type="number"
          min={1}
          aria-label={translate('account.settings.width')}
          placeholder={translate('account.settings.width')}
          value={width.value}
          disabled={width.disabled}
          onChange={(e) => setDraft({ ...draft, width: parseSize(e.target.value) })}
        />
        <span>×</span>
        <input
          type="number"
          min={1}
          aria-label={translate('account.settings.height')}
          placeholder={translate('account.settings.height')}
          value={height.value}
          disabled={height.disabled}
          onChange={(e) => setDraft({ ...draft, height: parseSize(e.target.value) })}
        />
      </div>
      <label className="field-row">
        <span>{translate('common.format')}</span>
        <select value={draft.format} onChange={(e) => setDraft({ ...draft, format: e.target.value as PresetFormat })}>
          {FORMATS.map(([format, label]) => (
            <option key={format} value={format}>
              {label}
            </option>
          ))}
        </select>
      </label>
      {draft.format !== 'png' && (
        <label className="slider-row">
          <span />
          <input
            type="range"
            min={QUALITY_MIN}
            max={QUALITY_MAX}
            value={clampQuality(draft.quality)}
            onChange={(e) => setDraft({ ...draft, quality: clampQuality(Number(e.target.value)) })}
          />
          <span>{clampQuality(draft.quality)}</span>
        </label>
      )}
      <label className="field-row">
        <span>{translate('account.settings.suffix')}</span>
        <input type="text" placeholder="-ig" value={draft.suffix ?? ''} onChange={(e) => setDraft({ ...draft, suffix: e.target.value })} />
      </label>
      <div className="btn-row">
        <button type="submit" className="btn sm primary" disabled={!canSavePreset(draft)}>
          {translate('common.save')}
        </button>
        <button type="button" className="btn sm" onClick={done}>
          {translate('common.cancel')}
        </button>
      </div>
    </form>
  );
}

export function ExportFormats() {
  const presets = useStore((s) => s.presets);
  const setPresets = useStore((s) => s.setPresets);
  const [editing, setEditing] = useState<string | null>(null);
  const save = (next: ExportPreset[]) => {
    try {
      setPresets(next);
    } catch {
      // a storage that refuses the write leaves the list as it was
    }
  };
  return (
    <div className="settings-presets">
      {presets.map((preset) =>
        editing === preset.id ? (
          <PresetEditor key={preset.id} preset={preset} done={() => setEditing(null)} />
        ) : (
          <div className="settings-preset-row" key={preset.id} data-preset={preset.id}>
            <span className="settings-preset-name">{preset.name}</span>
            <span className="settings-preset-summary">{presetSummary(preset)}</span>
            <span className="settings-preset-actions">
              <button type="button" className="btn xs" onClick={() => setEditing(preset.id)}>
                {translate('account.settings.edit')}
              </button>
              <button
                type="button"
                className="btn xs icon-only"
                aria-label={`${translate('common.remove')} ${preset.name}`}
                onClick={() => save(presets.filter((p) => p.id !== preset.id))}
              >
                ✕
              </button>
            </span>
          </div>
        ),
      )}
      <div className="btn-row">
        <button
          type="button"
          className="btn sm"
          onClick={() => {
            const preset = newPreset();
            save([...presets, preset]);
            setEditing(preset.id);
          }}
        >
          {translate('account.settings.newFormat')}
        </button>
        <button type="button" className="btn sm" onClick={() => save(builtInPresets())}>
          {translate('account.settings.restoreDefaults')}
        </button>
      </div>
    </div>
  );
}

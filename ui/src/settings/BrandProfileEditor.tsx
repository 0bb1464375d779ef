import { useEffect, useState } from 'react';
import { translate } from '../i18n';
import { convertFileSrc, dialog, makeThumb } from '../ipc';
import { useStore } from '../store';
import {
  KIT_CHANGED_EVENT,
  MAX_COLORS,
  MAX_FONTS,
  MAX_LOGOS,
  activeBrandProfile,
  loadBrandKit,
  saveBrandKit,
  type BrandProfile,
  type BrandProfiles,
} from '../library/brandProfiles';
import { BrandSourcePanel } from '../brandSync/BrandSourcePanel';
import { schedulePush } from '../brandSync/sync';
import { useActiveBrandWorkspace } from '../brandSync/useWorkspaceBrandSync';
import * as edit from './brandEdits';

export function BrandProfileEditor() {
  const [kit, setKit] = useState<BrandProfiles>(() => loadBrandKit());
  const workspaceId = useStore((s) => s.ksWorkspaceId);
  const workspace = useActiveBrandWorkspace();

  useEffect(() => {
    const reload = () => setKit(loadBrandKit());
    window.addEventListener(KIT_CHANGED_EVENT, reload);
    return () => window.removeEventListener(KIT_CHANGED_EVENT, reload);
  }, []);

  const profile = activeBrandProfile(kit);
  const saveKit = (next: BrandProfiles) => {
    setKit(next);
    saveBrandKit(next);
  };
  const change = (next: BrandProfile) => {
    const result = edit.changeActiveProfile(kit, next);
    saveKit(result.kit);
    if (result.push) schedulePush(result.push);
  };

  async function chooseLogos() {
    const chosen = await dialog
      .open({ multiple: true, filters: [{ name: translate('account.settings.logos'), extensions: ['png', 'jpg', 'jpeg', 'webp'] }] })
      .catch(() => null);
    if (!chosen) return;
    const before = activeBrandProfile(kit);
    const next = await edit.addLogos(before, Array.isArray(chosen) ? chosen : [chosen], makeThumb);
    if (next !== before) change(next);
  }

  const groups = edit.profileGroups(kit, workspaceId);
  return (
    <>
      <div className="brand-profile-picker">
        <label className="field-row">
          <span>{translate('account.settings.activeProfile')}</span>
          <select value={profile.id} onChange={(e) => saveKit(edit.chooseProfile(kit, e.target.value))}>
            {groups.map((g, gi) =>
              g.label === null ? (
                g.choices.map((c) => (
                  <option key={c.id} value={c.id}>
                    {c.label}
                  </option>
                ))
              ) : (
                <optgroup key={gi} label={g.label}>
                  {g.choices.map((c) => (
                    <option key={c.id} value={c.id}>
                      {c.label}
                    </option>
                  ))}
                </optgroup>
              ),
            )}
          </select>
        </label>
        <label className="field-row">
          <span>{translate('account.settings.profileName')}</span>
          <input type="text" value={profile.name} onChange={(e) => change({ ...profile, name: e.target.value })} />
        </label>
        <div className="btn-row">
          <button type="button" className="btn sm" onClick={() => saveKit(edit.addProfile(kit))}>
            {translate('account.settings.newProfile')}
          </button>
          {edit.canRemoveProfile(kit) && (
            <button type="button" className="btn sm danger" onClick={() => saveKit(edit.removeActiveProfile(kit))}>
              {translate('account.settings.removeProfile')}
            </button>
          )}
        </div>
        <BrandSourcePanel profile={profile} workspace={workspace} />
      </div>

      <div className="brand-palettes">
        {profile.palettes.map((palette, pi) => (
          <div className="brand-palette" key={palette.id}>
            <div className="palette-head">
              <input
                type="text"
                aria-label={translate('account.settings.paletteName', { n: pi + 1 })}
                value={palette.name}
                onChange={(e) => change(edit.renamePalette(profile, pi, e.target.value))}
              />
              {profile.palettes.length > 1 && (
                <button type="button" className="btn xs" onClick={() => change(edit.removePalette(profile, pi))}>
                  {translate('common.remove')}
                </button>
              )}
            </div>
            <div className="brand-colors">
              {palette.colors.map((color, ci) => (
                <div className="brand-color" key={ci}>
                  <input
                    type="color"
                    aria-label={translate('account.settings.paletteColor', { palette: palette.name, n: ci + 1 })}
                    value={color}
                    onChange={(e) => change(edit.setColor(profile, pi, ci, e.target.value))}
                  />
                  <span className="mono">{color.toUpperCase()}</span>
                  {palette.colors.length > 1 && (
                    <button
                      type="button"
                      aria-label={translate('account.settings.removeColor', { color: color.toUpperCase() })}
                      title={translate('account.settings.removeColor', { color: color.toUpperCase() })}
                      onClick={() => change(edit.removeColor(profile, pi, ci))}
                    >
                      ×
                    </button>
                  )}
                </div>
              ))}
              {palette.colors.length < MAX_COLORS && (
                <button type="button" className="add-brand-color" onClick={() => change(edit.addColor(profile, pi))}>
                  {translate('account.settings.addColor')}
                </button>
              )}
            </div>
          </div>
        ))}
        <div className="btn-row">
          <button type="button" className="btn sm" onClick={() => change(edit.addPalette(profile))}>
            {translate('account.settings.newPalette')}
          </button>
        </div>
      </div>

      <div className="brand-fonts">
        <label className="field-row">
          <span>{translate('account.settings.headings')}</span>
          <input type="text" value={profile.headingFont} onChange={(e) => change({ ...profile, headingFont: e.target.value })} />
        </label>
        <label className="field-row">
          <span>{translate('account.settings.bodyText')}</span>
          <input type="text" value={profile.bodyFont} onChange={(e) => change({ ...profile, bodyFont: e.target.value })} />
        </label>
        <div className="favorite-fonts">
          <h3>{translate('account.settings.favoriteFonts')}</h3>
          {profile.favoriteFonts.map((font, fi) => (
            <div className="field-row" key={fi}>
              <input
                type="text"
                aria-label={translate('account.settings.favoriteFontN', { n: fi + 1 })}
                value={font}
                onChange={(e) => change(edit.setFavoriteFont(profile, fi, e.target.value))}
              />
              <button
                type="button"
                className="btn xs icon-only"
                aria-label={translate('account.settings.removeNamed', { font })}
                onClick={() => change(edit.removeFavoriteFont(profile, fi))}
              >
                ✕
              </button>
            </div>
          ))}
          <button
            type="button"
            className="btn sm"
            disabled={profile.favoriteFonts.length >= MAX_FONTS}
            onClick={() => change(edit.addFavoriteFont(profile))}
          >
            {translate('account.settings.addFont')}
          </button>
        </div>
      </div>

      <div className="brand-assets">
        <h3>{translate('account.settings.logos')}</h3>
        <div className="brand-logo-grid">
          {profile.logos.map((logo) => (
            <div className="brand-logo-card" key={logo.id}>
              {logo.path ? (
                <img alt="" src={convertFileSrc(logo.thumbnailPath || logo.path)} />
              ) : (
                <span className="brand-logo-waiting" title={translate('account.settings.logoDownloading')} />
              )}
              <input
                type="text"
                aria-label={translate('account.settings.logoName', { name: logo.name })}
                value={logo.name}
                onChange={(e) => change(edit.renameLogo(profile, logo.id, e.target.value))}
              />
              <button
                type="button"
                className="btn xs icon-only"
                aria-label={translate('account.settings.removeLogo', { name: logo.name })}
                onClick={() => change(edit.removeLogo(profile, logo.id))}
              >
                ✕
              </button>
            </div>
          ))}
        </div>
        <div className="btn-row">
          <button type="button" className="btn sm" disabled={profile.logos.length >= MAX_LOGOS} onClick={() => void chooseLogos()}>
            {translate('account.settings.addLogo')}
          </button>
        </div>
      </div>
    </>
  );
}

// Where the brand profile lives (this device or a workspace), its sync state,
// and the share, unshare and conflict choices.
import { useState } from 'react';
import { errText } from '../errors/errText';
import { translate } from '../i18n';
import { dialog } from '../ipc';
import { insideShell } from '../platform';
import type { BrandProfile, WorkspaceKit } from '../library/brandProfiles';
import { flatPalette } from './kits';
import { brandSyncPorts, resolveKitConflict, runBrandTask, shareBrandProfile, unshareBrandProfile, useBrandSyncState, type BrandSyncState } from './sync';
import type { ActiveWorkspace } from './useWorkspaceBrandSync';

export type PanelAction = 'share' | 'unshare' | 'mine' | 'theirs';

export const MAX_SWATCHES = 6;

export interface PanelModel {
  badge: { text: string; workspace: boolean };
  defaultKit: boolean;
  note: string | null;
  share: boolean;
  shareHint: string | null;
  unshare: boolean;
  conflict: null | {
    title: string;
    mine: VersionSummary;
    theirs: VersionSummary;
    keepMine: boolean;
  };
}

export interface VersionSummary {
  colors: string[];
  fonts: string;
}

function fontsLine(heading: string | null | undefined, body: string | null | undefined): string {
  const fonts = [heading, body].filter((f): f is string => !!f);
  return fonts.length > 0 ? fonts.join(' · ') : translate('account.brand.noFonts');
}

export function summaryOfProfile(profile: BrandProfile): VersionSummary {
  return { colors: flatPalette(profile).slice(0, MAX_SWATCHES).map((e) => e.hex), fonts: fontsLine(profile.headingFont, profile.bodyFont) };
}

export function summaryOfKit(kit: WorkspaceKit): VersionSummary {
  return { colors: kit.palette.slice(0, MAX_SWATCHES).map((e) => e.hex), fonts: fontsLine(kit.fonts.heading, kit.fonts.body) };
}

/** What the panel shows for a profile, the active workspace and the sync state. */
export function panelModel(
  profile: BrandProfile,
  workspace: ActiveWorkspace | null,
  sync: Pick<BrandSyncState, 'unsupported' | 'offline'>,
  running: PanelAction | null,
  failure: string | null,
): PanelModel {
  const source = profile.source;
  if (!source) {
    const share = !!workspace && !sync.unsupported;
    return {
      badge: { text: translate('account.brand.local'), workspace: false },
      defaultKit: false,
      note: translate('account.brand.onlyHere'),
      share,
      shareHint: share && running === null && failure === null ? translate('account.brand.shareHint', { workspace: workspace!.name }) : null,
      unshare: false,
      conflict: null,
    };
  }
  const here = !!workspace && workspace.id === source.workspaceId;
  const waiting = !!source.dirty || !source.kitId;
  let note: string | null = null;
  if (!source.conflict) {
    if (!here) note = translate('account.brand.lastSynced');
    else if (waiting) note = translate(sync.offline ? 'account.brand.sendWhenOnline' : 'account.brand.savingToWorkspace');
    else note = translate('account.brand.synced');
  }
  return {
    badge: { text: translate('account.brand.inWorkspace', { name: source.workspaceName || translate('account.brand.theWorkspace') }), workspace: true },
    defaultKit: !!source.isDefault,
    note,
    share: false,
    shareHint: null,
    unshare: here && !source.isDefault && !source.conflict,
    conflict: source.conflict
      ? {
          title: translate('account.brand.conflictTitle', { name: source.conflict.name || profile.name }),
          mine: summaryOfProfile(profile),
          theirs: summaryOfKit(source.conflict),
          keepMine: here,
        }
      : null,
  };
}

async function confirmUnshare(profile: string, workspace: string): Promise<boolean> {
  if (!insideShell()) return window.confirm(translate('account.brand.unshareBody', { profile, workspace }));
  try {
    return await dialog.message(translate('account.brand.unshareBody', { profile, workspace }), {
      title: translate('account.brand.unshareTitle'),
      kind: 'warning',
      okLabel: translate('account.brand.unshare'),
      cancelLabel: translate('common.cancel'),
    });
  } catch {
    return false;
  }
}

function Version({ label, summary }: { label: string; summary: VersionSummary }) {
  return (
    <div className="brand-conflict-version">
      <div>{label}</div>
      <div>{summary.fonts}</div>
      <div className="brand-source-swatches">
        {summary.colors.map((c, i) => (
          <span key={i} style={{ background: c }} />
        ))}
      </div>
    </div>
  );
}

export function BrandSourcePanel({ profile, workspace }: { profile: BrandProfile; workspace: ActiveWorkspace | null }) {
  const sync = useBrandSyncState();
  const [running, setRunning] = useState<PanelAction | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const model = panelModel(profile, workspace, sync, running, failure);

  const act = (action: PanelAction, task: () => Promise<unknown>) => {
    if (running !== null) return;
    setRunning(action);
    setFailure(null);
    runBrandTask(task)
      .catch((e) => setFailure(errText(e)))
      .finally(() => setRunning(null));
  };
  const share = () => workspace && act('share', () => shareBrandProfile(brandSyncPorts(), profile.id, workspace));
  const unshare = async () => {
    if (running !== null || !profile.source) return;
    if (!(await confirmUnshare(profile.name, profile.source.workspaceName || translate('account.brand.theWorkspace')))) return;
    act('unshare', () => unshareBrandProfile(brandSyncPorts(), profile.id));
  };
  const choose = (choice: 'mine' | 'theirs') => act(choice, () => resolveKitConflict(brandSyncPorts(), profile.id, choice));

  return (
    <div className="brand-source" data-brand-source={profile.source ? (profile.source.conflict ? 'conflict' : 'linked') : 'local'}>
      <div className="brand-source-line">
        <span className={`brand-source-badge${model.badge.workspace ? ' workspace' : ''}`}>{model.badge.text}</span>
        {model.defaultKit && <span className="brand-source-badge quiet">{translate('account.brand.workspaceBrand')}</span>}
        {model.note && <span className="brand-source-note">{model.note}</span>}
        {model.share && (
          <button type="button" className="btn sm" data-brand-action="share" disabled={running !== null} onClick={share}>
            {translate(running === 'share' ? 'account.brand.sharing' : 'account.brand.share')}
          </button>
        )}
        {model.unshare && (
          <button type="button" className="btn sm" data-brand-action="unshare" disabled={running !== null} onClick={() => void unshare()}>
            {translate(running === 'unshare' ? 'account.brand.removing' : 'account.brand.unshare')}
          </button>
        )}
      </div>
      {model.shareHint && <p className="brand-source-hint">{model.shareHint}</p>}
      {model.conflict && (
        <div className="brand-conflict" role="group" aria-label={translate('account.brand.twoVersions')}>
          <strong>{model.conflict.title}</strong>
          <p className="brand-source-note">{translate('account.brand.conflictChoose')}</p>
          <div className="brand-conflict-versions">
            <Version label={translate('account.brand.yours')} summary={model.conflict.mine} />
            <Version label={translate('account.brand.theirs')} summary={model.conflict.theirs} />
          </div>
          <div className="btn-row">
            {model.conflict.keepMine && (
              <button type="button" className="btn sm" data-brand-action="mine" disabled={running !== null} onClick={() => choose('mine')}>
                {translate(running === 'mine' ? 'account.brand.saving' : 'account.brand.keepMine')}
              </button>
            )}
            <button type="button" className="btn sm primary" data-brand-action="theirs" disabled={running !== null} onClick={() => choose('theirs')}>
              {translate(running === 'theirs' ? 'account.brand.fetching' : 'account.brand.takeTheirs')}
            </button>
          </div>
        </div>
      )}
      {failure && (
        <p className="brand-source-error" role="alert">
          {failure}
        </p>
      )}
    </div>
  );
}

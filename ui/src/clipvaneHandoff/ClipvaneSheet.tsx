// The hand-off sheet: what goes to Clipvane, connecting its automation, the
// hand-off's progress and what came of it.
import { useCallback, useMemo, useSyncExternalStore } from 'react';
import { translate } from '../i18n';
import { opener } from '../ipc/plugins';
import type { DesignDocument } from '../project/model';
import { reelErrorText, reelFolderLabel } from '../reel/exportUtils';
import { reelDefaultDir } from '../reel/files';
import { reelAssetPaths } from '../reel/timeline';
import { createMediaResolver } from '../reel/reelMedia';
import { loadMediaLibrary } from '../library/mediaLibrary';
import { useStore } from '../store';
import { clipvaneErrorText, importErrorText } from './errors';
import { SheetIcon, type SheetIconName } from './SheetIcon';
import { HandoffSheet, showsConnectRow, type HandoffSheetState } from './handoffSheet';
import { clipvaneConnect, clipvaneStatus, runClipvaneHandoff, type HandoffResult } from './run';
import { folderTail, handoffNotes, handoffSummaryText, outcomeMessage } from './sheetText';
import { handoffStore } from './store';
import { useSheetLife } from './useSheetLife';
import type { HandoffMode } from './plan';
import './clipvaneSheet.css';

/** A sheet controller wired to the page; the media resolver lives as long as the sheet. */
export function pageHandoffSheet(document: DesignDocument): { sheet: HandoffSheet; release(): void } {
  const stored = reelAssetPaths(document);
  const media = createMediaResolver((id) => stored.get(id));
  const libraryPath = (assetId: string) => loadMediaLibrary().find((e) => e.id === assetId)?.path ?? stored.get(assetId) ?? null;
  const sheet = new HandoffSheet(document, {
    status: () => clipvaneStatus(),
    connect: () => clipvaneConnect(),
    defaultFolder: () => reelDefaultDir(),
    run: (mode, signal, onProgress) =>
      runClipvaneHandoff(document, { mode, resolveMedia: media.resolve, mediaPath: libraryPath, signal, onProgress }),
    reveal: (path) => opener.revealItemInDir(path),
    errorText: (err) => clipvaneErrorText(err) ?? importErrorText(err) ?? reelErrorText(err),
    close: () => handoffStore.getState().closeHandoff(),
  });
  return { sheet, release: () => media.release() };
}

export interface HandoffSheetViewProps {
  title: string;
  sheet: Pick<HandoffSheet, 'plan' | 'offersModes'>;
  state: HandoffSheetState;
  build: string | null;
  onMode(mode: HandoffMode): void;
  onConnect(): void;
  onStart(): void;
  onAbort(): void;
  onReveal(): void;
  onClose(): void;
  onBackdrop(): void;
}

const ICON: Record<HandoffMode, SheetIconName> = { layers: 'layers', film: 'film' };

function Kicker({ text, icon, tone }: { text: string; icon: SheetIconName; tone?: 'ok' | 'bad' }) {
  return (
    <div className={`clipvane-kicker${tone ? ` ${tone}` : ''}`}>
      <SheetIcon name={icon} /> {text}
    </div>
  );
}

export function HandoffSheetView(props: HandoffSheetViewProps) {
  const { title, sheet, state, build, onMode, onConnect, onStart, onAbort, onReveal, onClose, onBackdrop } = props;
  const { phase, mode, status, connect, folder } = state;
  const { plan } = sheet;
  return (
    <div
      className="modal-overlay clipvane-overlay"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onBackdrop();
      }}
    >
      <div className="modal-card clipvane-sheet" role="dialog" aria-modal="true" aria-labelledby="clipvane-title" data-phase={phase.kind}>
        {phase.kind === 'choose' && (
          <>
            <Kicker text={translate('reel.openInClipvane')} icon="film" />
            <h3 id="clipvane-title">{title}</h3>
            <p className="clipvane-lead">{translate('reel.clipvane.lead')}</p>
            {sheet.offersModes ? (
              <div className="clipvane-modes" role="radiogroup" aria-label={translate('reel.clipvane.what')}>
                <div className="clipvane-label">{translate('reel.clipvane.what')}</div>
                {(['layers', 'film'] as const).map((m) => (
                  <button key={m} type="button" role="radio" aria-checked={mode === m} className={`clipvane-mode${mode === m ? ' on' : ''}`} onClick={() => onMode(m)}>
                    <span className="clipvane-mode-icon">
                      <SheetIcon name={ICON[m]} size={18} />
                    </span>
                    <span>
                      <strong>{translate(m === 'layers' ? 'reel.clipvane.layersTitle' : 'reel.finishedFilm')}</strong>
                      <span className="clipvane-mode-body">{m === 'layers' ? handoffSummaryText(plan, 'layers') : translate('reel.clipvane.filmBody')}</span>
                    </span>
                  </button>
                ))}
              </div>
            ) : (
              <p className="clipvane-summary">
                <SheetIcon name={ICON[mode]} /> {handoffSummaryText(plan, mode)}
              </p>
            )}
            {handoffNotes(plan, mode).map((note) => (
              <p key={note} className="clipvane-note">
                {note}
              </p>
            ))}
            <p className="clipvane-folder">
              {translate('reel.savedIn')}{' '}
              <strong>
                {reelFolderLabel(null, folder)} › {translate('reel.clipvane.folderName')}
              </strong>
            </p>
            {status !== null && !status.installed && <p className="clipvane-note">{translate('reel.clipvane.notInstalled')}</p>}
            {showsConnectRow(state, build) && (
              <div className="clipvane-connect">
                <div>
                  <strong>{translate('reel.clipvane.connectTitle')}</strong>
                  <p>{translate(connect === 'refused' ? 'reel.clipvane.refused' : 'reel.clipvane.asks')}</p>
                </div>
                <button type="button" className="btn small" disabled={connect === 'busy'} onClick={onConnect}>
                  {translate(connect === 'busy' ? 'reel.clipvane.waiting' : 'reel.clipvane.connect')}
                </button>
              </div>
            )}
            {mode === 'layers' && status?.automation === true && (
              <p className="clipvane-ok">
                <SheetIcon name="check" /> {translate('reel.clipvane.automation')}
              </p>
            )}
            <div className="modal-actions">
              <button type="button" className="btn" onClick={onClose}>
                {translate('common.cancel')}
              </button>
              <button type="button" className="btn primary clipvane-start" onClick={onStart}>
                {translate('reel.openInClipvane')}
              </button>
            </div>
          </>
        )}
        {phase.kind === 'running' && (
          <>
            <Kicker text={translate('reel.openInClipvane')} icon="film" />
            <h3 id="clipvane-title">{title}</h3>
            <RunningBar progress={phase.progress?.progress ?? 0} />
            <p className="clipvane-step">{phase.progress?.label ?? translate('reel.progress.preparing')}</p>
            {phase.progress?.step === 'open' && status?.automation === true && <p className="clipvane-note">{translate('reel.clipvane.approve')}</p>}
            <div className="modal-actions">
              <button type="button" className="btn" disabled={phase.progress?.step === 'open'} onClick={onAbort}>
                {translate('common.cancel')}
              </button>
            </div>
          </>
        )}
        {phase.kind === 'done' && <DoneView result={phase.result} onReveal={onReveal} onClose={onClose} />}
        {phase.kind === 'error' && (
          <>
            <Kicker text={translate('reel.clipvane.failed')} icon="alert" tone="bad" />
            <h3 id="clipvane-title">{title}</h3>
            <p className="clipvane-error" role="alert">
              {phase.message}
            </p>
            <div className="modal-actions">
              <button type="button" className="btn" onClick={onClose}>
                {translate('common.close')}
              </button>
              <button type="button" className="btn primary" onClick={onStart}>
                {translate('common.retry')}
              </button>
            </div>
          </>
        )}
      </div>
    </div>
  );
}

function RunningBar({ progress }: { progress: number }) {
  const value = Math.round(Math.min(1, Math.max(0, progress)) * 100);
  return (
    <div className="clipvane-bar" role="progressbar" aria-label={translate('reel.clipvane.progress')} aria-valuemin={0} aria-valuemax={100} aria-valuenow={value}>
      <span style={{ width: `${Math.max(2, value)}%` }} />
    </div>
  );
}

function DoneView({ result, onReveal, onClose }: { result: HandoffResult; onReveal(): void; onClose(): void }) {
  const layers = result.layerFiles.length;
  const message = outcomeMessage(result.outcome, { layers, film: result.filmFile !== null });
  const reached = result.outcome.method === 'placed' || result.outcome.method === 'library' || result.outcome.method === 'opened';
  return (
    <>
      {reached ? <Kicker text={translate('reel.clipvane.done')} icon="check" tone="ok" /> : <Kicker text={translate('reel.clipvane.saved')} icon="folder" />}
      <h3 id="clipvane-title">{message.title}</h3>
      <p className="clipvane-lead">{message.body}</p>
      <ul className="clipvane-files" aria-label={translate('reel.clipvane.files')}>
        {layers > 0 && <li>{translate(layers === 1 ? 'reel.clipvane.layerFilesOne' : 'reel.clipvane.layerFilesMany', { n: layers })}</li>}
        {result.filmFile && <li>{result.filmFile}</li>}
        <li className="clipvane-files-folder">{folderTail(result.dir)}</li>
      </ul>
      <div className="modal-actions">
        <button type="button" className="btn" onClick={onReveal}>
          {translate('reel.showInFinder')}
        </button>
        <button type="button" className="btn primary" onClick={onClose}>
          {translate('common.done')}
        </button>
      </div>
    </>
  );
}

function HandoffSheetFor({ document }: { document: DesignDocument }) {
  const { sheet, release } = useMemo(() => pageHandoffSheet(document), [document]);
  const state = useSyncExternalStore(sheet.subscribe, sheet.getState);
  const build = useStore((s) => s.account?.build ?? null);

  useSheetLife(sheet, release, useCallback(() => sheet.escape(), [sheet]));

  return (
    <HandoffSheetView
      title={document.title}
      sheet={sheet}
      state={state}
      build={build}
      onMode={(m) => sheet.setMode(m)}
      onConnect={() => void sheet.connect()}
      onStart={() => void sheet.start()}
      onAbort={() => sheet.abort()}
      onReveal={() => sheet.reveal()}
      onClose={() => sheet.close()}
      onBackdrop={() => sheet.backdrop()}
    />
  );
}

/** Shown while the store holds a hand-off; each document id starts afresh. */
export function ClipvaneSheet() {
  const handoff = handoffStore((s) => s.handoff);
  if (!handoff) return null;
  return <HandoffSheetFor key={handoff.document.id} document={handoff.document} />;
}

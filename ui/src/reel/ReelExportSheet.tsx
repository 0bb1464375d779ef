// The dialog that saves the film: progress, the target folder, the result,
// the Pictures folder, the file manager and the hand-over to the finish flow.
import { useEffect, useRef, useState } from 'react';
import { reportCode } from '../diagnostics';
import { translate } from '../i18n';
import { clipboard, invoke, opener } from '../ipc';
import type { DesignDocument, SocialPost } from '../project/model';
import { fullPostText } from '../publishing/post';
import { useStore } from '../store';
import { formatClock } from './edits';
import { isAbortError } from './errors';
import { exportReel, type ReelExportResult } from './exportReel';
import {
  formatMegabytes,
  isFolderError,
  paceProgress,
  reelErrorText,
  reelFolderLabel,
  reelFolderShortLabel,
  reelProgressLabel,
  reelTimeLeft,
  setStoredReelFolder,
  storedReelFolder,
} from './exportUtils';
import { reelChooseDir, reelDefaultDir, reelPhotosImport, type ReelFolder } from './files';
import type { ReelProgress, ResolveMedia } from './render';
import { ReelMusicNote, type MusicNoteState } from './ReelMusicNote';

type SheetState =
  | { kind: 'running'; progress: ReelProgress | null; startedAt: number }
  | { kind: 'done'; result: ReelExportResult }
  | { kind: 'error'; message: string; folderError: boolean }
  | { kind: 'cancelled' };

export interface ReelExportSheetProps {
  document: DesignDocument;
  resolveMedia?: ResolveMedia;
  onStart?: () => void;
  onClose: () => void;
  onSocialChange?: (post: SocialPost | null) => void;
  /** Seams for tests. */
  run?: typeof exportReel;
}

const fileName = (path: string) => path.slice(path.lastIndexOf('/') + 1);

export function ReelExportSheet({ document: doc, resolveMedia, onStart, onClose, onSocialChange, run = exportReel }: ReelExportSheetProps) {
  const [state, setState] = useState<SheetState>({ kind: 'running', progress: null, startedAt: Date.now() });
  const [chosen, setChosenState] = useState<string | null>(() => storedReelFolder());
  const [defaultFolder, setDefaultFolder] = useState<ReelFolder | null>(null);
  const [photos, setPhotos] = useState<MusicNoteState>('idle');
  const [note, setNote] = useState<MusicNoteState>('idle');
  const [retry, setRetry] = useState(0);
  const chosenRef = useRef(chosen);
  const abortRef = useRef<AbortController | null>(null);
  const closedRef = useRef(false);
  const coverRef = useRef<string | null>(null);
  const stateRef = useRef(state);
  stateRef.current = state;

  const setChosen = (folder: string | null) => {
    chosenRef.current = folder;
    setChosenState(folder);
  };

  useEffect(() => {
    reelDefaultDir().then(setDefaultFolder, () => setDefaultFolder(null));
  }, []);

  // One export per opening and per retry.
  useEffect(() => {
    const abort = new AbortController();
    abortRef.current = abort;
    setState({ kind: 'running', progress: null, startedAt: Date.now() });
    const pace = paceProgress((progress) => {
      if (!abort.signal.aborted) setState((s) => (s.kind === 'running' ? { ...s, progress } : s));
    });
    onStart?.();
    run(doc, {
      resolveMedia,
      signal: abort.signal,
      onProgress: (progress) => {
        if (!abort.signal.aborted) pace.report(progress);
      },
      dir: () => chosenRef.current,
      onFolderLost: () => {
        setChosen(null);
        setStoredReelFolder(null);
      },
    }).then(
      (result) => {
        pace.stop();
        if (closedRef.current) {
          URL.revokeObjectURL(result.coverUrl);
          return;
        }
        coverRef.current = result.coverUrl;
        setState({ kind: 'done', result });
      },
      (err) => {
        pace.stop();
        if (isAbortError(err) || abort.signal.aborted) {
          setState({ kind: 'cancelled' });
          if (!closedRef.current) close();
          return;
        }
        reportCode('export', err);
        setState({ kind: 'error', message: reelErrorText(err), folderError: isFolderError(err) });
      },
    );
    return () => {
      pace.stop();
      abort.abort();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [retry]);

  useEffect(
    () => () => {
      closedRef.current = true;
      abortRef.current?.abort();
      if (coverRef.current) URL.revokeObjectURL(coverRef.current);
    },
    [],
  );

  function close() {
    closedRef.current = true;
    abortRef.current?.abort();
    onClose();
  }

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      e.stopPropagation();
      if (stateRef.current.kind === 'running') abortRef.current?.abort();
      else close();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const changeFolder = async (): Promise<boolean> => {
    try {
      const folder = await reelChooseDir(chosenRef.current ?? defaultFolder?.path ?? null);
      if (!folder) return false;
      setChosen(folder);
      setStoredReelFolder(folder);
      invoke('sandbox_keep_access', { paths: [folder] }).catch(() => {});
      return true;
    } catch (err) {
      useStore.getState().showToast(reelErrorText(err));
      return false;
    }
  };
  const backToDefault = () => {
    setChosen(null);
    setStoredReelFolder(null);
  };

  const addToPhotos = async (film: string): Promise<boolean> => {
    setPhotos('busy');
    try {
      await reelPhotosImport([film]);
      setPhotos('done');
      return true;
    } catch (err) {
      setPhotos('idle');
      useStore.getState().showToast(reelErrorText(err));
      return false;
    }
  };

  const manualUpload = async (film: string) => {
    setNote('busy');
    const caption = doc.social ? fullPostText(doc.social) : '';
    try {
      if (caption) await clipboard.writeText(caption);
    } catch {
      // The film still goes to the Pictures folder.
    }
    const ok = photos === 'done' || (await addToPhotos(film));
    if (!ok) {
      setNote('idle');
      return;
    }
    setNote('done');
    useStore.getState().showToast(translate(caption ? 'reel.export.inPhotosCaptionCopied' : 'reel.export.inPhotosToast'));
  };

  const sendToKestro = (result: ReelExportResult) => {
    useStore.getState().openFinish({
      source: 'reel',
      asset: { kind: 'video', path: result.mp4Path, coverPath: result.coverPath, durationSec: result.durationSec, width: result.width, height: result.height },
      title: doc.title,
      social: doc.social,
      onSocialChange,
    });
    close();
  };

  const folderLine = (
    <p className="reel-export-folder">
      <span>{translate('reel.savedIn')}</span> <strong>{reelFolderLabel(chosen, defaultFolder)}</strong>{' '}
      <button type="button" className="link" onClick={() => void changeFolder()}>
        {translate('reel.export.changeFolder')}
      </button>
      {chosen ? (
        <>
          {' · '}
          <button type="button" className="link" onClick={backToDefault}>
            {reelFolderShortLabel(defaultFolder)}
          </button>
        </>
      ) : null}
    </p>
  );

  let body;
  if (state.kind === 'running' || state.kind === 'cancelled') {
    const progress = state.kind === 'running' ? state.progress : null;
    const fraction = progress?.progress ?? 0;
    const left = state.kind === 'running' ? reelTimeLeft(fraction, Date.now() - state.startedAt) : null;
    body = (
      <>
        <p className="kicker">{translate('reel.saveFilm')}</p>
        <h3>{doc.title}</h3>
        <div className="reel-export-bar" role="progressbar" aria-label={translate('reel.export.progress')} aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.round(fraction * 100)}>
          <span style={{ width: `${Math.max(2, fraction * 100)}%` }} />
        </div>
        <p className="reel-export-status mono">
          {reelProgressLabel(progress)} {Math.round(fraction * 100)} %{left !== null ? ` · ${translate('reel.export.timeLeft', { n: left })}` : ''}
        </p>
        {folderLine}
        <div className="modal-actions">
          <button type="button" className="btn" onClick={() => abortRef.current?.abort()}>
            {translate('common.cancel')}
          </button>
        </div>
      </>
    );
  } else if (state.kind === 'done') {
    const r = state.result;
    body = (
      <>
        <div className="reel-export-done">
          <img className="reel-export-cover" src={r.coverUrl} alt="" />
          <div>
            <p className="kicker">{translate('reel.export.saved')}</p>
            <h3 className="reel-export-file">{fileName(r.mp4Path)}</h3>
            <p className="mono">
              {formatClock(r.durationSec)} · {formatMegabytes(r.bytes)} · {r.width} × {r.height}
              {r.hasAudio ? ` · ${translate('reel.export.sound')}` : ''}
            </p>
            <p>{translate('reel.export.inFolder', { folder: reelFolderLabel(r.dir, defaultFolder) })}</p>
          </div>
        </div>
        {r.warnings.map((w) => (
          <p key={w} className="reel-warning">
            {w}
          </p>
        ))}
        <ReelMusicNote onManual={() => void manualUpload(r.mp4Path)} state={photos === 'done' ? 'done' : note} />
        <div className="reel-export-buttons">
          <button type="button" className="btn sm" onClick={() => opener.revealItemInDir(r.mp4Path).catch(() => {})}>
            {translate('reel.showInFinder')}
          </button>
          <button type="button" className="btn sm" disabled={photos !== 'idle'} onClick={() => void addToPhotos(r.mp4Path)}>
            {translate(photos === 'busy' ? 'reel.export.addingToPhotos' : photos === 'done' ? 'reel.export.addedToPhotos' : 'reel.export.addToPhotos')}
          </button>
        </div>
        <div className="modal-actions">
          <button type="button" className="btn" onClick={close}>
            {translate('common.done')}
          </button>
          <button type="button" className="btn primary reel-send-kestro" onClick={() => sendToKestro(r)}>
            {translate('reel.export.sendToKestro')}
          </button>
        </div>
      </>
    );
  } else {
    body = (
      <>
        <p className="kicker">{translate('reel.export.notSaved')}</p>
        <h3>{doc.title}</h3>
        <p className="reel-export-error" role="alert">
          {state.message}
        </p>
        <div className="modal-actions">
          <button type="button" className="btn" onClick={close}>
            {translate('common.close')}
          </button>
          {state.folderError ? (
            <button
              type="button"
              className="btn primary"
              onClick={() => {
                void changeFolder().then((picked) => {
                  if (picked) setRetry((n) => n + 1);
                });
              }}
            >
              {translate('reel.export.chooseFolder')}
            </button>
          ) : (
            <button type="button" className="btn primary" onClick={() => setRetry((n) => n + 1)}>
              {translate('common.retry')}
            </button>
          )}
        </div>
      </>
    );
  }

  return (
    <div
      className="modal-overlay reel-export-overlay"
      data-export-state={state.kind}
      onPointerDown={(e) => {
        if (e.target === e.currentTarget && stateRef.current.kind !== 'running') close();
      }}
    >
      <div className="modal-card reel-export" role="dialog" aria-modal="true" aria-label={translate('reel.saveFilm')}>
        {body}
      </div>
    </div>
  );
}

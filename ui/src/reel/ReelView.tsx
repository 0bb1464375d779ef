// The reel editor: the playable preview with the scene strip under it, the
// inspector beside it, its own history and autosave through the save queue.
import { Suspense, lazy, useEffect, useRef, useState } from 'react';
import { useStore as useZustand } from 'zustand';
import { translate } from '../i18n';
import { insideShell, shortcutLabel } from '../platform';
import {
  announceProjectsChanged,
  appProjectsDirCached,
  errorText,
  parseDesignDocument,
  projectSaveQueue,
  registerFlushHook,
  setUnsavedGuard,
  storageTargetKind,
  trackSave,
  type DesignDocument,
} from '../project';
import { useStore } from '../store';
import { handoffStore } from '../clipvaneHandoff/store';
import { loadMediaLibrary, type MediaLibraryEntry } from '../library/mediaLibrary';
import { brandColors as paletteColors, loadBrandKit } from '../library/brandProfiles';
import { errText } from '../errors';
import { audioParts } from './audio';
import { mixReelAudio } from './audioMix';
import { createReelAutosave, type ReelAutosave } from './autosave';
import { registerDropHandler } from './drops';
import { setPageDuration, setPageTransition, setReelSocial, setVideoPageDuration } from './edits';
import { mediaLabel } from './errors';
import { reelErrorText } from './exportUtils';
import { editKey } from './history';
import { defaultReelAudio, isReelDocument, patchReelSettings, round3, setReelAudio } from './model';
import { ReelPreviewPlayer, type PlayerState } from './previewPlayer';
import { audioDuration, createMediaResolver, importMediaFiles, isAudioPath, pickAudioFile, probeReelClip, videoDuration, type MediaResolver } from './reelMedia';
import { renderCoverThumbnail, renderSceneStills } from './reelThumbs';
import { ReelInspector } from './ReelInspector';
import { ReelPlayerView } from './ReelPlayer';
import { ReelStrip } from './ReelStrip';
import { ReelSession, shownCoverTime, type SessionDeps } from './session';
import { setActiveReel } from './activeReel';
import { reelAssetPaths, type TimelineRow } from './timeline';
import { lengthMeter, reelKeyAction, sceneIndexAt, sceneSeekTime } from './viewRules';
import './reel.css';

const ReelExportSheet = lazy(() => import('./ReelExportSheet').then((m) => ({ default: m.ReelExportSheet })));

function NotReel() {
  return (
    <section className="destination-empty reel-not-reel">
      <div className="destination-empty-card">
        <h2>{translate('reel.view.notReel')}</h2>
        <p>{translate('reel.view.notReelBody')}</p>
        <button type="button" className="btn sm" onClick={() => useStore.getState().setView('editor')}>
          {translate('reel.view.openEditor')}
        </button>
      </div>
    </section>
  );
}

function readOpenDocument(): DesignDocument | null {
  const s = useStore.getState();
  if (!s.projectJson) return null;
  try {
    return parseDesignDocument(s.projectJson, s.editor?.originalPath || 'Reel');
  } catch {
    return null;
  }
}

export default function ReelView() {
  const [doc] = useState(readOpenDocument);
  if (!doc || !isReelDocument(doc)) return <NotReel />;
  return <ReelEditor initial={doc} />;
}

function palette(): string[] {
  try {
    return paletteColors(loadBrandKit())
      .filter((c) => /^#[0-9a-f]{6}$/i.test(c))
      .slice(0, 6);
  } catch {
    return [];
  }
}

interface Live {
  session: ReelSession;
  player: ReelPreviewPlayer;
  autosave: ReelAutosave;
  resolver: MediaResolver;
}

function sessionDeps(resolver: MediaResolver): SessionDeps {
  return {
    now: () => Date.now(),
    mediaLength: async (assetId, name, signal) => videoDuration(await resolver.resolve({ assetId, kind: 'video' }, signal), mediaLabel(name), { signal }),
    renderStills: (plan, indices, onStill, signal) => renderSceneStills(plan, indices, { resolveMedia: resolver.resolve, signal, onStill }),
    mix: (plan, signal) => mixReelAudio(audioParts(plan), plan.timeline.duration, resolver.resolve, signal),
    cover: (plan, t, signal) => renderCoverThumbnail(plan, t, { resolveMedia: resolver.resolve, signal }),
    clipStrip: async (assetId, name, signal) => (await probeReelClip(await resolver.resolve({ assetId, kind: 'video' }, signal), { name, frames: 10, signal })).strip,
    songLength: async (audio) => audioDuration((await resolver.resolve({ assetId: audio.assetId, kind: 'audio' })).url),
    errorText: reelErrorText,
  };
}

function createLive(initial: DesignDocument, onPlayer: (state: PlayerState) => void): Live {
  let current = initial;
  const resolver = createMediaResolver((id) => reelAssetPaths(current).get(id));
  const session = new ReelSession(initial, sessionDeps(resolver));
  session.onDocument((d) => {
    current = d;
  });
  const player = new ReelPreviewPlayer({
    canvas: null,
    onState: onPlayer,
    deps: {
      createRenderer: async (plan) => {
        const { ReelFrameRenderer } = await import('./frameRenderer');
        return ReelFrameRenderer.create(plan, { resolveMedia: resolver.resolve, maxLoadedScenes: 3 });
      },
      now: () => performance.now(),
      requestAnimationFrame: (cb) => requestAnimationFrame(cb),
      cancelAnimationFrame: (id) => cancelAnimationFrame(id),
    },
  });
  const previewPath = useStore.getState().editor?.previewPath ?? null;
  const ours = () => useStore.getState().editor?.previewPath === previewPath;
  const opened = useStore.getState();
  const autosave = createReelAutosave(initial, {
    now: () => Date.now(),
    insideShell,
    persist: (document, target) => projectSaveQueue.persist(document, target),
    facts: () => ({ projectPath: opened.projectPath, cloud: !!opened.cloudProject, platform: opened.platform }),
    appProjectsDir: appProjectsDirCached,
    targetKind: (facts) => storageTargetKind(facts),
    intoStore: (json, path) => {
      if (!ours()) return;
      const s = useStore.getState();
      const nextPath = path ?? s.projectPath;
      if (nextPath !== s.projectPath || json !== s.projectJson) s.setProject(nextPath, json);
    },
    announceProjectsChanged,
    trackSave,
    idle: () => projectSaveQueue.idle(),
    toast: (text) => useStore.getState().showToast(text),
    text: (key, params) => translate(key, params),
    errorText: (e) => errText(errorText(e)),
  });
  session.onDocument((d) => autosave.edited(d));
  return { session, player, autosave, resolver };
}

function ReelEditor({ initial }: { initial: DesignDocument }) {
  const [playerState, setPlayerState] = useState<PlayerState | null>(null);
  const [live] = useState(() => createLive(initial, (s) => setPlayerState(s)));
  const { session, player, autosave } = live;
  const state = useZustand(session.store);
  const platform = useStore((s) => s.platform);
  const [safe, setSafe] = useState(false);
  const [exportOpen, setExportOpen] = useState(false);
  const [musicBusy, setMusicBusy] = useState(false);
  const [titleText, setTitleText] = useState<string | null>(null);
  const [audioItems] = useState<MediaLibraryEntry[]>(() => loadMediaLibrary().filter((e) => e.kind === 'audio'));
  const [brand] = useState(palette);
  const [playingIndex, setPlayingIndex] = useState(0);
  const exportRef = useRef(false);
  exportRef.current = exportOpen;

  const doc = state.history.present;
  const { derived } = state;
  const plan = derived.plan;
  const page = session.selectedPage();

  // Lifecycle: autosave, flush hooks, and everything released when the view goes.
  useEffect(() => {
    const stop = autosave.start();
    const offFlush = registerFlushHook(() => autosave.flush());
    const offGuard = setUnsavedGuard(() => autosave.flush());
    const offClock = player.clock.subscribe((t) => setPlayingIndex(sceneIndexAt(session.state.derived.plan, t)));
    const offActive = setActiveReel({ session, player, autosave });
    return () => {
      offActive();
      offClock();
      stop();
      offGuard();
      offFlush();
      autosave.leave();
      player.dispose();
      session.dispose();
      live.resolver.release();
    };
  }, [autosave, player, session, live]);

  useEffect(() => {
    void player.setPlan(plan);
  }, [player, plan]);

  useEffect(() => {
    player.setAudio(state.audioBuffer);
  }, [player, state.audioBuffer]);

  const addMusic = async (path: string) => {
    setMusicBusy(true);
    try {
      const [entry] = await importMediaFiles([path]);
      if (!entry) throw new Error('mediaErr.unsupported');
      session.edit((d) => setReelAudio(d, { ...defaultReelAudio(entry.id, entry.name), path: entry.path }));
    } catch (err) {
      useStore.getState().showToast(reelErrorText(err));
    } finally {
      setMusicBusy(false);
    }
  };
  const addMusicRef = useRef(addMusic);
  addMusicRef.current = addMusic;

  // Dropped audio files become the reel's music while the view is open.
  useEffect(
    () =>
      registerDropHandler((paths) => {
        const audio = paths.find(isAudioPath);
        if (!audio) return false;
        void addMusicRef.current(audio);
        return true;
      }),
    [],
  );

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (exportRef.current || useStore.getState().view !== 'reel') return;
      const action = reelKeyAction({ key: e.key, metaKey: e.metaKey, ctrlKey: e.ctrlKey, shiftKey: e.shiftKey, altKey: e.altKey, target: e.target as HTMLElement | null }, useStore.getState().platform);
      if (!action) return;
      e.preventDefault();
      if (action === 'undo') session.undo();
      else if (action === 'redo') session.redo();
      else player.toggle();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [session, player]);

  const meter = lengthMeter(derived.length);
  const firstError = derived.errors[0];
  const canSave = !!plan && derived.errors.length === 0;
  const coverTime = shownCoverTime(doc, plan);
  const sceneOf = (pageId: string | undefined) => plan?.timeline.scenes.find((s) => s.pageId === pageId);

  const setLength = (row: TimelineRow, seconds: number | null) => {
    const lead = row.leadAssetId;
    session.edit(
      (d) => (row.hasVideo ? setVideoPageDuration(d, row.pageId, seconds, lead ? (state.mediaLengths[lead] ?? null) : null) : setPageDuration(d, row.pageId, seconds)),
      editKey.duration(row.pageId),
    );
  };
  const selectScene = (index: number) => {
    const id = doc.pages[index]?.id;
    if (id) session.select(id);
    player.pause();
    if (plan) player.seek(sceneSeekTime(plan, index));
  };
  const setCoverTime = (t: number) => {
    session.edit((d) => patchReelSettings(d, { coverTime: round3(t) }), editKey.cover);
    void player.captureAt(t).then((picture) => session.setCoverPicture(picture));
  };
  const editText = async () => {
    player.pause();
    await autosave.flush();
    const s = useStore.getState();
    s.setEditorMode('design');
    s.setView('editor');
  };
  const openClipvane = async () => {
    await autosave.flush();
    handoffStore.getState().openHandoff({ document: session.state.derived.adjusted });
  };

  const undoTitle = `${translate('common.undo')} ${shortcutLabel('Z', {}, platform)}`;
  const redoTitle = `${translate('reel.view.redo')} ${shortcutLabel('Z', { shift: true }, platform)}`;
  return (
    <section className="reel-view" data-reel-id={doc.id}>
      <header className="reel-header">
        <input
          className="reel-title"
          aria-label={translate('reel.view.titleLabel')}
          value={titleText ?? doc.title}
          onChange={(e) => {
            setTitleText(e.target.value);
            const title = e.target.value;
            session.edit((d) => (title.trim() && title !== d.title ? { ...d, title } : d), editKey.title);
          }}
          onBlur={() => setTitleText(null)}
        />
        <span className="reel-badge mono">Reel · 9:16</span>
        <div
          className={`reel-meter${meter.over ? ' over' : ''}`}
          title={translate(meter.over ? 'reel.view.lengthOver' : 'reel.view.lengthTitle', { cap: meter.cap })}
        >
          <span className="mono">
            {meter.duration} {translate('reel.view.of')} {meter.cap}
          </span>
          <span className="reel-meter-bar">
            <span style={{ width: `${meter.percent}%` }} />
          </span>
          {meter.over ? <span className="reel-meter-note">{translate('reel.view.tooLong')}</span> : null}
        </div>
        <div className="reel-header-actions">
          <button type="button" className="btn sm reel-undo" title={undoTitle} aria-label={translate('common.undo')} disabled={!session.canUndo()} onClick={() => session.undo()}>
            ↶
          </button>
          <button type="button" className="btn sm reel-redo" title={redoTitle} aria-label={translate('reel.view.redo')} disabled={!session.canRedo()} onClick={() => session.redo()}>
            ↷
          </button>
          <button type="button" className="btn sm reel-edit-text" onClick={() => void editText()}>
            {translate('reel.view.editText')}
          </button>
          <button type="button" className="btn sm reel-clipvane" title={translate('reel.view.clipvaneTitle')} onClick={() => void openClipvane()}>
            {translate('reel.openInClipvane')}
          </button>
          <button
            type="button"
            className="btn primary sm reel-save-film"
            disabled={!canSave}
            title={firstError ?? undefined}
            onClick={() => {
              player.pause();
              setExportOpen(true);
            }}
          >
            {translate('reel.saveFilm')}
          </button>
        </div>
      </header>
      <div className="reel-body">
        <div className="reel-stage">
          <ReelPlayerView player={player} plan={plan} state={playerState ?? player.state} safe={safe} onSafe={setSafe} />
          {firstError ? (
            <p className="reel-error" role="alert">
              {firstError}
            </p>
          ) : null}
          <ReelStrip
            derived={derived}
            stills={state.stills}
            playing={playingIndex}
            onSelect={selectScene}
            onTransition={(pageId, type) => session.edit((d) => setPageTransition(d, pageId, type))}
            onLength={setLength}
          />
        </div>
        <ReelInspector
          session={session}
          doc={doc}
          adjusted={derived.adjusted}
          page={page}
          mediaLengths={state.mediaLengths}
          clipStrips={state.clipStrips}
          songLengths={state.songLengths}
          audioWarnings={state.audioWarnings}
          warnings={derived.warnings}
          brandColors={brand}
          audioItems={audioItems}
          coverPicture={state.coverPicture}
          coverTime={coverTime}
          duration={plan?.timeline.duration ?? derived.length.duration}
          fps={plan?.timeline.fps ?? 30}
          musicBusy={musicBusy}
          onChooseMusic={() => {
            void pickAudioFile().then((path) => {
              if (path) void addMusic(path);
            });
          }}
          onMusicItem={(entry) => session.edit((d) => setReelAudio(d, { ...defaultReelAudio(entry.id, entry.name), path: entry.path }))}
          onSeek={(t) => player.seek(t)}
          onSceneStart={() => sceneOf(page?.id)?.start ?? 0}
          onCoverTime={setCoverTime}
          onUseCurrent={() => setCoverTime(player.currentTime)}
        />
      </div>
      {exportOpen ? (
        <Suspense fallback={null}>
          <ReelExportSheet
            document={derived.adjusted}
            resolveMedia={live.resolver.resolve}
            onStart={() => {
              session.setExporting(true);
              void player.suspend();
            }}
            onClose={() => {
              setExportOpen(false);
              session.setExporting(false);
              player.resume();
            }}
            onSocialChange={(post) => session.edit((d) => setReelSocial(d, post), editKey.social)}
          />
        </Suspense>
      ) : null}
    </section>
  );
}

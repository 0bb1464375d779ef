// The root view: the workspace bar, the rail and the main area chosen by the
// store's view, the overlays above them, and the start-up work of the page.
import { Activity, Suspense, lazy, memo, useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { translate } from '../i18n';
import { appPlatform, appWindow, deepLink, listen, onDragDrop, quitCancel, quitGuardReady, quitProgress, quitReady, takePendingOpen } from '../ipc';
import { insideShell } from '../platform';
import { useStore, type ViewId } from '../store';
import { accountActions } from '../account/actions';
import { ReSignInSheet as SignInAgainSheet } from '../account/ReSignInSheet';
import { WorkspaceBar } from '../account/WorkspaceBar';
import { AiSheetHost } from '../ai';
import { AiConfirmDialog } from '../aiConfirm/AiConfirmDialog';
import { restoreBrandKit } from '../library/brandProfiles';
import { CrashPrompt } from '../diagnostics/CrashPrompt';
import { UpdateBanner } from '../update/UpdateBanner';
import { confirmLeaveUnsaved, confirmQuitWithUnsent, flushAllBeforeQuit } from '../project/unsaved';
import { restoreMediaLibrary } from '../library/mediaLibrary';
import { loadDocumentFonts } from '../pdfImport/documentFonts';
import { PdfImportDialogHost } from '../pdfImport/dialogHost';
import { unsentPublicationCount, usePublications } from '../publishing/jobs';
import { onWindowFocus, startPublicationRunner, wakeWaitingJobs } from '../publishing/runner';
import { handoffStore } from '../clipvaneHandoff/store';
import { offerDrop } from '../reel/drops';
import { useWorkspaceBrandSync } from '../brandSync/useWorkspaceBrandSync';
import { loadWorkspaceFonts, syncTemplates } from '../templateSync/sync';
import { ReelStartSheetHost } from '../reel/startSheet';
import { PresentationWorkshopHost } from '../presentation/workshopHost';
// The editor's rules stay in the page's first sheet while its code and the workshop's load on demand.
import '../editor/sheets';
import { StartScreen, type DroppedMedia, type MenuCommandRecord } from '../start/StartScreen';
import { TemplatesViewEntry as TemplatesView } from '../templates/load';
import { KestroMediaPickerHost } from '../library/KestroMediaPicker';
import { createDropHandler, pasteMakesDesign } from '../routing/drops';
import { routes } from '../routing/routes';
import { commandEffect, listenAppCommands, type AppCommandMessage } from './menuCommands';
import { NavigationRail } from './rail';
import { PublicationsButton } from '../publications/PublicationsButton';
import { ShortcutsPopover } from './ShortcutsPopover';
import { pressSyntheticKey, rootKeyAction } from './shortcuts';
import { FLUSH_BEFORE_QUIT_EVENT, createQuitFlow } from './quitFlow';
import { browserWorkStorage, desktopWorkStorage, listenWhile, startWorkAutosave } from './startupWork';
import { startMcpRuntimeStarter } from '../mcp/starter';
import { designTitle, windowTitle } from './windowTitle';
import { lazyView, whenIdle } from './lazyView';
import { installModalFocus } from './modalFocus';

const EditorView = lazyView(() => import('../editor/EditorView'), (m) => m.default);
const ImagesView = lazyView(() => import('../images/ImagesView'), (m) => m.ImagesView);
const SettingsView = lazyView(() => import('../settings/SettingsView'), (m) => m.SettingsView);
const BatchView = lazy(() => import('../batch/BatchView'));
const WorkView = lazy(() => import('../work/WorkView').then((m) => ({ default: m.WorkView })));
const ExportView = lazy(() => import('../exportView/ExportView').then((m) => ({ default: m.ExportView })));
const ReelView = lazy(() => import('../reel/ReelView'));
const PlanView = lazy(() => import('../plan/PlanView'));
const FinishSheet = lazy(() => import('../finish/FinishSheet'));
const SeriesSheet = lazy(() => import('../series/SeriesSheet'));
const ClipvaneSheet = lazy(() => import('../clipvaneHandoff/ClipvaneSheet').then((m) => ({ default: m.ClipvaneSheet })));
const VideoCoverSheet = lazy(() => import('../filmCover/VideoCoverSheet').then((m) => ({ default: m.VideoCoverSheet })));

// Kept in the document once shown (see AppRoot): a render of the root redraws it only when its own props change.
const KeptStartScreen = memo(StartScreen);

const syncTemplatesQuietly = (workspace: { id: string; name: string; role: string }) => void syncTemplates(workspace).catch(() => {});

function Loading({ textKey }: { textKey: string }) {
  return (
    <div className="view-loading" role="status">
      <div className="spinner" />
      <span>{translate(textKey)}</span>
    </div>
  );
}

function PhotoNeedsImage({ open }: { open: () => void }) {
  return (
    <section className="destination-empty">
      <div className="destination-empty-card">
        <svg width="40" height="36" viewBox="0 0 40 36" fill="none" stroke="currentColor" strokeWidth="1.7" strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
          <rect x="3" y="3" width="34" height="30" rx="4" />
          <path d="M3 27l10-10 8 8 6-6 10 10" />
          <circle cx="28" cy="11" r="3" />
        </svg>
        <h2>{translate('work.app.photoNeedsImage')}</h2>
        <p>{translate('work.app.photoNeedsImageBody')}</p>
        <button type="button" className="btn sm" onClick={open}>
          {translate('work.app.openImage')}
        </button>
      </div>
    </section>
  );
}

export function AppRoot({ onFirstCommit, onFirstRender }: { onFirstCommit?: () => void; onFirstRender?: () => void }) {
  const view = useStore((s) => s.view);
  const platform = useStore((s) => s.platform);
  const editor = useStore((s) => s.editor);
  const busy = useStore((s) => s.busy);
  const toast = useStore((s) => s.toast);
  const shortcutsOpen = useStore((s) => s.shortcutsOpen);
  const theme = useStore((s) => s.theme);
  // The design text is followed by its title or, where unknown, its revision: comparing two texts of a
  // hundred megabytes would stall the page.
  const titleKey = useStore((s) => s.projectTitle ?? s.projectRevision);
  const finishRequest = useStore((s) => s.finish.request);
  const seriesOpen = usePublications((s) => s.seriesOpen);
  const handoff = handoffStore((s) => s.handoff);
  const incoming = handoffStore((s) => s.incoming);

  const [drag, setDrag] = useState<{ shown: boolean; pdf: boolean }>({ shown: false, pdf: false });
  const [droppedMedia, setDroppedMedia] = useState<DroppedMedia | null>(null);
  const [menuCommand, setMenuCommand] = useState<MenuCommandRecord | null>(null);
  const returnView = useRef<ViewId>('start');
  const mounted = useRef(true);
  // The start screen stays in the document from its first showing on, hidden while another view is up, so
  // showing it again is a change of style, not a new tree. Hidden, its effects are stopped; shown again, they
  // run anew and re-read its lists.
  const [startKept, setStartKept] = useState(view === 'start');
  if (view === 'start' && !startKept) setStartKept(true);
  const openBatch = useCallback(() => useStore.getState().setView('batch'), []);

  const openSettings = useCallback((remember: boolean, scrollToAccount: boolean) => {
    const s = useStore.getState();
    if (s.view !== 'profil') {
      if (remember) returnView.current = s.view;
      s.setView('profil');
    }
    if (scrollToAccount) {
      // The section exists once the settings view's code has arrived and the view has rendered.
      const until = performance.now() + 3000;
      const scroll = () => {
        const section = document.getElementById('settings-konto');
        if (section) section.scrollIntoView({ block: 'start' });
        else if (performance.now() < until) requestAnimationFrame(scroll);
      };
      requestAnimationFrame(scroll);
    }
  }, []);
  const openAccount = useCallback(() => openSettings(false, true), [openSettings]);
  const closeSettings = useCallback(() => useStore.getState().setView(returnView.current), []);
  const openPaths = useCallback((paths: string[]) => routes.routeOpenedPaths(paths), []);
  const openDialog = useCallback(() => void routes.showOpenDialog(), []);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  // 1. Workspace brand kits, and the workspace templates beside every brand sync.
  useWorkspaceBrandSync(syncTemplatesQuietly);

  // 2. The theme on the document element.
  useEffect(() => {
    document.documentElement.dataset.theme = theme;
  }, [theme]);

  // 3. The carousel work autosave, the flush participant and the quit handler.
  useEffect(() => {
    let alive = true;
    const autosave = startWorkAutosave(useStore, insideShell() ? desktopWorkStorage() : browserWorkStorage());
    const handleFlush = createQuitFlow({
      flushAll: flushAllBeforeQuit,
      countUnsentPublications: () => unsentPublicationCount(),
      quitProgress,
      quitReady,
      quitCancel,
      confirmUnsentQuit: confirmQuitWithUnsent,
      confirmUnsavedLoss: confirmLeaveUnsaved,
      openPublications: () => usePublications.getState().setPanelOpen(true),
      setBusy: (text) => useStore.getState().setBusy(text),
      showToast: (text) => useStore.getState().showToast(text),
    });
    let unlisten: (() => void) | undefined;
    listen<null>(FLUSH_BEFORE_QUIT_EVENT, () => void handleFlush()).then(
      (off) => {
        if (!alive) return off();
        unlisten = off;
        quitGuardReady().catch(() => {});
      },
      () => {},
    );
    return () => {
      alive = false;
      unlisten?.();
      autosave.stop();
    };
  }, []);

  // 4. Brand profiles, media library, workspace fonts and the platform.
  useEffect(() => {
    void restoreBrandKit();
    void restoreMediaLibrary();
    // Document fonts come first, so that private fonts of the same family never shadow them.
    loadDocumentFonts()
      .catch(() => {})
      .finally(() => loadWorkspaceFonts().catch(() => {}));
    appPlatform().then(
      (p) => useStore.getState().setPlatform(p),
      () => useStore.getState().setPlatform('browser'),
    );
  }, []);

  // 5. The account state; 6. the MCP host.
  useEffect(() => accountActions().startAccountSync(), []);
  useEffect(() => startMcpRuntimeStarter(), []);

  // 7. Queued publications.
  useEffect(() => {
    const stop = startPublicationRunner({ isSignedIn: () => !!useStore.getState().account?.signedIn });
    let signedIn = !!useStore.getState().account?.signedIn;
    const unsubscribe = useStore.subscribe((s) => {
      const now = !!s.account?.signedIn;
      if (now && !signedIn) wakeWaitingJobs();
      signedIn = now;
    });
    const onFocus = () => onWindowFocus();
    window.addEventListener('focus', onFocus);
    return () => {
      stop();
      unsubscribe();
      window.removeEventListener('focus', onFocus);
    };
  }, []);

  // 8. Deep links: the ones the page started with, then every later set.
  useEffect(() => {
    let alive = true;
    const isActive = () => alive;
    const handle = (urls: unknown) => {
      if (alive && Array.isArray(urls) && urls.length > 0) void routes.handleDeepLinks(urls.filter((u) => typeof u === 'string'), isActive);
    };
    if (insideShell()) deepLink.getCurrent().then(handle, () => {});
    const off = listenWhile<string[]>('deep-link://new-url', handle, isActive);
    return () => {
      alive = false;
      off();
    };
  }, []);

  // 9 and 12. ⌘O, ⌘V and the shortcuts popover keys.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const s = useStore.getState();
      if (e.key === 'Escape' && s.shortcutsOpen) {
        s.setShortcutsOpen(false);
        return;
      }
      const action = rootKeyAction(e, s.platform);
      if (action === 'toggle-shortcuts') {
        e.preventDefault();
        s.setShortcutsOpen(!s.shortcutsOpen);
      } else if (action === 'open') {
        e.preventDefault();
        void routes.showOpenDialog();
      } else if (action === 'paste' && pasteMakesDesign(e.target as HTMLElement | null, s.view, !!s.editor)) {
        e.preventDefault();
        void routes.pasteImageAsDesign();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);
  useEffect(() => installModalFocus(), []);

  // 10. Pending opened files, "open-file" and drag and drop.
  useEffect(() => {
    let alive = true;
    let offOpen: (() => void) | undefined;
    let offDrag: (() => void) | undefined;
    if (insideShell()) {
      takePendingOpen().then(
        (paths) => alive && Array.isArray(paths) && paths.length > 0 && void routes.routeOpenedPaths(paths),
        () => {},
      );
    }
    const onDrop = createDropHandler({
      view: () => useStore.getState().view,
      devicePixelRatio: () => window.devicePixelRatio || 1,
      showOverlay: (shown, pdf) => setDrag({ shown, pdf }),
      dispatch: (name, detail) => window.dispatchEvent(new CustomEvent(name, { detail })),
      offerDrop,
      dropMedia: (paths) => setDroppedMedia({ id: Date.now(), paths }),
      route: (paths) => void routes.routeOpenedPaths(paths),
    });
    // Without "open-file" the drops are not installed either.
    listen<string[]>('open-file', (e) => Array.isArray(e.payload) && void routes.routeOpenedPaths(e.payload)).then(
      (off) => {
        if (!alive) return off();
        offOpen = off;
        if (!insideShell()) return;
        onDragDrop(onDrop).then((u) => (alive ? (offDrag = u) : u()), () => {});
      },
      () => {},
    );
    return () => {
      alive = false;
      offOpen?.();
      offDrag?.();
    };
  }, []);

  // 11. Menu commands.
  useEffect(() => {
    let alive = true;
    let off: (() => void) | undefined;
    const onCommand = ({ command }: AppCommandMessage) => {
      const s = useStore.getState();
      const effect = commandEffect(command);
      switch (effect.kind) {
        case 'new-design':
          s.setView('start');
          setMenuCommand({ id: Date.now(), command: 'new-design' });
          break;
        case 'key':
          pressSyntheticKey(effect.press, s.platform);
          break;
        case 'window-event':
          window.dispatchEvent(new Event(effect.name));
          break;
        case 'shortcuts':
          s.setShortcutsOpen(true);
          break;
        case 'settings':
          openSettings(true, effect.scrollToAccount);
          break;
      }
    };
    listenAppCommands(onCommand).then((u) => (alive ? (off = u) : u()), () => {});
    return () => {
      alive = false;
      off?.();
    };
  }, [openSettings]);

  // 13. The window title: the one set with the design text, else read out of the text without parsing its pages.
  useEffect(() => {
    if (!insideShell()) return;
    const { projectJson, projectTitle } = useStore.getState();
    appWindow.setTitle(windowTitle({ view, editor, projectJson }, (json) => projectTitle ?? designTitle(json))).catch(() => {});
  }, [view, editor, titleKey]);

  // At the commit, before the frame that shows it (the effects below may run after that frame).
  useLayoutEffect(() => {
    onFirstCommit?.();
  }, [onFirstCommit]);
  useEffect(() => {
    onFirstRender?.();
  }, [onFirstRender]);

  // 14. The editor's code is read while the start screen sits idle, so opening a design draws at once.
  useEffect(() => (view === 'start' && !EditorView.module() ? whenIdle(EditorView.preload, 1500) : undefined), [view]);

  const editorKey = editor?.previewPath;
  let main: React.ReactNode = null;
  switch (view) {
    case 'start':
      break;
    case 'work':
      main = (
        <Suspense fallback={<Loading textKey="work.app.openingDesignView" />}>
          <WorkView />
        </Suspense>
      );
      break;
    case 'mallar':
      main = (
        <Suspense fallback={null}>
          <TemplatesView />
        </Suspense>
      );
      break;
    case 'bilder':
      main = (
        <Suspense fallback={null}>
          <ImagesView />
        </Suspense>
      );
      break;
    case 'foto':
      main = editor ? (
        <Suspense fallback={<Loading textKey="work.app.openingDesign" />}>
          <EditorView key={editorKey} />
        </Suspense>
      ) : (
        <PhotoNeedsImage open={openDialog} />
      );
      break;
    case 'batch':
      main = (
        <Suspense fallback={null}>
          <BatchView openPaths={openPaths} />
        </Suspense>
      );
      break;
    case 'export':
      main = (
        <Suspense fallback={<Loading textKey="work.app.openingDesign" />}>
          <ExportView />
        </Suspense>
      );
      break;
    case 'plan':
      main = (
        <Suspense fallback={<Loading textKey="work.app.openingPlan" />}>
          <PlanView />
        </Suspense>
      );
      break;
    case 'editor':
      main = editor ? (
        <Suspense fallback={<Loading textKey="work.app.openingDesign" />}>
          <EditorView key={editorKey} />
        </Suspense>
      ) : null;
      break;
    case 'reel':
      main = editor ? (
        <Suspense fallback={<Loading textKey="work.app.openingReel" />}>
          <ReelView key={editorKey} />
        </Suspense>
      ) : null;
      break;
    case 'profil':
      main = (
        <div className="destination-scroll">
          <Suspense fallback={null}>
            <SettingsView close={closeSettings} />
          </Suspense>
        </div>
      );
      break;
  }

  const dragText = drag.pdf ? 'work.app.dropPdf' : view === 'start' ? 'work.app.dropToTry' : 'work.app.dropImages';

  return (
    <div className={`app platform-${platform}`}>
      <h1 className="sr-only">Pixmora</h1>
      <div className="app-header">
        <WorkspaceBar onConnect={openAccount} />
        <PublicationsButton variant="header" />
      </div>
      <div className="app-shell">
        <NavigationRail openAccount={openAccount} />
        <main className="app-main" data-view={view}>
          {main}
          {startKept && (
            <Activity mode={view === 'start' ? 'visible' : 'hidden'}>
              <KeptStartScreen onOpenPaths={openPaths} onPaste={routes.pasteImageAsDesign} onOpenBatch={openBatch} droppedMedia={droppedMedia} appCommand={menuCommand} />
            </Activity>
          )}
        </main>
      </div>
      {drag.shown && (
        <div className="drag-overlay">
          <span className="corner tl" />
          <div className="drag-frame">{translate(dragText)}</div>
          <span className="corner br" />
        </div>
      )}
      {busy && (
        <div className="busy-overlay" role="status" aria-live="polite">
          <div className="busy-card">
            <div className="spinner" />
            <span>{busy}</span>
          </div>
        </div>
      )}
      {shortcutsOpen && <ShortcutsPopover />}
      <UpdateBanner />
      <Suspense fallback={null}>
        {finishRequest && <FinishSheet />}
        {seriesOpen && <SeriesSheet />}
        {handoff !== null && handoff !== undefined && <ClipvaneSheet />}
        {incoming && <VideoCoverSheet />}
      </Suspense>
      <AiSheetHost />
      <AiConfirmDialog />
      <PdfImportDialogHost />
      <ReelStartSheetHost />
      <PresentationWorkshopHost />
      <KestroMediaPickerHost />
      <SignInAgainSheet />
      <CrashPrompt />
      {toast && (
        <div className="toast" role="status" aria-live="polite">
          {toast}
        </div>
      )}
    </div>
  );
}

// The canvas editor view: one session per opened design (keyed by the
// preview path), its chrome around the live canvas, the series workspace and
// the dialogs.
import { createContext, useContext, useEffect, useMemo, useRef, useState } from 'react';
import { useStore as useZustand } from 'zustand';
import { decimalText, translate } from '../i18n';
import { releaseUnusedObjectUrls, waitForSaves } from '../project';
import { registerActiveEditor } from '../shell/activeEditor';
import { openModal } from '../shell/modalFocus';
import { ALL_PAGES_EVENT, SAVE_AS_EVENT } from '../shell/menuCommands';
import { useStore, type ViewId } from '../store';
import { keyAction } from './canvas/keys';
import { EditorActions, toolAction, type ActionName } from './controller/actions';
import { EditorController } from './controller/EditorController';
import { Tools } from './controller/tools';
import type { EditorUiState, InspectorTab } from './controller/types';
import { operationsOf } from './operations';
import { exposeEditorForAutomation } from './testHook';
import { ToolRail } from './view/ToolRail';
import { MenuBar, ContextMenu } from './view/MenuBar';
import { OptionsBar } from './view/OptionsBar';
import { PageStrip } from './view/PageStrip';
import { Inspector } from './view/Inspector';
import { EditorDialogs } from './view/dialogs';
import { SeriesWorkspace } from './series/SeriesWorkspace';
import { finishHook } from './controller/finish';
import { startAgentServices, type AgentServices } from './agents/services';
import { isDesktopPlatform } from '../platform';
import { attachSaving } from './saving/editorSaving';
import './photo';
import './images';
import '../finish/InspectorPostText';
import '../presentation/player';
import { EditorOverlays } from './view/overlays';
import './editor.css';

export interface EditorSession {
  editor: EditorController;
  tools: Tools;
  actions: EditorActions;
}

const SessionContext = createContext<EditorSession | null>(null);

export function useSession(): EditorSession {
  const session = useContext(SessionContext);
  if (!session) throw new Error('outside the editor');
  return session;
}

export function useEditorUi<T>(select: (s: EditorUiState) => T): T {
  const { editor } = useSession();
  return useZustand(editor.ui, select);
}

function isTyping(target: EventTarget | null, editor: EditorController): boolean {
  const el = target as HTMLElement | null;
  if (el && (el.tagName === 'INPUT' || el.tagName === 'TEXTAREA' || el.tagName === 'SELECT' || el.isContentEditable)) {
    // The canvas's own hidden text area counts as typing only while a text box is edited.
    if (!el.closest('.canvas-area')) return true;
  }
  const active = editor.canvas?.getActiveObject() as { isEditing?: boolean } | undefined;
  return !!active?.isEditing;
}

export default function EditorView() {
  const source = useStore((s) => s.editor);
  const [session, setSession] = useState<EditorSession | null>(null);
  const areaRef = useRef<HTMLDivElement>(null);

  // One session for this mount; the view is keyed by the preview path.
  const editor = useMemo(() => {
    const s = useStore.getState();
    if (!s.editor) return null;
    return new EditorController({
      source: s.editor,
      projectJson: s.projectJson,
      projectPath: s.projectPath,
      hasCloudProject: !!s.cloudProject,
      initialMode: s.editorMode === 'design' || s.editorMode === 'image' ? s.editorMode : null,
      initialTab: (['design', 'media', 'layers', 'export'].includes(s.editorTab) ? s.editorTab : 'design') as InspectorTab,
      platform: s.platform,
      toast: (text) => useStore.getState().showToast(text),
      setBusy: (text) => useStore.getState().setBusy(text),
      replaceStoreDesign: (doc) => {
        const st = useStore.getState();
        st.setProject(st.projectPath, JSON.stringify(doc));
      },
    });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    const area = areaRef.current;
    if (!editor || !area) return;
    // The canvas library owns this element and its wrapper; React never renders inside the area.
    const element = document.createElement('canvas');
    area.appendChild(element);
    editor.mount(element, area);
    const tools = new Tools(editor);
    const actions = new EditorActions(editor, tools, {
      openExport: () => openExport(editor),
      openSeries: () => void openSeries(editor),
    });
    const next = { editor, tools, actions };
    setSession(next);
    void editor.open();

    const detachSaving = attachSaving(editor);
    const offAutomation = exposeEditorForAutomation(next);

    let offFinish: (() => void) | null = null;
    let agents: AgentServices | null = null;
    void editor.whenReady().then(async () => {
      if (editor.isDisposed()) return;
      agents = startAgentServices(editor, isDesktopPlatform(useStore.getState().platform));
      offFinish = registerActiveEditor({ ...finishHook(editor), operations: operationsOf(editor), live: agents.live });
      // Images of designs no longer open are let go once nothing saves them any more.
      await waitForSaves();
      if (!editor.isDisposed()) releaseUnusedObjectUrls([...editor.heldTexts(), useStore.getState().projectJson ?? '']);
    });

    const onAllPages = () => actions.run('showAllPages');
    const onSaveAs = () => actions.run('saveProjectAs');
    window.addEventListener(ALL_PAGES_EVENT, onAllPages);
    window.addEventListener(SAVE_AS_EVENT, onSaveAs);
    return () => {
      window.removeEventListener(ALL_PAGES_EVENT, onAllPages);
      window.removeEventListener(SAVE_AS_EVENT, onSaveAs);
      // Leaving keeps the design in the store and saves what changed in the background.
      detachSaving();
      offFinish?.();
      agents?.stop();
      offAutomation();
      tools.dispose();
      editor.dispose();
    };
  }, [editor]);

  // The keyboard table; Space held pans and is restored on release or blur.
  useEffect(() => {
    if (!session) return;
    const { editor: ed, tools, actions } = session;
    const onKey = (e: KeyboardEvent) => {
      if (useStore.getState().view !== 'editor' && useStore.getState().view !== 'foto') return;
      // A dialog open over the editor takes the keys: Delete, an arrow or a tool key there is not the canvas's.
      if (openModal()) return;
      const typing = isTyping(e.target, ed);
      if (e.key === ' ' && !typing && !e.repeat) {
        tools.setSpaceHeld(true);
        e.preventDefault();
        return;
      }
      const action = keyAction(e, useStore.getState().platform, typing);
      if (!action) return;
      e.preventDefault();
      if (action === 'escape') return actions.escape();
      if (action === 'enter') return actions.enter();
      if (action === 'deleteKey') return actions.deleteKey();
      if (action.startsWith('tool:')) return actions.run(toolAction(action.slice(5) as never));
      if (action.startsWith('nudge:')) {
        const step = e.shiftKey ? 10 : 1;
        const dir = action.slice(6);
        return tools.nudge(dir === 'left' ? -step : dir === 'right' ? step : 0, dir === 'up' ? -step : dir === 'down' ? step : 0);
      }
      if (action === 'copyImage') return actions.run('copyDoc');
      actions.run(action as ActionName);
    };
    const onKeyUp = (e: KeyboardEvent) => {
      if (e.key === ' ') tools.setSpaceHeld(false);
    };
    const onBlur = () => tools.setSpaceHeld(false);
    window.addEventListener('keydown', onKey);
    window.addEventListener('keyup', onKeyUp);
    window.addEventListener('blur', onBlur);
    return () => {
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('keyup', onKeyUp);
      window.removeEventListener('blur', onBlur);
    };
  }, [session]);

  if (!source || !editor) return null;
  return (
    <SessionContext.Provider value={session}>
      <EditorFrame editor={editor} session={session} areaRef={areaRef} />
    </SessionContext.Provider>
  );
}

/** The export command: the output panel for presentations, otherwise the finish sheet. */
function openExport(editor: EditorController): void {
  if (editor.meta.kind === 'presentation') {
    editor.ui.setState({ tab: 'export', zen: false });
    return;
  }
  useStore.getState().openFinish({ source: 'editor', onMoreFormats: () => editor.ui.setState({ tab: 'export', zen: false }) });
}

async function openSeries(editor: EditorController): Promise<void> {
  if (editor.meta.kind === 'social' || editor.meta.kind === 'presentation') {
    editor.settle();
    await editor.syncCurrentPage();
    editor.ui.setState({ seriesOpen: true });
  } else {
    editor.ui.setState({ dialog: 'overview' });
  }
  void editor.refreshThumbnails();
}

function EditorFrame({ editor, session, areaRef }: { editor: EditorController; session: EditorSession | null; areaRef: React.RefObject<HTMLDivElement | null> }) {
  const mode = useZustand(editor.ui, (s) => s.mode);
  const zen = useZustand(editor.ui, (s) => s.zen);
  const ready = useZustand(editor.ui, (s) => s.ready);
  const seriesOpen = useZustand(editor.ui, (s) => s.seriesOpen);
  // Under the series workspace the chrome is not seen until the live page is there.
  const chrome = !!session && (ready || !seriesOpen);
  return (
    <div className={`editor mode-${mode}${zen ? ' zen' : ''}`} data-ready={ready ? '1' : '0'} data-session={editor.sessionId}>
      {chrome ? <ToolRail /> : null}
      <div className="editor-main">
        {chrome ? <MenuBar /> : null}
        {chrome ? <OptionsBar /> : null}
        <div className={`canvas-holder${seriesOpen ? ' under-series' : ''}`}>
          <div
            className="canvas-area"
            ref={areaRef}
            onContextMenu={(e) => {
              e.preventDefault();
              editor.ui.setState({ contextMenu: { x: e.clientX, y: e.clientY } });
            }}
          />
          {chrome ? <Hud /> : null}
        </div>
        {chrome ? <PageStrip /> : null}
      </div>
      {chrome ? <Inspector /> : null}
      {session && seriesOpen ? <SeriesWorkspace /> : null}
      {session ? <EditorDialogs /> : null}
      {session ? <ContextMenu /> : null}
      {session ? <EditorOverlays /> : null}
    </div>
  );
}

function Hud() {
  const { editor } = useSession();
  const zoom = useEditorUi((s) => s.zoom);
  const pointer = useEditorUi((s) => s.pointer);
  const page = useEditorUi((s) => s.pages[s.activeIndex]);
  const src = editor.env.source;
  const sx = src.previewWidth > 0 ? src.width / src.previewWidth : 1;
  const sy = src.previewHeight > 0 ? src.height / src.previewHeight : 1;
  const size = page ? `${Math.round(page.w * sx)}×${Math.round(page.h * sy)} px` : '';
  const bytes = src.sizeBytes > 0 ? (src.sizeBytes >= 1e6 ? `${decimalText(src.sizeBytes / 1e6)} MB` : `${Math.round(src.sizeBytes / 1e3)} kB`) : '';
  return (
    <div className="canvas-hud">
      <button type="button" className="hud-zoom" title={translate('editor.hud.zoomTitle')} onClick={() => editor.toggleZoomReadout()}>
        {Math.round(zoom * 100)} %
      </button>
      <span className="hud-pos">{pointer ? `${pointer.x}, ${pointer.y}` : '–'}</span>
      <span className="hud-pos">{size}</span>
      {bytes ? <span className="hud-pos">{bytes}</span> : null}
    </div>
  );
}

export type { ViewId };

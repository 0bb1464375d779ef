// The editor's services for agents: running a live request on the open page
// as one undo step, the state record and preview the bridge publishes, and
// the live editor handle the in-page tool runtime reaches through the
// active-editor registry.
import { ActiveSelection, Point, util, type FabricObject } from 'fabric';
import { translatePlural } from '../../i18n';
import { listen } from '../../ipc';
import { agentBridgeClearState, agentBridgeCompleteRequest, agentBridgePublishState, agentBridgeTakeRequests } from '../../ipc/commands';
import type { DesignDocument } from '../../project';
import { useStore } from '../../store';
import type { LiveEditor } from '../../shell/activeEditor';
import type { EditorController, LiveDrawing } from '../controller/EditorController';
import { AGENT_REQUEST_EVENT, startAgentBridge, type AgentBridge, type BridgeEditor } from './bridgeLoop';
import { encodePagePngBytesOffThread } from '../render/renderPage';
import { runLiveCommand } from './liveCommands';
import {
  LiveError,
  MCP_EXPIRY_MS,
  MSG,
  agentState,
  appliedMessage,
  checkRequest,
  historyMove,
  mcpRequestId,
  requestLabel,
  requestedPage,
  type AgentState,
  type LiveCommand,
  type LiveRequest,
  type LiveResponse,
  type RecordSource,
} from './liveRequest';

export const PREVIEW_SIDE = 1400;

/** The page drawn once after a request, and its preview PNG on its way when the bridge wants one. */
interface AgentDrawing {
  drawing: LiveDrawing;
  png: Promise<Uint8Array | null> | null;
}

interface Publisher {
  /** Publishes the state; a preview publish may bring the request's drawing. */
  publish(withPreview: boolean, drawing?: AgentDrawing | null): Promise<number | null>;
  /** Whether a publish shows a preview to anyone (the file bridge runs). */
  wantsPreview(): boolean;
}

/**
 * One drawing of the page after a request: the preview, and the thumbnail
 * scaled from it. The preview's PNG is started at once, so it is encoded
 * while the page records the step.
 */
function drawForAgents(editor: EditorController, publisher: Publisher): AgentDrawing | null {
  let drawing: LiveDrawing | null;
  try {
    drawing = editor.drawLiveOnce(PREVIEW_SIDE);
  } catch {
    return null;
  }
  if (!drawing) return null;
  const png = publisher.wantsPreview() ? encodePagePngBytesOffThread(drawing.element).catch(() => null) : null;
  return { drawing, png };
}

function selectedUserObjects(editor: EditorController): FabricObject[] {
  return editor.canvas?.getActiveObjects().filter((o) => !o.pxmKind) ?? [];
}

/** An object's record source on the page: members of a multiple selection are placed by their group. */
function onPage(o: FabricObject): RecordSource {
  const source = o as unknown as RecordSource;
  if (!(o.group instanceof ActiveSelection)) return source;
  const d = util.qrDecompose(o.calcTransformMatrix());
  const at = new Point(o.left, o.top).transform(o.group.calcTransformMatrix());
  return Object.assign(Object.create(o) as RecordSource, { left: at.x, top: at.y, angle: d.angle, scaleX: d.scaleX, scaleY: d.scaleY });
}

export function editorAgentState(editor: EditorController, now: number): AgentState | null {
  if (!editor.isReady() || editor.activeIndex < 0 || !editor.pages[editor.activeIndex] || !editor.canvas) return null;
  const objects = editor.userObjects();
  const selected = new Set(selectedUserObjects(editor));
  const sources = objects.map(onPage);
  return agentState({
    sessionId: editor.sessionId,
    now,
    title: editor.meta.title,
    kind: editor.meta.kind,
    projectPath: useStore.getState().projectPath ?? null,
    activeIndex: editor.activeIndex,
    pages: editor.pages.map((p, i) => ({ id: p.id, name: p.name || `${i + 1}`, w: p.doc.w, h: p.doc.h })),
    objects: sources,
    selected: sources.filter((_, i) => selected.has(objects[i])),
    history: { index: editor.liveHistory.index, length: editor.liveHistory.stack.length },
  });
}

/** Work of a request that its answer need not wait for (the panels, the page's thumbnail, the toast). */
export type AfterAnswer = (work: () => Promise<void>) => void;

/**
 * Runs a live request on the open page. Any failure leaves the page as it was
 * and throws with the agent-facing message. The state and the preview are
 * published before it answers; the editor's own views of the change follow,
 * handed to `afterAnswer` when given, else done before it answers.
 */
export async function applyLiveEditorRequest(editor: EditorController, request: unknown, publisher: Publisher, afterAnswer?: AfterAnswer): Promise<LiveResponse> {
  const commands = checkRequest(request, editor.sessionId, Date.now());
  const r = request as LiveRequest;
  const target = requestedPage(r.page, editor.pages.length);
  const before = editor.activeIndex;
  let switched = false;
  if (target !== null && target !== editor.activeIndex) {
    await editor.switchPage(target);
    switched = editor.activeIndex === target;
  }

  const move = historyMove(commands, { index: editor.liveHistory.index, length: editor.liveHistory.stack.length });
  if (move) {
    await editor.moveHistory(move.index);
    await editor.restored();
    const drawn = drawForAgents(editor, publisher);
    await editor.syncCurrentPage(drawn?.drawing);
    const stateUpdatedAt = (await publisher.publish(true, drawn)) ?? Date.now();
    return ok(r, editor, 1, move.kind === 'undo' ? MSG.undone : MSG.redone, stateUpdatedAt);
  }

  await editor.restored();
  const snapshot = editor.takeSnapshot();
  if (!snapshot || !editor.pages[editor.activeIndex]) throw new LiveError(MSG.noSnapshot);
  let applied = 0;
  // The panels show the request once, after its last command, instead of once per command.
  const showPanels = editor.holdPanels();
  let drawn: AgentDrawing | null;
  try {
    editor.muted++;
    try {
      for (const command of commands) if (await runLiveCommand(editor, command)) applied++;
    } catch (err) {
      await editor.restore(snapshot);
      if (switched && editor.pages[before]) await editor.switchPage(before, { save: false });
      throw err instanceof LiveError ? err : new LiveError(err instanceof Error ? err.message : String(err));
    } finally {
      editor.muted--;
    }
    editor.canvas?.requestRenderAll();
    editor.publishLayers();
    editor.publishSelection();
    drawn = drawForAgents(editor, publisher);
    if (applied > 0) editor.pushHistory(requestLabel(r.label));
  } catch (err) {
    showPanels();
    throw err;
  }
  const views = async () => {
    showPanels();
    if (applied === 0) return;
    await editor.syncCurrentPage(drawn?.drawing);
    editor.env.toast(translatePlural(applied, 'editor.toast.changesAppliedOne', 'editor.toast.changesAppliedMany'));
  };
  if (!afterAnswer) await views();
  let stateUpdatedAt: number;
  try {
    stateUpdatedAt = (await publisher.publish(true, drawn)) ?? Date.now();
  } finally {
    afterAnswer?.(views);
  }
  return ok(r, editor, applied, appliedMessage(applied), stateUpdatedAt);
}

function ok(r: LiveRequest, editor: EditorController, applied: number, message: string, stateUpdatedAt: number): LiveResponse {
  return { v: 1, id: r.id, sessionId: editor.sessionId, ok: true, applied, page: editor.activeIndex + 1, message, stateUpdatedAt };
}

/** commit, undo and redo of agents run one after another. */
function serial() {
  let chain: Promise<unknown> = Promise.resolve();
  return <T>(work: () => Promise<T>): Promise<T> => {
    const run = chain.then(work);
    chain = run.catch(() => {});
    return run;
  };
}

export interface AgentServices {
  live: LiveEditor;
  /** The bridge loop, when the editor runs in the desktop application. */
  bridge: AgentBridge | null;
  stop(): void;
}

/** Starts the services of a ready editor; `desktop` turns the file bridge on. */
export function startAgentServices(editor: EditorController, desktop: boolean): AgentServices {
  let bridge: AgentBridge | null = null;
  // The drawing a request left for its own publish; used once, and only while the page still looks like it.
  let drawn: AgentDrawing | null = null;
  const publisher: Publisher = {
    publish(withPreview, drawing) {
      if (!bridge) return Promise.resolve(null);
      if (withPreview && drawing) drawn = drawing;
      return bridge.publish(withPreview);
    },
    wantsPreview: () => bridge !== null,
  };
  const publish = (withPreview: boolean) => publisher.publish(withPreview);
  // The drawing of the preview last handed to the bridge.
  let handedOut: LiveDrawing | null = null;
  // Drawn at once (it shows the page of this moment); the PNG is made off the page's thread.
  const preview = (): Promise<Uint8Array | null> | null => {
    const left = drawn;
    drawn = null;
    handedOut = null;
    if (!editor.canvas || editor.activeIndex < 0) return null;
    if (left && editor.isCurrent(left.drawing)) {
      handedOut = left.drawing;
      return left.png ?? encodePagePngBytesOffThread(left.drawing.element);
    }
    // Drawn through the editor, so the page's next thumbnail is scaled from this drawing.
    const drawing = editor.drawLiveOnce(PREVIEW_SIDE);
    handedOut = drawing;
    return drawing ? encodePagePngBytesOffThread(drawing.element) : null;
  };
  const one = serial();

  const live: LiveEditor = {
    sessionId: editor.sessionId,
    document(options?: { thumbnails?: boolean }): DesignDocument {
      const doc = editor.captureDocument({ full: editor.liveReady() && !editor.drafting(), thumbnail: options?.thumbnails !== false });
      if (!doc) throw new Error(MSG.noPages);
      return doc;
    },
    activePage: () => Math.max(0, editor.activeIndex),
    selection: () => selectedUserObjects(editor).flatMap((o) => (o.pxmId ? [o.pxmId] : [])),
    history() {
      const mark = editor.currentMark();
      const h = editor.liveHistory;
      return {
        canUndo: editor.designUndo.canUndo(mark) || h.index > 0,
        canRedo: editor.designUndo.canRedo(mark) || h.index < h.stack.length - 1,
      };
    },
    projectPath: () => useStore.getState().projectPath ?? null,
    async apply({ page, label, commands }: { page: number; label: string; commands: LiveCommand[] }) {
      const now = Date.now();
      const request: LiveRequest = {
        v: 1,
        id: mcpRequestId(now),
        sessionId: editor.sessionId,
        issuedAt: now,
        expiresAt: now + MCP_EXPIRY_MS,
        label,
        page: page + 1,
        commands,
      };
      const response = await applyLiveEditorRequest(editor, request, publisher);
      return { applied: response.applied };
    },
    commit: (doc, options) =>
      one(async () => {
        await editor.commit(doc, options?.label ?? 'editor.history.aiChange', options?.focusPageId);
        void publish(true);
      }),
    undo: () => one(() => editor.stepFor('undo').finally(() => void publish(true))),
    redo: () => one(() => editor.stepFor('redo').finally(() => void publish(true))),
    async showPage(index: number) {
      if (index !== editor.activeIndex) await editor.switchPage(index);
    },
  };

  if (desktop) {
    const bridged: BridgeEditor = {
      sessionId: editor.sessionId,
      state: (now) => editorAgentState(editor, now),
      preview,
      run: (request, afterAnswer) => applyLiveEditorRequest(editor, request, publisher, afterAnswer),
      previewCurrent: () => !!handedOut && editor.isCurrent(handedOut),
      activePage: () => Math.max(0, editor.activeIndex),
      subscribe(listener) {
        return editor.ui.subscribe((s, p) => {
          if (
            s.activeIndex !== p.activeIndex ||
            s.pages !== p.pages ||
            s.selection !== p.selection ||
            s.layers !== p.layers ||
            s.historyIndex !== p.historyIndex ||
            s.historyLabels !== p.historyLabels
          )
            listener();
        });
      },
    };
    bridge = startAgentBridge(bridged, {
      publishState: (json, preview) => agentBridgePublishState(json, preview ?? undefined),
      takeRequests: agentBridgeTakeRequests,
      completeRequest: agentBridgeCompleteRequest,
      clearState: agentBridgeClearState,
      onRequest(listener) {
        let unlisten: (() => void) | null = null;
        let gone = false;
        void listen(AGENT_REQUEST_EVENT, () => listener())
          .then((off) => {
            if (gone) off();
            else unlisten = off;
          })
          .catch(() => {});
        return () => {
          gone = true;
          unlisten?.();
        };
      },
    });
  }

  return {
    live,
    bridge,
    stop() {
      bridge?.stop();
      bridge = null;
      drawn = null;
      handedOut = null;
    },
  };
}

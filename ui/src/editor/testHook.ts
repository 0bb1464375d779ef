// The test editor: what end-to-end tests may reach of the open editor. Only a
// page driven by WebDriver (navigator.webdriver) gets it. It drives the canvas
// with real pointer and key events at page coordinates and reads the state.
import type { EditorSession } from './EditorView';
import { operationsOf } from './operations';
import type { ActionName } from './controller/actions';
import { exportDocument, exportPresets, savePngs } from './controller/exportActions';
import { documentRenderSide } from './export/rules';

export interface PointerOptions {
  alt?: boolean;
  shift?: boolean;
  ctrl?: boolean;
  button?: number;
}

function dispatchMouse(target: EventTarget, type: string, clientX: number, clientY: number, o: PointerOptions, buttons: number): void {
  target.dispatchEvent(
    new MouseEvent(type, {
      bubbles: true,
      cancelable: true,
      clientX,
      clientY,
      altKey: !!o.alt,
      shiftKey: !!o.shift,
      ctrlKey: !!o.ctrl,
      button: o.button ?? 0,
      buttons,
      view: window,
    }),
  );
}

export function editorTestApi(session: EditorSession) {
  const { editor, actions } = session;
  const upper = () => (editor.canvas as unknown as { upperCanvasEl: HTMLCanvasElement }).upperCanvasEl;
  const client = (x: number, y: number) => {
    const rect = upper().getBoundingClientRect();
    return { x: rect.left + x * editor.view.zoom + editor.view.x, y: rect.top + y * editor.view.zoom + editor.view.y };
  };
  return {
    operations: operationsOf(editor),
    /** A pointer event at a page point: press on the canvas, moves and release on the document. */
    pointer(type: 'down' | 'move' | 'up' | 'dblclick', x: number, y: number, options: PointerOptions = {}): void {
      const at = client(x, y);
      if (type === 'down') dispatchMouse(upper(), 'mousedown', at.x, at.y, options, 1);
      else if (type === 'move') dispatchMouse(upper(), 'mousemove', at.x, at.y, options, 1);
      else if (type === 'up') dispatchMouse(upper(), 'mouseup', at.x, at.y, options, 0);
      else dispatchMouse(upper(), 'dblclick', at.x, at.y, options, 0);
    },
    /** Press, move through the points in steps, release. */
    drag(points: [number, number][], options: PointerOptions = {}): void {
      const [first, ...rest] = points;
      this.pointer('down', first[0], first[1], options);
      for (const [x, y] of rest) this.pointer('move', x, y, options);
      const last = points[points.length - 1];
      this.pointer('up', last[0], last[1], options);
    },
    key(key: string, options: PointerOptions & { code?: string } = {}): void {
      const init = { key, code: options.code, bubbles: true, cancelable: true, altKey: !!options.alt, shiftKey: !!options.shift, ctrlKey: !!options.ctrl };
      (document.activeElement ?? document.body).dispatchEvent(new KeyboardEvent('keydown', init));
      (document.activeElement ?? document.body).dispatchEvent(new KeyboardEvent('keyup', init));
    },
    run(name: ActionName): void {
      actions.run(name);
    },
    lastAction: () => actions.last,
    state() {
      const ui = editor.ui.getState();
      return {
        ready: ui.ready,
        title: editor.meta.title,
        kind: editor.meta.kind,
        mode: ui.mode,
        tool: ui.tool,
        zoom: editor.view.zoom,
        page: { ...editor.page },
        pageCount: editor.pages.length,
        activeIndex: editor.activeIndex,
        pageIds: editor.pages.map((p) => p.id),
        historyLength: editor.liveHistory.stack.length,
        historyIndex: editor.liveHistory.index,
        historyLabels: editor.liveHistory.stack.map((e) => e.label ?? ''),
        firstEntry: editor.liveHistory.stack[0]?.json ?? '',
        dirty: editor.isDirty(),
        canDesignUndo: editor.canDesignUndo(),
        exporting: editor.exporting,
        dragLayer: editor.dragLayer?.active() ?? false,
        objects: (editor.canvas?.getObjects() ?? []).map((o) => ({
          type: o.type,
          kind: o.pxmKind ?? null,
          name: o.pxmName ?? null,
          id: o.pxmId ?? null,
          left: o.left,
          top: o.top,
          width: o.getScaledWidth(),
          height: o.getScaledHeight(),
          text: (o as unknown as { text?: string }).text ?? null,
          excluded: !!o.excludeFromExport,
        })),
        selection: ui.selection,
        layers: ui.layers,
      };
    },
    serialise: () => editor.takeSnapshot()?.json ?? '',
    /** The exports without their file dialogs: the path is what the person would have chosen. */
    exportDocument: (kind: 'pdf' | 'pptx', path: string) => exportDocument(editor, kind, path),
    savePng: (path: string) => savePngs(editor, path),
    exportPresets: (ownSize: boolean, onlyActive: boolean, folder?: string) => exportPresets(editor, { ownSize, onlyActive, folder }),
    /** Every page rendered at its document size, as the PDF, PowerPoint and Pictures exports do. */
    renderAllPages: () => editor.renderAllPages(documentRenderSide, false).then((pages) => pages.length),
    /** The live page drawn through the editor's render path. */
    render: (side?: number) => editor.renderLive(side ?? Math.max(editor.page.w, editor.page.h)),
    /**
     * The page as the live canvas itself draws it on screen at 100 % from the
     * top left corner (the safe-zone overlay off), read back from the canvas
     * element: an independent view of what exports must equal.
     */
    screen(): string {
      const canvas = editor.canvas;
      if (!canvas) return '';
      editor.setSafeZones(false);
      editor.setView({ zoom: 1, x: 0, y: 0 }, true);
      canvas.discardActiveObject();
      canvas.renderAll();
      const ratio = canvas.getRetinaScaling();
      const out = document.createElement('canvas');
      out.width = editor.page.w;
      out.height = editor.page.h;
      out.getContext('2d')!.drawImage(canvas.lowerCanvasEl, 0, 0, editor.page.w * ratio, editor.page.h * ratio, 0, 0, editor.page.w, editor.page.h);
      return out.toDataURL('image/png');
    },
  };
}

/** Puts the test editor into the automation object while the editor is open. */
export function exposeEditorForAutomation(session: EditorSession): () => void {
  if (typeof navigator === 'undefined' || !navigator.webdriver) return () => {};
  const api = editorTestApi(session);
  const holder = (window.__pixmoraAutomation ?? {}) as Record<string, unknown>;
  holder.editor = api;
  window.__pixmoraAutomation = holder;
  return () => {
    const h = window.__pixmoraAutomation as Record<string, unknown> | undefined;
    if (h && h.editor === api) delete h.editor;
  };
}

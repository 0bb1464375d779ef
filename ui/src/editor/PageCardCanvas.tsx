// A live preview of one page whose role texts can be edited in place: the
// editor's series workspace and the carousel's work view show pages with it.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { Canvas, type FabricObject, type Textbox } from 'fabric';
import { translate } from '../i18n';
import { FLUSH_SERIES_TEXT_EVENT } from '../project';
import { ensureCanvasFonts, FontLoadError } from '../fonts';
import { refitFontSize } from '../textLayout';
import { configureCanvasLibrary } from './canvas/library';
import { canvasPatch, type CanvasPatch } from './canvas/cardPatch';
import { decodeImages } from './canvas/images';
import { fitScaledImages, previewJson } from './canvas/previewImages';
import type { CardTurns } from './series/cardTurns';

export type PageCardRole = 'eyebrow' | 'heading' | 'body' | 'footer';

export const DEFAULT_EDITABLE_ROLES: readonly PageCardRole[] = ['eyebrow', 'heading', 'body', 'footer'];

export interface PageCardCanvasProps {
  canvasJson: string;
  width: number;
  height: number;
  pageIndex: number;
  onCommit?: (role: PageCardRole, text: string) => void;
  editable?: boolean;
  roles?: readonly PageCardRole[];
  className?: string;
  /** Told each time the card has drawn its page, or failed to. */
  onSettled?: () => void;
  /** The cards of one view take turns drawing their pages the first time. */
  turns?: CardTurns;
}

type CardState = { kind: 'loading' } | { kind: 'ready' } | { kind: 'error'; message: string };

const isText = (o: FabricObject) => ['textbox', 'i-text', 'text'].includes(o.type.toLowerCase());

function inView(box: HTMLElement): boolean {
  const r = box.getBoundingClientRect();
  return r.width > 0 && r.height > 0 && r.bottom > 0 && r.right > 0 && r.top < window.innerHeight && r.left < window.innerWidth;
}

export function PageCardCanvas({ canvasJson, width, height, pageIndex, onCommit, editable = true, roles = DEFAULT_EDITABLE_ROLES, className, onSettled, turns }: PageCardCanvasProps) {
  const holder = useRef<HTMLDivElement>(null);
  const frame = useRef<HTMLDivElement>(null);
  const [state, setState] = useState<CardState>({ kind: 'loading' });
  const [attempt, setAttempt] = useState(0);
  // A card is drawn once it comes near the view: a series of 30 photo pages draws what is seen first.
  const [seen, setSeen] = useState(false);
  const commit = useRef(onCommit);
  commit.current = onCommit;
  const settled = useRef(onSettled);
  settled.current = onSettled;
  const roleKey = roles.join(',');
  // The text the card should show, and the live card that shows it.
  const wanted = useRef(canvasJson);
  wanted.current = canvasJson;
  const card = useRef<{ show(): void } | null>(null);
  const firstTurn = useRef(turns);

  // A card in view at mount is seen before the first paint, not a round of the observer later.
  useLayoutEffect(() => {
    const box = holder.current;
    if (!box || seen) return;
    if (typeof IntersectionObserver === 'undefined' || inView(box)) {
      setSeen(true);
      return;
    }
    const watcher = new IntersectionObserver((entries) => entries.some((e) => e.isIntersecting) && setSeen(true), { rootMargin: '400px' });
    watcher.observe(box);
    return () => watcher.disconnect();
  }, [seen]);

  // Draws the page into a canvas of its own once the card is seen and its turn has come;
  // answers how to stop.
  const draw = (): (() => void) | undefined => {
    const box = holder.current;
    if (!box || !seen) return;
    const controller = new AbortController();
    let stop: (() => void) | null = null;
    const ticket = firstTurn.current?.take();
    firstTurn.current = undefined;
    const begin = () => {
      configureCanvasLibrary();
      const element = document.createElement('canvas');
      box.replaceChildren(element);
      const canvas = new Canvas(element, { selection: false, preserveObjectStacking: true, renderOnAddRemove: false, enableRetinaScaling: true });
      const editableRoles = new Set(roles);
      // Device pixels per page unit the card is drawn at; 0 before it has a size.
      const drawnScale = () => {
        const scale = Math.min(box.clientWidth / width, box.clientHeight / height);
        return scale > 0 ? scale * (window.devicePixelRatio || 1) : 0;
      };
      // The scale the card's photos were decoded for (Infinity: at their own size); a card
      // grown well past it loads its page again.
      let decodedAt = Infinity;
      const sharperNeeded = () => decodedAt < Infinity && drawnScale() > decodedAt * 1.05 && !editing();
      const fit = () => {
        const scale = Math.min((box.clientWidth || width) / width, (box.clientHeight || height) / height);
        if (!(scale > 0)) return;
        canvas.setDimensions({ width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) });
        canvas.setViewportTransform([scale, 0, 0, scale, 0, 0]);
        canvas.requestRenderAll();
        if (sharperNeeded()) void show();
      };
      const observer = new ResizeObserver(fit);
      let observing = false;
      setState({ kind: 'loading' });

      const originals = new Map<FabricObject, string>();
      const editing = () => canvas.getObjects().some((o) => (o as Textbox & { isEditing?: boolean }).isEditing);
      const endEditing = () => {
        for (const o of canvas.getObjects()) {
          const t = o as Textbox & { isEditing?: boolean };
          if (t.isEditing) t.exitEditing();
        }
      };
      const prepare = () => {
        originals.clear();
        for (const o of canvas.getObjects()) {
          const interactive = editable && isText(o) && !!o.pxmRole && editableRoles.has(o.pxmRole as PageCardRole);
          o.set({
            selectable: interactive,
            evented: interactive,
            hasControls: false,
            hasBorders: false,
            lockMovementX: true,
            lockMovementY: true,
            lockScalingX: true,
            lockScalingY: true,
            lockRotation: true,
            hoverCursor: interactive ? 'text' : 'default',
          });
          if (interactive) originals.set(o, (o as Textbox).text);
        }
      };
      // Plain changes go onto the objects already drawn; anything else loads the page again.
      const patch = (change: CanvasPatch) => {
        const objects = canvas.getObjects();
        for (const { index, props } of change.objects) {
          const o = objects[index];
          o.set(props);
          // A box's width alone wraps its lines again only through its layout.
          if (isText(o)) (o as Textbox).initDimensions();
          o.setCoords();
          if (originals.has(o) && typeof props.text === 'string') originals.set(o, props.text);
        }
        if (change.background !== undefined) canvas.backgroundColor = change.background;
        canvas.renderAll();
      };

      // One page text at a time; texts that came meanwhile give way to the latest.
      let shown: string | null = null;
      let running = false;
      const show = async () => {
        if (running) return;
        running = true;
        try {
          while (!controller.signal.aborted && (wanted.current !== shown || sharperNeeded())) {
            const next = wanted.current;
            setState({ kind: 'loading' });
            await ensureCanvasFonts(next, { signal: controller.signal });
            if (controller.signal.aborted) return;
            const change = shown !== null && !editing() && !sharperNeeded() ? canvasPatch(shown, next) : null;
            if (change) patch(change);
            else {
              const scale = drawnScale();
              const { page, scaled } = scale > 0 ? previewJson(next, scale) : { page: next, scaled: false };
              await canvas.loadFromJSON(page, undefined, { signal: controller.signal });
              if (scaled) fitScaledImages(canvas.getObjects());
              decodedAt = scaled ? scale : Infinity;
              await decodeImages(canvas.getObjects());
              if (controller.signal.aborted) return;
              prepare();
              if (!observing) {
                observer.observe(box);
                observing = true;
              }
              fit();
            }
            shown = next;
            frame.current?.setAttribute('data-drawn', String(Number(frame.current.dataset.drawn ?? 0) + 1));
            if (wanted.current === shown) setState({ kind: 'ready' });
            settled.current?.();
            ticket?.done();
          }
        } catch (err) {
          if (controller.signal.aborted) return;
          shown = null;
          setState({ kind: 'error', message: err instanceof FontLoadError ? err.message : translate('finish.series.previewFailed') });
          settled.current?.();
          ticket?.done();
        } finally {
          running = false;
        }
      };
      card.current = { show: () => void show() };
      void show();

      canvas.on('mouse:down', ({ target, e }) => {
        if (!target || !originals.has(target)) return;
        const t = target as Textbox;
        canvas.setActiveObject(t);
        t.enterEditing(e as MouseEvent);
        if (t.pxmSampleCopy) t.selectAll();
      });
      canvas.on('text:changed', ({ target }) => {
        target.pxmSampleCopy = false;
        const size = refitFontSize(target.toObject() as unknown as Record<string, unknown>);
        if (size !== undefined) target.set({ fontSize: size });
        canvas.requestRenderAll();
      });
      canvas.on('text:editing:exited', ({ target }) => {
        const before = originals.get(target);
        const text = (target as Textbox).text;
        if (before !== undefined && text !== before) {
          originals.set(target, text);
          commit.current?.(target.pxmRole as PageCardRole, text);
        }
      });
      window.addEventListener(FLUSH_SERIES_TEXT_EVENT, endEditing);

      stop = () => {
        card.current = null;
        window.removeEventListener(FLUSH_SERIES_TEXT_EVENT, endEditing);
        observer.disconnect();
        void canvas.dispose();
      };
    };
    if (ticket) void ticket.ready.then(() => !controller.signal.aborted && begin());
    else begin();
    return () => {
      controller.abort();
      stop?.();
      ticket?.done();
    };
  };
  // Cards that take turns start before the view's first paint (the first of them asks for
  // its images at once); others after it, as the view's first paint comes first there.
  // The roles are compared by their text so a new array with the same roles does not reload.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  useLayoutEffect(() => (turns ? draw() : undefined), [width, height, editable, roleKey, attempt, seen]);
  // eslint-disable-next-line react-hooks/exhaustive-deps
  useEffect(() => (turns ? undefined : draw()), [width, height, editable, roleKey, attempt, seen]);

  // A new text of the page reaches the card already drawn.
  useEffect(() => card.current?.show(), [canvasJson]);

  const label = translate(editable ? 'finish.series.editPage' : 'finish.series.previewPage', { n: pageIndex + 1 });
  return (
    <div ref={frame} className={`page-card-canvas ${className ?? ''}`} data-state={state.kind} aria-label={label} role="group">
      <div ref={holder} className="page-card-canvas-box" style={{ aspectRatio: `${width} / ${height}` }} />
      {state.kind === 'error' ? (
        <div className="page-card-canvas-error">
          <span>{state.message}</span>
          <button type="button" className="btn xs" onClick={() => setAttempt((a) => a + 1)}>
            {translate('common.retry')}
          </button>
        </div>
      ) : null}
    </div>
  );
}

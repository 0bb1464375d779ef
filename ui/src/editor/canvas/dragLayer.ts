// While one object is dragged, the objects under and over it do not change: they
// are drawn once into two layers of the canvas's own size, and each frame draws
// those two pictures and the moving object between them, so a frame costs the
// same over 500 objects as over one. Anything that could make the result differ
// from drawing every object (a blend mode over the object, a change to the other
// objects, zoom or pan) draws the ordinary way instead.
import type { Canvas, FabricObject, TMat2D } from 'fabric';

interface Layer {
  target: FabricObject;
  /** The canvas's objects when the layer was made, in their order. */
  list: readonly FabricObject[];
  index: number;
  below: HTMLCanvasElement;
  above: HTMLCanvasElement;
  vpt: TMat2D;
  width: number;
  height: number;
}

type RenderObjects = (ctx: CanvasRenderingContext2D, objects: FabricObject[]) => void;

const sameMatrix = (a: TMat2D, b: TMat2D) => a.every((v, i) => v === b[i]);
const blends = (o: FabricObject) => !!o.globalCompositeOperation && o.globalCompositeOperation !== 'source-over';

export interface DragLayer {
  /** Starts (or keeps) the layer for `target`; a call for another object starts over. */
  begin(target: FabricObject): void;
  end(): void;
  /** Whether frames are being drawn from the layer (for tests). */
  active(): boolean;
  dispose(): void;
}

export function installDragLayer(canvas: Canvas): DragLayer {
  const host = canvas as unknown as { _renderObjects: RenderObjects; _renderBackground(ctx: CanvasRenderingContext2D): void };
  const own = host._renderObjects;
  const renderObjects: RenderObjects = (ctx, objects) => own.call(canvas, ctx, objects);
  let layer: Layer | null = null;

  const picture = (draw: (ctx: CanvasRenderingContext2D) => void): HTMLCanvasElement => {
    const lower = canvas.lowerCanvasEl;
    const el = document.createElement('canvas');
    el.width = lower.width;
    el.height = lower.height;
    const ctx = el.getContext('2d')!;
    const ratio = canvas.getRetinaScaling();
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    ctx.imageSmoothingEnabled = canvas.imageSmoothingEnabled;
    draw(ctx);
    return el;
  };

  const withViewport = (ctx: CanvasRenderingContext2D, objects: FabricObject[]) => {
    const v = canvas.viewportTransform;
    ctx.save();
    ctx.transform(v[0], v[1], v[2], v[3], v[4], v[5]);
    renderObjects(ctx, objects);
    ctx.restore();
  };

  const build = (target: FabricObject): Layer | null => {
    const list = canvas.getObjects();
    const index = list.indexOf(target);
    // Helpers (a crop frame, say) move with other helpers that follow them; only user objects qualify.
    if (index < 0 || target.pxmKind || target.type.toLowerCase() === 'activeselection') return null;
    if (list.slice(index + 1).some(blends)) return null;
    return {
      target,
      list: [...list],
      index,
      // The background belongs to the lower picture, so objects under the dragged one blend with it as before.
      below: picture((ctx) => {
        host._renderBackground(ctx);
        withViewport(ctx, list.slice(0, index));
      }),
      above: picture((ctx) => withViewport(ctx, list.slice(index + 1))),
      vpt: [...canvas.viewportTransform] as TMat2D,
      width: canvas.lowerCanvasEl.width,
      height: canvas.lowerCanvasEl.height,
    };
  };

  /** Whether the frame's objects are still the layer's, with only helpers (guides) added on top. */
  const stillHolds = (l: Layer, objects: FabricObject[]): boolean => {
    if (objects.length < l.list.length) return false;
    for (let i = 0; i < l.list.length; i++) if (objects[i] !== l.list[i]) return false;
    for (let i = l.list.length; i < objects.length; i++) if (!objects[i].pxmKind) return false;
    return sameMatrix(l.vpt, canvas.viewportTransform) && l.width === canvas.lowerCanvasEl.width && l.height === canvas.lowerCanvasEl.height;
  };

  const paste = (ctx: CanvasRenderingContext2D, el: HTMLCanvasElement, clear: boolean) => {
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    if (clear) ctx.clearRect(0, 0, el.width, el.height);
    ctx.drawImage(el, 0, 0);
    ctx.restore();
  };

  host._renderObjects = (ctx, objects) => {
    const l = layer;
    if (!l || ctx !== canvas.getContext()) return renderObjects(ctx, objects);
    if (!stillHolds(l, objects)) {
      layer = null;
      return renderObjects(ctx, objects);
    }
    // The lower picture replaces the background the canvas has just drawn (it holds it already).
    paste(ctx, l.below, true);
    renderObjects(ctx, [l.target]);
    paste(ctx, l.above, false);
    renderObjects(ctx, objects.slice(l.list.length));
  };

  return {
    begin(target) {
      if (layer?.target === target) return;
      layer = build(target);
    },
    end() {
      if (!layer) return;
      layer = null;
      canvas.requestRenderAll();
    },
    active: () => layer !== null,
    dispose() {
      layer = null;
      host._renderObjects = own;
    },
  };
}

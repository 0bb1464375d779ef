import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { FrameRecorder, STATE_PROPERTIES, markDrawn, type Op } from './recording';

/** A stand-in for the recorder's tiny real context: state, a save stack, a transform. */
class StateContext {
  [key: string]: unknown;
  private stack: Record<string, unknown>[] = [];
  private m = [1, 0, 0, 1, 0, 0];
  private dash: number[] = [];

  constructor() {
    const start: Record<string, unknown> = { globalAlpha: 1, globalCompositeOperation: 'source-over', fillStyle: '#000000', strokeStyle: '#000000', lineWidth: 1, lineCap: 'butt', lineJoin: 'miter', miterLimit: 10, lineDashOffset: 0, shadowBlur: 0, shadowColor: 'rgba(0, 0, 0, 0)', shadowOffsetX: 0, shadowOffsetY: 0, font: '10px sans-serif', textAlign: 'start', textBaseline: 'alphabetic', imageSmoothingEnabled: true, imageSmoothingQuality: 'low' };
    Object.assign(this, start);
  }

  save() {
    const kept: Record<string, unknown> = { m: [...this.m], dash: [...this.dash] };
    for (const p of STATE_PROPERTIES) kept[p] = this[p];
    this.stack.push(kept);
  }
  restore() {
    const kept = this.stack.pop();
    if (!kept) return;
    for (const p of STATE_PROPERTIES) this[p] = kept[p];
    this.m = kept.m as number[];
    this.dash = kept.dash as number[];
  }
  setTransform(a: number, b: number, c: number, d: number, e: number, f: number) {
    this.m = [a, b, c, d, e, f];
  }
  transform(a: number, b: number, c: number, d: number, e: number, f: number) {
    const [A, B, C, D, E, F] = this.m;
    this.m = [A * a + C * b, B * a + D * b, A * c + C * d, B * c + D * d, A * e + C * f + E, B * e + D * f + F];
  }
  translate(x: number, y: number) {
    this.transform(1, 0, 0, 1, x, y);
  }
  getTransform() {
    const [a, b, c, d, e, f] = this.m;
    return { a, b, c, d, e, f };
  }
  setLineDash(d: number[]) {
    this.dash = [...d];
  }
  getLineDash() {
    return [...this.dash];
  }
  beginPath() {}
  rect() {}
  clip() {}
  fillRect() {}
  drawImage() {}
}

/** A picture canvas: its snapshot is whatever getImageData answers. */
class PictureCanvas {
  width = 2;
  height = 2;
  getContext() {
    return { getImageData: () => ({ taken: true }) };
  }
}

const scope = globalThis as Record<string, unknown>;
const real = { document: scope.document, HTMLCanvasElement: scope.HTMLCanvasElement, HTMLImageElement: scope.HTMLImageElement };
beforeAll(() => {
  scope.document = { createElement: () => ({ width: 1, height: 1, getContext: () => new StateContext() }) };
  scope.HTMLCanvasElement = PictureCanvas;
  scope.HTMLImageElement = class {};
});
afterAll(() => Object.assign(scope, real));

type Ctx = CanvasRenderingContext2D;
/** An object's drawing, as the canvas library's: inside its own save and restore. */
const object = (ctx: Ctx) => {
  ctx.save();
  ctx.translate(5, 5);
  ctx.globalAlpha = 0.5;
  ctx.fillRect(0, 0, 2, 2);
  ctx.restore();
};

// What is done to the context between two frames drawing the same object, and whether the second is replayed.
const cases: [string, (ctx: Ctx) => void, (ctx: Ctx) => void, boolean][] = [
  ['nothing changed', () => {}, () => {}, true],
  ['a value set again to what it was', () => {}, (ctx) => void (ctx.globalAlpha = 1), true],
  ['a value changed and changed back', () => {}, (ctx) => { ctx.lineWidth = 3; ctx.lineWidth = 1; }, true],
  ['a change inside a save and its restore', () => {}, (ctx) => { ctx.save(); ctx.font = '20px serif'; ctx.setLineDash([2, 2]); ctx.translate(1, 1); ctx.restore(); }, true],
  ['only the transform moved', () => {}, (ctx) => ctx.translate(30, 0), true],
  ['a value the drawing may read changed', () => {}, (ctx) => void (ctx.imageSmoothingEnabled = false), false],
  ['the line dash changed', () => {}, (ctx) => ctx.setLineDash([4, 1]), false],
  ['a value changed before a save, kept by the restore', () => {}, (ctx) => { ctx.shadowBlur = 4; ctx.save(); ctx.restore(); }, false],
  ['the first frame drew from another state', (ctx) => void (ctx.globalCompositeOperation = 'multiply'), (ctx) => void (ctx.globalCompositeOperation = 'source-over'), false],
];

/** Two frames drawing the same object. */
function twoFrames(before: (ctx: Ctx) => void, between: (ctx: Ctx) => void, draw: (ctx: Ctx) => void = object) {
  const recorder = new FrameRecorder();
  const { element, ctx } = recorder.surface(10, 10);
  const owner = {};
  recorder.beginFrame();
  before(ctx);
  recorder.reuse(ctx, owner, 'k', () => draw(ctx));
  const first = recorder.endFrame(element);
  recorder.beginFrame();
  between(ctx);
  recorder.reuse(ctx, owner, 'k', () => draw(ctx));
  return { first, second: recorder.endFrame(element), reused: recorder.reused };
}

describe('an object drawn again from the same state is replayed', () => {
  it.each(cases)('%s', (_name, before, between, replayed) => {
    const { first, second, reused } = twoFrames(before, between);
    expect(first.macros).toHaveLength(1);
    expect(second.ops.filter((op) => op[1] === 'macro')).toHaveLength(1);
    // Replayed: the drawing written down in the first frame; otherwise drawn and written down anew.
    expect(second.macros[0] === first.macros[0]).toBe(replayed);
    expect(reused).toBe(replayed ? 1 : 0);
  });

  it.each([
    ['leaves the transform moved', (ctx: Ctx) => { ctx.translate(1, 0); ctx.fillRect(0, 0, 1, 1); }],
    ['moves it and back without a save', (ctx: Ctx) => { ctx.translate(1, 0); ctx.fillRect(0, 0, 1, 1); ctx.translate(-1, 0); }],
    ['leaves a value changed', (ctx: Ctx) => { ctx.globalAlpha /= 2; ctx.fillRect(0, 0, 1, 1); }],
    ['leaves a save open', (ctx: Ctx) => { ctx.save(); ctx.fillRect(0, 0, 1, 1); }],
  ])('a drawing that %s is drawn anew every frame', (_name, draw) => {
    const { first, second } = twoFrames(() => {}, () => {}, draw);
    for (const frame of [first, second]) {
      expect(frame.macros).toEqual([]);
      expect(frame.ops.some((op: Op) => op[1] === 'fillRect')).toBe(true);
    }
  });
});

describe('pictures held for a scene loaded ahead', () => {
  // Frames with nothing drawn from the picture before it is drawn; whether it is held, let go before; the same snapshot then.
  it.each([
    ['not held, drawn again within 30 frames', false, false, 20, true],
    ['not held, unused for 40 frames', false, false, 40, false],
    ['held, unused for 40 frames', true, false, 40, true],
    ['held and let go, unused for 40 frames', true, true, 40, false],
  ])('%s', (_name, held, letGo, gap, same) => {
    const recorder = new FrameRecorder();
    const { element, ctx } = recorder.surface(10, 10);
    const picture = new PictureCanvas();
    markDrawn(picture);
    const frame = (draw: boolean) => {
      recorder.beginFrame();
      if (draw) ctx.drawImage(picture as unknown as CanvasImageSource, 0, 0);
      return recorder.endFrame(element);
    };
    const release = held ? recorder.hold([picture]) : () => {};
    const first = frame(true).sources[0];
    if (letGo) release();
    for (let i = 0; i < gap; i++) frame(false);
    expect(frame(true).sources[0] === first).toBe(same);
  });

  it('a picture that changes unmarked is not taken ahead', () => {
    const recorder = new FrameRecorder();
    const { element, ctx } = recorder.surface(10, 10);
    const picture = new PictureCanvas();
    recorder.hold([picture]);
    recorder.beginFrame();
    ctx.drawImage(picture as unknown as CanvasImageSource, 0, 0);
    const a = recorder.endFrame(element).sources[0];
    recorder.beginFrame();
    ctx.drawImage(picture as unknown as CanvasImageSource, 0, 0);
    expect(recorder.endFrame(element).sources[0]).not.toBe(a);
  });
});

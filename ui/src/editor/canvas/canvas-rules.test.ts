import { describe, expect, it } from 'vitest';
import { translate } from '../../i18n';
import { MAX_ZOOM, MIN_ZOOM, ZOOM_IN, ZOOM_OUT, clampPan, fitView, panBy, wheelZoomFactor, zoomAt } from './viewport';
import { alignToPage, distribute, snapBox } from './geometry';
import { brushStep, closesPath, dragBox, finishedAnchors, linePathData, penPathData, snapAngle, textBoxDefaults, withHandles, addRecentColor, rgbaText } from './drawing';
import { keyAction, type KeyPress } from './keys';
import { layerLabel, stackOrder } from './kinds';
import { isStoryPage, safeZone } from './safeZones';

const page = { w: 1080, h: 1350 };
const area = { width: 1000, height: 800 };

describe('viewport', () => {
  it('fits with a 48 px margin, never above 100 %, centred', () => {
    const v = fitView(page, area);
    expect(v.zoom).toBeCloseTo((800 - 48) / 1350);
    expect(v.x).toBeCloseTo((1000 - 1080 * v.zoom) / 2);
    expect(fitView({ w: 100, h: 100 }, area).zoom).toBe(1);
  });

  it('stops zooming in at 800 % and out at 5 %', () => {
    let v = fitView(page, area);
    for (let i = 0; i < 40; i++) v = zoomAt(v, ZOOM_IN, { x: 500, y: 400 });
    expect(v.zoom).toBe(MAX_ZOOM);
    for (let i = 0; i < 80; i++) v = zoomAt(v, ZOOM_OUT, { x: 500, y: 400 });
    expect(v.zoom).toBe(MIN_ZOOM);
  });

  it('keeps the scene point under the pointer while zooming', () => {
    const v = { zoom: 0.5, x: 100, y: 50 };
    const z = zoomAt(v, 2, { x: 300, y: 250 });
    expect(((300 - z.x) / z.zoom)).toBeCloseTo((300 - v.x) / v.zoom);
    expect(((250 - z.y) / z.zoom)).toBeCloseTo((250 - v.y) / v.zoom);
    expect(wheelZoomFactor(-100)).toBeCloseTo(Math.exp(1.2));
  });

  it('pans against the movement and keeps 40 px of the page inside on each axis', () => {
    const v = { zoom: 1, x: 0, y: 0 };
    expect(panBy(v, 10, -5, page, area)).toEqual({ zoom: 1, x: -10, y: 5 });
    expect(clampPan({ zoom: 1, x: -5000, y: 5000 }, page, area)).toEqual({ zoom: 1, x: -1080 + 40, y: 800 - 40 });
  });
});

describe('snapping, alignment and distribution', () => {
  const box = { left: 3, top: 500, width: 100, height: 50 };

  it('snaps to the first candidate within 6 screen pixels, per axis', () => {
    expect(snapBox(box, page, [], 1)).toMatchObject({ left: 0, guideX: 0, top: 500, guideY: null });
    // at zoom 0.5 the threshold is 12 page pixels: 490 + 25 is within it of the page middle 675? no; the page centre for top is (1350 - 50) / 2 = 650
    expect(snapBox({ ...box, left: 480, top: 641 }, page, [], 0.5)).toMatchObject({ left: 490, guideX: 540, top: 650, guideY: 675 });
    expect(snapBox({ ...box, left: 20 }, page, [], 2).guideX).toBeNull();
  });

  it('snaps to other objects: centre, left edge, right edge', () => {
    const other = { left: 400, top: 100, width: 200, height: 100 };
    expect(snapBox({ ...box, left: 452 }, page, [other], 1)).toMatchObject({ left: 450, guideX: 500 });
    expect(snapBox({ ...box, left: 397 }, page, [other], 1)).toMatchObject({ left: 400, guideX: 400 });
    expect(snapBox({ ...box, left: 504 }, page, [other], 1)).toMatchObject({ left: 500, guideX: 600 });
  });

  it.each([
    ['left', { left: 0, top: 500 }],
    ['center', { left: 490, top: 500 }],
    ['right', { left: 980, top: 500 }],
    ['top', { left: 3, top: 0 }],
    ['middle', { left: 3, top: 650 }],
    ['bottom', { left: 3, top: 1300 }],
  ] as const)('aligns %s', (how, expected) => {
    expect(alignToPage(box, page, how)).toEqual(expected);
  });

  it('distributes three or more with equal gaps, outer ones fixed; two is refused', () => {
    const boxes = [
      { left: 0, top: 0, width: 100, height: 10 },
      { left: 700, top: 0, width: 100, height: 10 },
      { left: 150, top: 0, width: 50, height: 10 },
    ];
    // span 0..800, widths 250 → gap 275: 0, 375, 700
    expect(distribute(boxes, 'x')).toEqual([0, 700, 375]);
    expect(distribute(boxes.slice(0, 2), 'x')).toBeNull();
  });
});

describe('drawing tools', () => {
  it('builds pen path data with handles, closing curves and two-decimal coordinates', () => {
    const a = { x: 10.123, y: 20 };
    const b = withHandles({ x: 100, y: 20 }, { x: 120, y: 40 });
    expect(b.in).toEqual({ x: 80, y: 0 });
    expect(penPathData([a, b], false)).toBe('M 10.12 20 C 10.12 20 80 0 100 20');
    expect(penPathData([a, b], true)).toBe('M 10.12 20 C 10.12 20 80 0 100 20 C 120 40 10.12 20 10.12 20 Z');
  });

  it('closes within 10 screen pixels of the first anchor once two exist; drops a last anchor closer than 2 px', () => {
    const anchors = [{ x: 0, y: 0 }, { x: 50, y: 0 }];
    expect(closesPath(anchors, { x: 4, y: 3 }, 2)).toBe(true);
    expect(closesPath(anchors, { x: 8, y: 0 }, 2)).toBe(false);
    expect(closesPath(anchors.slice(0, 1), { x: 0, y: 0 }, 1)).toBe(false);
    expect(finishedAnchors([...anchors, { x: 51, y: 1 }])).toHaveLength(2);
    expect(finishedAnchors([{ x: 0, y: 0 }, { x: 1, y: 0 }])).toBeNull();
  });

  it('snaps lines to 45° and puts two arrowhead strokes at the end', () => {
    const end = snapAngle({ x: 0, y: 0 }, { x: 100, y: 90 });
    expect(end.x).toBeCloseTo(end.y);
    const d = linePathData({ x: 0, y: 0 }, { x: 100, y: 0 }, true, 2);
    expect(d.split('M')).toHaveLength(4);
    // head length max(10, 3.5 × size) = 10 for size 2, at π ± 0.45 from the direction
    expect(d).toContain(`L ${Math.round((100 + Math.cos(Math.PI - 0.45) * 10) * 100) / 100}`);
  });

  it('drags shapes as boxes, squares with Shift', () => {
    expect(dragBox({ x: 10, y: 10 }, { x: 0, y: 40 }, false)).toEqual({ left: 0, top: 10, width: 10, height: 30 });
    expect(dragBox({ x: 10, y: 10 }, { x: 0, y: 40 }, true)).toEqual({ left: -20, top: 10, width: 30, height: 30 });
  });

  it('gives new text boxes their size, width and shadow from the page', () => {
    expect(textBoxDefaults(page, { x: -5, y: 10 })).toMatchObject({ left: 0, width: 420, fontSize: 60, fontWeight: 700 });
    expect(textBoxDefaults({ w: 300, h: 300 }, { x: 0, y: 0 }, 20).width).toBe(180);
    expect(textBoxDefaults(page, { x: 0, y: 0 }, 200).width).toBe(200);
  });

  it.each([
    [20, 1, 24],
    [19, 1, 21],
    [5, -1, 3],
    [4, -1, 3],
    [1, -1, 1],
    [198, 1, 200],
  ])('brush size %i stepped by %i is %i', (size, dir, expected) => {
    expect(brushStep(size, dir as 1 | -1)).toBe(expected);
  });

  it('keeps eight distinct recent colours, newest first', () => {
    let list: string[] = addRecentColor('not a list', '#AA0000');
    for (const c of ['#1', '#2', '#3', '#4', '#5', '#6', '#7', '#aa0000']) list = addRecentColor(list, c);
    expect(list[0]).toBe('#aa0000');
    expect(list).toHaveLength(8);
    expect(new Set(list).size).toBe(8);
    expect(rgbaText('#e8a87c', 0.5)).toBe('rgba(232,168,124,0.5)');
  });
});

const press = (key: string, mods: Partial<KeyPress> = {}): KeyPress => ({ key, metaKey: false, ctrlKey: false, shiftKey: false, altKey: false, ...mods });

describe('keyboard', () => {
  it.each([
    [press('z', { ctrlKey: true }), 'undo'],
    [press('Z', { ctrlKey: true, shiftKey: true }), 'redo'],
    [press('S', { ctrlKey: true, shiftKey: true, altKey: true }), 'saveProjectAs'],
    [press('S', { ctrlKey: true, shiftKey: true }), 'savePng'],
    [press('s', { ctrlKey: true }), 'saveProject'],
    [press('=', { ctrlKey: true }), 'zoomIn'],
    [press('+', { ctrlKey: true, code: 'NumpadAdd' }), 'zoomIn'],
    [press('-', { ctrlKey: true, code: 'NumpadSubtract' }), 'zoomOut'],
    [press('0', { ctrlKey: true }), 'fitView'],
    [press('1', { ctrlKey: true }), 'zoom100'],
    [press('Backspace', { altKey: true }), 'fillSelectionFg'],
    [press('Backspace', { ctrlKey: true }), 'fillSelectionBg'],
    [press('\\'), 'tool:line'],
    [press('t'), 'tool:text'],
    [press('Tab'), 'toggleZen'],
    [press('ArrowLeft', { shiftKey: true }), 'nudge:left'],
    [press('z', { metaKey: true }), null], // the Command key is not the modifier on Linux
  ])('%o runs %s on Linux', (e, action) => {
    expect(keyAction(e, 'linux', false)).toBe(action);
  });

  it('while typing only the all-pages shortcut applies', () => {
    expect(keyAction(press('A', { ctrlKey: true, shiftKey: true }), 'linux', true)).toBe('showAllPages');
    expect(keyAction(press('z', { ctrlKey: true }), 'linux', true)).toBeNull();
    expect(keyAction(press('Backspace'), 'linux', true)).toBeNull();
  });

  it('uses Command on macOS', () => {
    expect(keyAction(press('z', { metaKey: true }), 'macos', false)).toBe('undo');
    expect(keyAction(press('z', { ctrlKey: true }), 'macos', false)).toBeNull();
  });
});

describe('layers and safe zones', () => {
  it.each([
    [{ type: 'textbox', text: 'En lång rubrik som inte får plats' }, 'En lång rubrik som i…'],
    [{ type: 'textbox', text: 'Kort' }, 'Kort'],
    [{ type: 'textbox', text: '', pxmName: 'Namn' }, 'Namn'],
    [{ type: 'textbox', text: '' }, 'editor.layer.text'],
    [{ type: 'Image' }, 'editor.layer.image'],
    [{ type: 'path' }, 'editor.layer.curve'],
    [{ type: 'rect' }, 'editor.layer.object'],
  ])('labels %o as %s', (o, label) => {
    expect(layerLabel(o)).toBe(label.startsWith('editor.') ? translate(label) : label);
  });

  it('stacks fill, base and vignette at the back, helpers on top, the rest in order', () => {
    const order = stackOrder([{ pxmKind: 'vignette' }, { id: 1 }, { pxmKind: 'selui' }, { pxmKind: 'base' }, { id: 2 }, { pxmKind: 'bgfill' }] as { pxmKind?: string; id?: number }[]);
    expect(order.map((o) => o.pxmKind ?? o.id)).toEqual(['bgfill', 'base', 'vignette', 1, 2, 'selui']);
  });

  it('draws story bands on 9:16 pages and the presenter column on landscape presentations only', () => {
    expect(isStoryPage({ w: 1080, h: 1920 })).toBe(true);
    const story = safeZone({ w: 1080, h: 1920 }, false)!;
    expect(story.rects[0].height).toBeCloseTo(0.13 * 1920);
    expect(story.rects[2]).toMatchObject({ strokeWidth: 3, strokeDashArray: [1080 / 55, 1080 / 90] });
    expect(safeZone({ w: 1920, h: 1080 }, true)?.kind).toBe('presenter');
    expect(safeZone({ w: 1920, h: 1080 }, false)).toBeNull();
    expect(safeZone(page, true)).toBeNull();
  });
});

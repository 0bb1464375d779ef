// Drawing pieces the looks compose pages from. None of them is selectable.
import { localeTag, translate } from '../../i18n';
import {
  applyClip,
  coverImage,
  fitRecord,
  rect,
  textBox,
  type CanvasObjectJson,
  type ImageClip,
} from '../../textLayout';
import { rgba } from '../colors';
import type { WorkImage } from '../work';
import type { BandBox, TextAlign } from './band';

export const PAGE_WIDTH = 1080;
const fixed = { selectable: false };

export interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}

export const layer = (name: string, values?: Record<string, unknown>) => translate(`start.layer.${name}`, values);

export function background(height: number, fill: string): CanvasObjectJson {
  return rect(0, 0, PAGE_WIDTH, height, fill, { ...fixed, pxmName: layer('background') });
}

export function line(x: number, y: number, w: number, fill: string, h = 2, opacity?: number): CanvasObjectJson {
  return rect(x, y, w, h, fill, { ...fixed, ...(opacity !== undefined && opacity < 1 ? { opacity } : {}), pxmName: layer('line') });
}

export function block(
  x: number,
  y: number,
  w: number,
  h: number,
  fill: string,
  name: string,
  extra: CanvasObjectJson = {},
): CanvasObjectJson {
  return rect(x, y, w, h, fill, { ...fixed, ...extra, pxmName: layer(name) });
}

export interface PhotoOptions {
  slot?: number;
  zoom?: number;
  focusX?: number;
  focusY?: number;
  placeholder?: string;
  monochrome?: boolean;
  angle?: number;
  clip?: ImageClip;
}

const clamp = (v: number, lo: number, hi: number) => Math.min(Math.max(v, lo), Math.max(lo, hi));

/** A stand-in photo: the page is laid out as with a photo, and a placeholder for the slot is drawn in its place. */
export interface PhotoStandIn extends WorkImage {
  standInSlot: number;
}

export function photoStandIn(slot = 1): PhotoStandIn {
  return { src: '', width: 1080, height: 1350, standInSlot: slot };
}

const isStandIn = (photo: WorkImage): photo is PhotoStandIn => typeof (photo as Partial<PhotoStandIn>).standInSlot === 'number';

/** The photo cover-fitted into the box (optionally zoomed onto a focus point), or a placeholder. */
export function photoBox(box: Box, photo: WorkImage | null | undefined, options: PhotoOptions = {}): CanvasObjectJson {
  const standIn = photo && isStandIn(photo) ? photo : undefined;
  const slot = options.slot ?? standIn?.standInSlot ?? 1;
  let object: CanvasObjectJson;
  if (photo && !standIn) {
    object = coverImage(photo, { x: box.x, y: box.y, w: box.w, h: box.h });
    const zoom = options.zoom ?? 1;
    if (zoom > 1 || options.focusX !== undefined || options.focusY !== undefined) {
      const scale = Math.max(box.w / photo.width, box.h / photo.height) * zoom;
      const width = box.w / scale;
      const height = box.h / scale;
      object.width = width;
      object.height = height;
      object.cropX = clamp((options.focusX ?? 0.5) * photo.width - width / 2, 0, photo.width - width);
      object.cropY = clamp((options.focusY ?? 0.5) * photo.height - height / 2, 0, photo.height - height);
      object.scaleX = scale;
      object.scaleY = scale;
    }
    object.selectable = false;
    object.pxmImageSlot = slot;
    if (options.monochrome) {
      object.pxmImageEffect = 'monochrome';
      object.filters = [{ type: 'Grayscale', mode: 'luminosity' }];
    }
  } else {
    object = rect(box.x, box.y, box.w, box.h, options.placeholder ?? '#c9c2b8', {
      ...fixed,
      pxmRole: 'image-placeholder',
      pxmName: slot === 1 ? layer('mainPhoto') : layer('photoN', { n: slot }),
      pxmImageSlot: slot,
      ...(options.monochrome ? { pxmImageEffect: 'monochrome' } : {}),
    });
  }
  if (options.angle) object.angle = options.angle;
  return options.clip ? applyClip(object, options.clip) : object;
}

/** A full-width rectangle fading vertically from one opacity of a colour to another. */
export function shade(y: number, h: number, color: string, from: number, to: number, name = 'photoShade'): CanvasObjectJson {
  return rect(0, y, PAGE_WIDTH, h, '', {
    ...fixed,
    fill: {
      type: 'linear',
      gradientUnits: 'pixels',
      coords: { x1: 0, y1: 0, x2: 0, y2: h },
      colorStops: [
        { offset: 0, color: rgba(color, from) },
        { offset: 1, color: rgba(color, to) },
      ],
    },
    pxmName: layer(name),
  });
}

export interface LabelOptions {
  upper?: boolean;
  size?: number;
  weight?: number;
  align?: TextAlign;
  spacing?: number;
  italic?: boolean;
  opacity?: number;
}

const LABEL_MIN = 28;
const LABEL_LINE_HEIGHT = 1.05;

/** The small label: a signature (role "footer") or a page number (role "index"). */
export function label(
  role: 'footer' | 'index',
  text: string,
  x: number,
  y: number,
  w: number,
  fill: string,
  font: string,
  options: LabelOptions = {},
): CanvasObjectJson {
  const size = Math.max(LABEL_MIN, options.size ?? LABEL_MIN);
  const shown = options.upper === false ? text : text.toLocaleUpperCase(localeTag());
  const extra: CanvasObjectJson = {
    ...fixed,
    lineHeight: LABEL_LINE_HEIGHT,
    fontWeight: options.weight ?? 600,
    textAlign: options.align ?? 'left',
    charSpacing: options.spacing ?? 140,
    ...(options.italic ? { fontStyle: 'italic' } : {}),
    ...(options.opacity !== undefined ? { opacity: Math.max(0.7, options.opacity) } : {}),
    pxmName: role === 'footer' ? layer('signature') : layer('pageNumber'),
    ...fitRecord(LABEL_MIN, size, Math.ceil(size * LABEL_LINE_HEIGHT * 2) + 2),
  };
  return textBox(role, shown, x, y, w, size, fill, font, extra);
}

/** Hairlines between list lines, when no line wraps at the fitted size. */
export function listRules(box: BandBox | undefined, fill: string, thickness = 2, opacity = 0.22): CanvasObjectJson[] {
  if (!box) return [];
  const text = String(box.object.text ?? '');
  const lines = text.split('\n');
  const lineHeight = Number(box.object.lineHeight ?? 1);
  if (lines.length < 2 || box.lines !== lines.length) return [];
  const out: CanvasObjectJson[] = [];
  for (let i = 0; i < lines.length - 1; i++) {
    const y = box.top + box.size * 1.13 * (lineHeight * (i + 0.5) + 0.5);
    out.push(line(box.x, Math.round(y - thickness / 2), box.w, fill, thickness, opacity));
  }
  return out;
}

// ---------------------------------------------------------------- hand-drawn decorations

const round1 = (n: number) => Math.round(n * 10) / 10;

function path(commands: (string | number)[][], left: number, top: number, extra: CanvasObjectJson): CanvasObjectJson {
  return { type: 'path', left: round1(left), top: round1(top), path: commands.map((c) => c.map((v) => (typeof v === 'number' ? round1(v) : v))), ...fixed, ...extra };
}

/** A wavy underline. */
export function handLine(x: number, y: number, width: number, color: string): CanvasObjectJson {
  const w = Math.min(width, 300);
  return path(
    [
      ['M', 0, 8],
      ['Q', w * 0.17, 1, w * 0.34, 6],
      ['T', w * 0.67, 5],
      ['T', w, 3],
    ],
    x,
    y,
    { fill: '', stroke: color, strokeWidth: 7, strokeLineCap: 'round', strokeLineJoin: 'round', pxmName: layer('handLine') },
  );
}

/** A loop drawn round a point, overshooting where it closes. */
export function handRing(cx: number, cy: number, radius: number, color: string): CanvasObjectJson {
  const r = radius;
  const k = r * 0.56;
  return path(
    [
      ['M', r * 0.2, r * 0.08],
      ['C', r + k, -r * 0.06, r * 2.04, r * 0.5, r * 2.02, r],
      ['C', r * 2, r + k, r + k, r * 2.03, r, r * 2],
      ['C', r - k, r * 1.98, -r * 0.02, r + k, 0, r * 0.96],
      ['C', r * 0.02, r * 0.5, r * 0.46, r * 0.1, r * 1.18, -r * 0.04],
    ],
    cx - r,
    cy - r,
    { fill: '', stroke: color, strokeWidth: 4, strokeLineCap: 'round', pxmName: layer('handRing') },
  );
}

/** A four-pointed star of the given size centred on the point. */
export function star(cx: number, cy: number, size: number, color: string, opacity?: number): CanvasObjectJson {
  const h = size / 2;
  return path(
    [
      ['M', h, 0],
      ['Q', h, h, size, h],
      ['Q', h, h, h, size],
      ['Q', h, h, 0, h],
      ['Q', h, h, h, 0],
      ['Z'],
    ],
    cx - h,
    cy - h,
    { fill: color, ...(opacity !== undefined && opacity < 1 ? { opacity } : {}), pxmName: layer('star') },
  );
}

const rotate = (x: number, y: number, cx: number, cy: number, degrees: number) => {
  const a = (degrees * Math.PI) / 180;
  const dx = x - cx;
  const dy = y - cy;
  return { x: cx + dx * Math.cos(a) - dy * Math.sin(a), y: cy + dx * Math.sin(a) + dy * Math.cos(a) };
};

/** A photo in a white frame with two strips of tape, turned by the angle about the frame's centre. */
export function tapedPhoto(
  frameLeft: number,
  frameTop: number,
  w: number,
  h: number,
  angle: number,
  photo: WorkImage | null | undefined,
  placeholder: string,
): { objects: CanvasObjectJson[]; bottom: number } {
  const fw = w + 48;
  const fh = h + 108;
  const cx = frameLeft + fw / 2;
  const cy = frameTop + fh / 2;
  const at = (x: number, y: number) => rotate(x, y, cx, cy, angle);
  const shadowAt = at(frameLeft + 10, frameTop + 14);
  const frameAt = at(frameLeft, frameTop);
  const photoAt = at(frameLeft + 24, frameTop + 24);
  const objects: CanvasObjectJson[] = [
    rect(round1(shadowAt.x), round1(shadowAt.y), fw, fh, 'rgba(58,42,33,0.10)', { ...fixed, angle, pxmName: layer('shadow') }),
    rect(round1(frameAt.x), round1(frameAt.y), fw, fh, '#fffdf8', { ...fixed, angle, pxmName: layer('photoFrame') }),
  ];
  const image = photoBox({ x: 0, y: 0, w, h }, photo, { placeholder, angle });
  image.left = round1(photoAt.x);
  image.top = round1(photoAt.y);
  objects.push(image);
  for (const [offset, turn] of [
    [-0.3, -9],
    [0.3, 8],
  ] as const) {
    const centre = at(cx + offset * fw, frameTop);
    const corner = rotate(centre.x - 75, centre.y - 22, centre.x, centre.y, angle + turn);
    objects.push(
      rect(round1(corner.x), round1(corner.y), 150, 44, 'rgba(255,248,236,0.72)', { ...fixed, angle: angle + turn, pxmName: layer('tape') }),
    );
  }
  return { objects, bottom: frameTop + fh };
}

// Photos in image slots: cover fit, slots that keep their frame, clip shapes.
import { translate } from '../i18n';
import type { CanvasObjectJson } from './objects';

export interface SlotImage {
  src: string;
  width: number;
  height: number;
  name?: string;
}

export interface Frame {
  x: number;
  y: number;
  w: number;
  h: number;
}

export type ImageClip = { kind: 'arch' } | { kind: 'round'; radius: number };

const num = (value: unknown, fallback: number): number =>
  typeof value === 'number' && Number.isFinite(value) ? value : fallback;

/** The photo scaled to cover the frame, showing a centred crop window. */
export function coverImage(image: SlotImage, frame: Frame): CanvasObjectJson {
  const scale = Math.max(frame.w / image.width, frame.h / image.height);
  const width = frame.w / scale;
  const height = frame.h / scale;
  return {
    type: 'image',
    src: image.src,
    left: frame.x,
    top: frame.y,
    width,
    height,
    cropX: Math.max(0, (image.width - width) / 2),
    cropY: Math.max(0, (image.height - height) / 2),
    scaleX: scale,
    scaleY: scale,
    crossOrigin: 'anonymous',
    pxmRole: 'image',
    pxmName: image.name || translate('work.doc.mainImage'),
  };
}

/** A new photo in a slot that keeps its displayed frame (and its original clip path, rescaled). */
export function fillImageSlot(slot: CanvasObjectJson, image: SlotImage): CanvasObjectJson {
  const scaleX = num(slot.scaleX, 1);
  const scaleY = num(slot.scaleY, 1);
  const shownW = num(slot.width, 0) * Math.abs(scaleX);
  const shownH = num(slot.height, 0) * Math.abs(scaleY);
  const scale = Math.max(shownW / image.width, shownH / image.height);
  const width = shownW / scale;
  const height = shownH / scale;
  if (!(Number.isFinite(scale) && scale > 0 && Number.isFinite(width) && width > 0 && Number.isFinite(height) && height > 0)) {
    throw new Error('editor.image.slotInvalidSize');
  }
  const out: CanvasObjectJson = {
    ...slot,
    type: 'image',
    src: image.src,
    width,
    height,
    cropX: Math.max(0, (image.width - width) / 2),
    cropY: Math.max(0, (image.height - height) / 2),
    scaleX: scaleX < 0 ? -scale : scale,
    scaleY: scaleY < 0 ? -scale : scale,
    crossOrigin: 'anonymous',
  };
  const original = slot.pxmOriginalClipPath;
  if (original && typeof original === 'object') {
    const frame = slot.pxmOriginalFrame as Partial<Frame> | undefined;
    const fw = num(frame?.w, 0);
    const fh = num(frame?.h, 0);
    if (!(fw > 0 && fh > 0)) throw new Error('editor.image.slotMaskInvalid');
    const clip = structuredClone(original) as CanvasObjectJson;
    const kx = width / fw;
    const ky = height / fh;
    clip.left = num(clip.left, -fw / 2) * kx;
    clip.scaleX = num(clip.scaleX, 1) * kx;
    clip.top = num(clip.top, -fh / 2) * ky;
    clip.scaleY = num(clip.scaleY, 1) * ky;
    out.clipPath = clip;
  }
  return out;
}

export function isValidClip(clip: unknown): clip is ImageClip {
  if (clip === null || typeof clip !== 'object') return false;
  const c = clip as Record<string, unknown>;
  if (c.kind === 'arch') return true;
  return c.kind === 'round' && typeof c.radius === 'number' && Number.isFinite(c.radius);
}

/** The clip rectangle of a clip shape, in the object's own centred coordinates. */
export function clipRect(clip: ImageClip, object: CanvasObjectJson): CanvasObjectJson {
  const a = Math.max(1, num(object.width, 1));
  const r = Math.max(1, num(object.height, 1));
  const s = Math.abs(num(object.scaleX, 1)) || 1;
  const c = Math.abs(num(object.scaleY, 1)) || 1;
  const radius = clip.kind === 'arch' ? (a * s) / 2 : Math.max(0, clip.radius);
  return {
    type: 'rect',
    originX: 'left',
    originY: 'top',
    left: -a / 2,
    top: -r / 2,
    width: a,
    // An arch reaches below the image so only its top corners are rounded.
    height: clip.kind === 'arch' ? r + (2 * radius) / c : r,
    rx: radius / s,
    ry: radius / c,
    fill: '#000000',
  };
}

/** The object with its clip shape (given, else its own `pxmImageClip`) applied; unchanged when none is valid. */
export function applyClip(object: CanvasObjectJson, clip: unknown = object.pxmImageClip): CanvasObjectJson {
  if (!isValidClip(clip)) return object;
  return { ...object, pxmImageClip: clip, clipPath: clipRect(clip, object) };
}

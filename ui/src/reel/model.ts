// The reel records (document "reel", page "motion", object "pxmMotion"), their
// defaults and the readers every view applies. The readers never throw: a wrong
// value takes its default or is dropped, and keys a newer version wrote survive.
import { translate } from '../i18n';
import type { DesignDocument, DesignPage } from '../project/model';

export const REEL_FPS_DEFAULT = 30;
export const REEL_FPS_ALLOWED: readonly number[] = [24, 25, 30, 60];
export const REEL_WIDTH = 1080;
export const REEL_HEIGHT = 1920;
export const REEL_SIDE_MIN = 2;
export const REEL_SIDE_MAX = 3840;
export const REEL_MAX_DURATION_DEFAULT = 60;
/** Longest reel, longest page and longest object delay. */
export const REEL_HARD_CAP = 90;
/** Longest reel the Kestro delivery takes; equal to the hard cap. */
export const REEL_DELIVERY_CAP = 90;
export const PAGE_MIN_SECONDS = 0.5;
export const PAGE_MAX_SECONDS = 90;
export const AUTO_PAGE_MIN = 2.5;
export const AUTO_PAGE_MAX = 7;
export const TRANSITION_DEFAULTS = { cut: 0, crossfade: 0.5, slide: 0.45 } as const;
export const TRANSITION_MAX = 1.5;
export const DEFAULT_PRESET: MotionPreset = 'calm';
export const DEFAULT_LAYOUT: ReelLayout = 'card';
export const DEFAULT_BACKGROUND = 'blur';
export const MAX_VIDEOS_PER_PAGE = 4;
/** Smallest readable text at a reel width of 1080 px. */
export const MIN_TEXT_PX = 23;
export const SAFE_AREA = { side: 0.065, top: 0.13, bottom: 0.18 } as const;
export const EARLIEST_COVER_TIME = 1;

export type ReelLayout = 'card' | 'full';
export type TransitionType = 'cut' | 'crossfade' | 'slide';
export type MotionPreset = 'calm' | 'soft' | 'text' | 'still';
export type ObjectEffect = 'none' | 'fade-in' | 'rise' | 'words' | 'ken-burns';

export interface ReelAudio {
  assetId: string;
  path?: string;
  name?: string;
  start: number;
  gain: number;
  fadeIn: number;
  fadeOut: number;
  [key: string]: unknown;
}

export interface ReelSettings {
  fps: number;
  width: number;
  height: number;
  layout: ReelLayout;
  /** "blur", "brand" or "#rrggbb". */
  background: string;
  brandColor?: string;
  audio?: ReelAudio;
  coverTime?: number;
  maxDuration: number;
  [key: string]: unknown;
}

export interface SceneTransition {
  type: TransitionType;
  duration: number;
  direction?: 'left' | 'up';
}

export type VideoTarget = 'page' | { slot: number };

export interface MotionVideo {
  id: string;
  assetId: string;
  path?: string;
  name?: string;
  trimIn: number;
  trimOut?: number;
  muted: boolean;
  gain: number;
  target: VideoTarget;
  fit: 'cover' | 'contain';
  [key: string]: unknown;
}

export interface PageMotion {
  duration?: number;
  transition?: SceneTransition;
  preset?: MotionPreset;
  videos?: MotionVideo[];
  [key: string]: unknown;
}

export interface ObjectMotion {
  effect: ObjectEffect;
  delay?: number;
  duration?: number;
  direction?: 'in' | 'out';
}

type JsonRecord = Record<string, unknown>;

export function isPlainRecord(value: unknown): value is JsonRecord {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** Rounds to three decimals, half up. */
export function round3(value: number): number {
  return Math.round(value * 1000) / 1000;
}

export const clamp = (value: number, lo: number, hi: number): number => Math.min(hi, Math.max(lo, value));

const finite = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);
const nonEmpty = (value: unknown): value is string => typeof value === 'string' && value.length > 0;
const nonBlank = (value: unknown): value is string => typeof value === 'string' && value.trim().length > 0;
export const isHexColor = (value: unknown): value is string => typeof value === 'string' && /^#[0-9a-fA-F]{6}$/.test(value);

// The keys a record does not know, as own data; "__proto__" never travels.
function unknownKeys(value: JsonRecord, known: readonly string[]): JsonRecord {
  const out: JsonRecord = {};
  for (const key of Object.keys(value)) {
    if (key === '__proto__' || known.includes(key)) continue;
    Object.defineProperty(out, key, { value: value[key], enumerable: true, writable: true, configurable: true });
  }
  return out;
}

function evenSide(value: unknown, fallback: number): number {
  if (!finite(value)) return fallback;
  const side = Math.round(clamp(value, REEL_SIDE_MIN, REEL_SIDE_MAX));
  return side % 2 === 1 ? side - 1 : side;
}

const SETTINGS_KEYS = ['fps', 'width', 'height', 'layout', 'background', 'brandColor', 'audio', 'coverTime', 'maxDuration'] as const;

export function normalizeReelSettings(value: unknown): ReelSettings | undefined {
  if (!isPlainRecord(value)) return undefined;
  const out: ReelSettings = {
    ...unknownKeys(value, SETTINGS_KEYS),
    fps: finite(value.fps) && REEL_FPS_ALLOWED.includes(value.fps) ? value.fps : REEL_FPS_DEFAULT,
    width: evenSide(value.width, REEL_WIDTH),
    height: evenSide(value.height, REEL_HEIGHT),
    layout: value.layout === 'full' ? 'full' : 'card',
    background:
      value.background === 'blur' || value.background === 'brand' || isHexColor(value.background) ? value.background : DEFAULT_BACKGROUND,
    maxDuration: finite(value.maxDuration) ? round3(clamp(value.maxDuration, 1, REEL_HARD_CAP)) : REEL_MAX_DURATION_DEFAULT,
  };
  if (isHexColor(value.brandColor)) out.brandColor = value.brandColor;
  const audio = normalizeReelAudio(value.audio);
  if (audio) out.audio = audio;
  if (finite(value.coverTime)) out.coverTime = round3(Math.max(0, value.coverTime));
  return out;
}

const AUDIO_KEYS = ['assetId', 'path', 'name', 'start', 'gain', 'fadeIn', 'fadeOut'] as const;

export function normalizeReelAudio(value: unknown): ReelAudio | undefined {
  if (!isPlainRecord(value) || !nonBlank(value.assetId)) return undefined;
  const out: ReelAudio = {
    ...unknownKeys(value, AUDIO_KEYS),
    assetId: value.assetId,
    start: finite(value.start) ? round3(Math.max(0, value.start)) : 0,
    gain: finite(value.gain) ? round3(clamp(value.gain, 0, 2)) : 1,
    fadeIn: finite(value.fadeIn) ? round3(clamp(value.fadeIn, 0, 10)) : 0,
    fadeOut: finite(value.fadeOut) ? round3(clamp(value.fadeOut, 0, 10)) : 1.5,
  };
  if (nonEmpty(value.path)) out.path = value.path;
  if (nonEmpty(value.name)) out.name = value.name;
  return out;
}

export function normalizeTransition(value: unknown): SceneTransition | undefined {
  if (!isPlainRecord(value)) return undefined;
  const type = value.type;
  if (type === 'cut') return { type: 'cut', duration: 0 };
  if (type !== 'crossfade' && type !== 'slide') return undefined;
  const duration = finite(value.duration) ? round3(clamp(value.duration, 0, TRANSITION_MAX)) : TRANSITION_DEFAULTS[type];
  if (type === 'crossfade') return { type, duration };
  return { type, duration, direction: value.direction === 'up' ? 'up' : 'left' };
}

const VIDEO_KEYS = ['id', 'assetId', 'path', 'name', 'trimIn', 'trimOut', 'muted', 'gain', 'target', 'fit'] as const;

/** position: the entry's 1-based place in the stored list, invalid entries counted. */
export function normalizeMotionVideo(value: unknown, position: number): MotionVideo | undefined {
  if (!isPlainRecord(value) || !nonBlank(value.assetId)) return undefined;
  const target = value.target;
  const out: MotionVideo = {
    ...unknownKeys(value, VIDEO_KEYS),
    id: nonEmpty(value.id) ? value.id : `video-${position}`,
    assetId: value.assetId,
    trimIn: finite(value.trimIn) ? round3(Math.max(0, value.trimIn)) : 0,
    muted: value.muted === true,
    gain: finite(value.gain) ? round3(clamp(value.gain, 0, 2)) : 1,
    target: isPlainRecord(target) && finite(target.slot) && target.slot >= 1 ? { slot: Math.round(target.slot) } : 'page',
    fit: value.fit === 'contain' ? 'contain' : 'cover',
  };
  if (nonEmpty(value.path)) out.path = value.path;
  if (nonEmpty(value.name)) out.name = value.name;
  if (finite(value.trimOut)) out.trimOut = round3(Math.max(0, value.trimOut));
  return out;
}

const PRESETS: readonly MotionPreset[] = ['calm', 'soft', 'text', 'still'];
const MOTION_KEYS = ['duration', 'transition', 'preset', 'videos'] as const;

export function normalizePageMotion(value: unknown): PageMotion | undefined {
  if (!isPlainRecord(value)) return undefined;
  const out: PageMotion = unknownKeys(value, MOTION_KEYS);
  if (finite(value.duration)) out.duration = round3(clamp(value.duration, PAGE_MIN_SECONDS, PAGE_MAX_SECONDS));
  const transition = normalizeTransition(value.transition);
  if (transition) out.transition = transition;
  if (PRESETS.includes(value.preset as MotionPreset)) out.preset = value.preset as MotionPreset;
  if (Array.isArray(value.videos)) {
    const videos = value.videos
      .map((entry, i) => normalizeMotionVideo(entry, i + 1))
      .filter((v): v is MotionVideo => v !== undefined);
    if (videos.length > 0) out.videos = videos;
  }
  return Object.keys(out).length > 0 ? out : undefined;
}

const EFFECTS: readonly ObjectEffect[] = ['none', 'fade-in', 'rise', 'words', 'ken-burns'];

export function normalizeObjectMotion(value: unknown): ObjectMotion | undefined {
  if (!isPlainRecord(value) || !EFFECTS.includes(value.effect as ObjectEffect)) return undefined;
  const out: ObjectMotion = { effect: value.effect as ObjectEffect };
  if (finite(value.delay)) out.delay = round3(clamp(value.delay, 0, REEL_HARD_CAP));
  if (finite(value.duration)) out.duration = round3(clamp(value.duration, 0.1, REEL_HARD_CAP));
  if (value.direction === 'in' || value.direction === 'out') out.direction = value.direction;
  return out;
}

export function defaultReelSettings(overrides: Partial<ReelSettings> = {}): ReelSettings {
  return {
    fps: REEL_FPS_DEFAULT,
    width: REEL_WIDTH,
    height: REEL_HEIGHT,
    layout: DEFAULT_LAYOUT,
    background: DEFAULT_BACKGROUND,
    maxDuration: REEL_MAX_DURATION_DEFAULT,
    ...overrides,
  };
}

export function defaultTransition(type: TransitionType = 'crossfade'): SceneTransition {
  if (type === 'slide') return { type, duration: TRANSITION_DEFAULTS.slide, direction: 'left' };
  return { type, duration: TRANSITION_DEFAULTS[type] };
}

export function defaultReelAudio(assetId: string, name?: string): ReelAudio {
  return { assetId, ...(name !== undefined ? { name } : {}), start: 0, gain: 1, fadeIn: 0, fadeOut: 1.5 };
}

export function reelSettingsOf(doc: Pick<DesignDocument, 'reel'>): ReelSettings {
  return normalizeReelSettings(doc.reel) ?? defaultReelSettings();
}

export function pageMotionOf(page: Pick<DesignPage, 'motion'>): PageMotion {
  return normalizePageMotion(page.motion) ?? {};
}

/** A design suits a film when it has reel settings or only upright pages. */
export function suitsFilm(design: { reel?: unknown; pages: { doc: { w: number; h: number } }[] }): boolean {
  if (design.pages.length === 0) return false;
  return !!design.reel || design.pages.every((p) => p.doc.h > p.doc.w);
}

export function isReelDocument(doc: { reel?: unknown; pages?: unknown } | null | undefined): boolean {
  return !!doc && doc.reel !== undefined && doc.reel !== null && Array.isArray(doc.pages) && doc.pages.length > 0;
}

export function patchReelSettings<D extends DesignDocument>(doc: D, patch: Partial<Record<keyof ReelSettings, unknown>>): D {
  const next: JsonRecord = { ...(isPlainRecord(doc.reel) ? doc.reel : {}) };
  for (const key of Object.keys(patch)) {
    if (key === '__proto__') continue;
    const value = (patch as JsonRecord)[key];
    if (value === undefined) delete next[key];
    else next[key] = value;
  }
  const reel = normalizeReelSettings(next);
  return reel ? { ...doc, reel } : doc;
}

export function setReelAudio<D extends DesignDocument>(doc: D, audio: ReelAudio | null): D {
  return patchReelSettings(doc, { audio: audio ?? undefined });
}

export function patchReelAudio<D extends DesignDocument>(doc: D, patch: Partial<ReelAudio>): D {
  const current = normalizeReelSettings(doc.reel)?.audio;
  if (!current) return doc;
  return patchReelSettings(doc, { audio: { ...current, ...patch } });
}

function randomBase36(count: number): string {
  let s = '';
  while (s.length < count) s += Math.random().toString(36).slice(2);
  return s.slice(0, count);
}

export function randomUuid(): string | null {
  const c = (globalThis as { crypto?: { randomUUID?: () => string } }).crypto;
  return typeof c?.randomUUID === 'function' ? c.randomUUID() : null;
}

export function newVideoId(): string {
  const uuid = randomUuid();
  return uuid ? `video-${uuid}` : `video-${Date.now().toString(36)}-${randomBase36(6)}`;
}

export function cloneMotionWithNewVideoIds<M extends { videos?: unknown }>(motion: M, makeId: () => string = newVideoId): M {
  const copy = structuredClone(motion);
  if (Array.isArray(copy.videos)) {
    copy.videos = copy.videos.map((clip: unknown) => (isPlainRecord(clip) ? { ...clip, id: makeId() } : clip));
  }
  return copy;
}

export function withoutSocial<D extends { social?: unknown }>(doc: D): D {
  if (!('social' in doc)) return doc;
  const { social: _social, ...rest } = doc;
  return rest as D;
}

export function withoutSocialText(text: string): string {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return text;
  }
  if (!isPlainRecord(value) || !('social' in value)) return text;
  return JSON.stringify(withoutSocial(value));
}

// Label tables read the text when shown, so a language switch applies at once.
export const layoutLabel = (layout: ReelLayout): string => translate(`reel.layout.${layout}`);
export const transitionLabel = (type: TransitionType): string => translate(`reel.transition.${type}`);
export const presetLabel = (preset: MotionPreset): string => translate(`reel.preset.${preset}`);
const EFFECT_KEYS: Record<ObjectEffect, string> = {
  none: 'reel.effect.none',
  'fade-in': 'reel.effect.fadeIn',
  rise: 'reel.effect.rise',
  words: 'reel.effect.words',
  'ken-burns': 'reel.effect.kenBurns',
};
export const effectLabel = (effect: ObjectEffect): string => translate(EFFECT_KEYS[effect]);

// Small rules of the reel view that need no React: keys, scene times, meters.
import { formatClock } from './edits';
import type { ReelPlan } from './engine';
import type { ReelLengthCheck } from './timeline';
import { hasCommandModifier } from '../platform';

export interface KeyTarget {
  tagName?: string;
  isContentEditable?: boolean;
  type?: string;
  getAttribute?(name: string): string | null;
}

const TEXT_INPUT_TYPES = new Set(['text', 'search', 'email', 'url', 'tel', 'password', 'number', '']);

/** Focus in a text input, text area or editable text: keys type there. */
export function isTypingTarget(target: KeyTarget | null | undefined): boolean {
  if (!target) return false;
  if (target.isContentEditable) return true;
  const tag = (target.tagName ?? '').toUpperCase();
  if (tag === 'TEXTAREA') return true;
  if (tag === 'INPUT') return TEXT_INPUT_TYPES.has((target.type ?? '').toLowerCase());
  return false;
}

/** Space belongs to buttons and sliders as well. */
function spaceBelongsToTarget(target: KeyTarget | null | undefined): boolean {
  if (!target) return false;
  if (isTypingTarget(target)) return true;
  const tag = (target.tagName ?? '').toUpperCase();
  if (tag === 'BUTTON' || tag === 'SELECT') return true;
  if (tag === 'INPUT') return true;
  const role = target.getAttribute?.('role');
  return role === 'slider' || role === 'button' || role === 'switch' || role === 'menuitem' || role === 'radio';
}

export type ReelKeyAction = 'undo' | 'redo' | 'toggle' | null;

export interface KeyPress {
  key: string;
  metaKey: boolean;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  target: KeyTarget | null;
}

export function reelKeyAction(e: KeyPress, platform: string): ReelKeyAction {
  if (!e.altKey && (e.key === 'z' || e.key === 'Z') && hasCommandModifier(e, platform)) {
    if (isTypingTarget(e.target)) return null;
    return e.shiftKey ? 'redo' : 'undo';
  }
  if (e.key === ' ' && !e.metaKey && !e.ctrlKey && !e.altKey && !spaceBelongsToTarget(e.target)) return 'toggle';
  return null;
}

/** Where the player goes when a scene is chosen: a little into it, past its transition. */
export function sceneSeekTime(plan: ReelPlan, index: number): number {
  const scene = plan.timeline.scenes[index];
  if (!scene) return 0;
  return scene.start + Math.min(scene.transition.duration + 0.9, scene.duration / 2);
}

/** The index of the scene playing at t (the later one during a transition). */
export function sceneIndexAt(plan: ReelPlan | null, t: number): number {
  if (!plan) return -1;
  const scenes = plan.timeline.scenes;
  for (let i = scenes.length - 1; i >= 0; i--) if (t >= scenes[i].start - 1e-6) return i;
  return 0;
}

export function lengthMeter(length: ReelLengthCheck) {
  return {
    duration: formatClock(length.duration),
    cap: formatClock(length.cap),
    percent: Math.min(100, Math.max(0, length.ratio * 100)),
    over: length.over,
  };
}

/** Tenths of a second, as the transport shows time. */
export const tenths = (t: number): string => formatClock(t, true);

/** The song's start slider's top: room left in the song for the reel. */
export function musicStartMax(songLength: number | undefined, start: number, reelLength: number): number {
  const w = Math.max(0, (songLength ?? start + reelLength) - Math.min(reelLength, 1));
  return Math.max(1, w);
}

/** A file name without its extension. */
export const withoutExtension = (name: string): string => name.replace(/\.[^./]+$/, '');

/** The scrubber's key moves: one frame, one second with Shift, the ends. */
export function scrubKey(key: string, shift: boolean, t: number, duration: number, fps: number): number | null {
  const step = shift ? 1 : 1 / fps;
  switch (key) {
    case 'ArrowRight':
      return Math.min(duration, t + step);
    case 'ArrowLeft':
      return Math.max(0, t - step);
    case 'Home':
      return 0;
    case 'End':
      return duration;
    default:
      return null;
  }
}

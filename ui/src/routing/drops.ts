// Files dragged onto the window: the work view and the start screen get their
// own drops, views' drop handlers are asked first, everything else is routed.
import type { DragDropPayload } from '../ipc';
import type { ViewId } from '../store';
import { isImage, isMedia, isPdf } from './pathClasses';

export const WORK_DRAG_EVENT = 'pixmora:work-drag';
export const WORK_DROP_EVENT = 'pixmora:work-drop';

export interface DropEnv {
  view(): ViewId;
  devicePixelRatio(): number;
  showOverlay(shown: boolean, pdf: boolean): void;
  dispatch(name: string, detail: unknown): void;
  offerDrop(paths: string[]): boolean;
  dropMedia(paths: string[]): void;
  route(paths: string[]): void;
}

export function createDropHandler(env: DropEnv): (payload: DragDropPayload) => void {
  let pdfDragged = false;
  return ({ type, paths, position }) => {
    const ratio = env.devicePixelRatio() || 1;
    const x = position.x / ratio;
    const y = position.y / ratio;
    const inWork = env.view() === 'work';
    if (type === 'enter') pdfDragged = paths.some(isPdf);
    if (type === 'enter' || type === 'over') {
      if (inWork) env.dispatch(WORK_DRAG_EVENT, { x, y });
      else env.showOverlay(true, pdfDragged);
      return;
    }
    env.showOverlay(false, pdfDragged);
    if (type !== 'drop') {
      if (inWork) env.dispatch(WORK_DRAG_EVENT, null);
      return;
    }
    if (env.offerDrop(paths)) return;
    if (inWork && paths.length > 0 && paths.every(isImage)) {
      env.dispatch(WORK_DROP_EVENT, { paths, x, y });
      return;
    }
    const media = paths.filter(isMedia);
    if (env.view() === 'start' && media.length > 0) {
      env.dropMedia(media);
      return;
    }
    if (inWork) env.dispatch(WORK_DRAG_EVENT, null);
    env.route(paths);
  };
}

export interface PasteTarget {
  tagName?: string;
  type?: string;
  isContentEditable?: boolean;
}

const TEXT_INPUT_TYPES = new Set(['', 'text', 'search', 'url', 'email', 'tel', 'password', 'number']);

export function isTextTarget(target: PasteTarget | null | undefined): boolean {
  if (!target) return false;
  if (target.isContentEditable) return true;
  const tag = (target.tagName ?? '').toUpperCase();
  if (tag === 'TEXTAREA') return true;
  return tag === 'INPUT' && TEXT_INPUT_TYPES.has((target.type ?? '').toLowerCase());
}

const VIEWS_WITH_OWN_PASTE: ReadonlySet<ViewId> = new Set(['editor', 'reel', 'foto', 'work']);

// Whether ⌘V makes a new design from the clipboard image, or belongs to someone else.
export function pasteMakesDesign(target: PasteTarget | null | undefined, view: ViewId, hasEditor: boolean): boolean {
  if (isTextTarget(target)) return false;
  if (VIEWS_WITH_OWN_PASTE.has(view)) return false;
  return !(view === 'profil' && hasEditor);
}

// Pointer dragging in the work view: rows, tiles and photos. A drag starts
// after 6 px with the primary button and no Ctrl, marks the element under the
// pointer that takes drops, and ends on release; Escape or a cancelled
// pointer ends it without effect, and the click after a drag is swallowed.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { PhotoSource } from '../carousel/photos';
import { flushSeriesText } from '../project';

export const DRAG_THRESHOLD_PX = 6;

export type DragItem =
  | { kind: 'page'; index: number; label: string; ratio: number }
  | { kind: 'photo'; source: PhotoSource; src: string; ratio: number };

export type DropKind = 'row' | 'page' | 'tray';

export interface DropTarget {
  kind: DropKind;
  index: number;
  after: boolean;
}

export interface DragState {
  item: DragItem;
  x: number;
  y: number;
  target: DropTarget | null;
}

/** The element under a point that takes drops, and whether the point is past its middle. */
export function dropTargetAt(x: number, y: number, doc: Document = document): DropTarget | null {
  const el = doc.elementFromPoint(x, y)?.closest<HTMLElement>('[data-drop]');
  if (!el) return null;
  const kind = el.dataset.drop as DropKind;
  const index = Number(el.dataset.index ?? -1);
  const box = el.getBoundingClientRect();
  const after = kind === 'row' ? y > box.top + box.height / 2 : kind === 'page' ? x > box.left + box.width / 2 : false;
  return { kind, index, after };
}

export function useWorkDrag(onDrop: (item: DragItem, target: DropTarget) => void) {
  const [state, setState] = useState<DragState | null>(null);
  const drop = useRef(onDrop);
  drop.current = onDrop;
  const cleanup = useRef<(() => void) | null>(null);

  useEffect(() => () => cleanup.current?.(), []);

  const start = useCallback((e: React.PointerEvent, item: DragItem) => {
    if (e.button !== 0 || e.ctrlKey) return;
    cleanup.current?.();
    const x0 = e.clientX;
    const y0 = e.clientY;
    let active = false;
    let current: DragState | null = null;

    const end = () => {
      window.removeEventListener('pointermove', onMove, true);
      window.removeEventListener('pointerup', onUp, true);
      window.removeEventListener('pointercancel', onCancel, true);
      window.removeEventListener('keydown', onKey, true);
      cleanup.current = null;
      setState(null);
    };
    const onMove = (ev: PointerEvent) => {
      if (!active) {
        if (Math.hypot(ev.clientX - x0, ev.clientY - y0) < DRAG_THRESHOLD_PX) return;
        active = true;
        flushSeriesText();
      }
      ev.preventDefault();
      current = { item, x: ev.clientX, y: ev.clientY, target: dropTargetAt(ev.clientX, ev.clientY) };
      setState(current);
    };
    const onUp = (ev: PointerEvent) => {
      const was = active;
      const target = was ? dropTargetAt(ev.clientX, ev.clientY) : null;
      end();
      if (!was) return;
      // The click that follows a drag is not a click.
      const swallow = (c: MouseEvent) => {
        c.stopPropagation();
        c.preventDefault();
      };
      window.addEventListener('click', swallow, { capture: true, once: true });
      setTimeout(() => window.removeEventListener('click', swallow, true), 0);
      if (target) drop.current(item, target);
    };
    const onCancel = () => end();
    const onKey = (ev: KeyboardEvent) => {
      if (ev.key !== 'Escape' || !active) return;
      ev.preventDefault();
      ev.stopPropagation();
      end();
    };
    window.addEventListener('pointermove', onMove, true);
    window.addEventListener('pointerup', onUp, true);
    window.addEventListener('pointercancel', onCancel, true);
    window.addEventListener('keydown', onKey, true);
    cleanup.current = end;
  }, []);

  return { drag: state, startDrag: start };
}

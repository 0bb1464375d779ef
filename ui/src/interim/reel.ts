// Interim reel and hand-off interfaces; the reels and Clipvane subsystem's modules replace them.
import { create } from 'zustand';
import { invoke } from '../ipc';

export function viewForDocument(doc: { reel?: unknown; pages?: unknown[] } | null): 'reel' | 'editor' {
  return doc && doc.reel && Array.isArray(doc.pages) && doc.pages.length > 0 ? 'reel' : 'editor';
}

type DropInterceptor = (paths: string[]) => boolean;
const interceptors: DropInterceptor[] = [];

export function registerDropInterceptor(interceptor: DropInterceptor): () => void {
  // A wrapper per registration: the same function registered twice is two entries.
  const entry: DropInterceptor = (paths) => interceptor(paths);
  interceptors.unshift(entry);
  return () => {
    const at = interceptors.indexOf(entry);
    if (at >= 0) interceptors.splice(at, 1);
  };
}

export function interceptDrop(paths: string[]): boolean {
  for (const interceptor of [...interceptors]) {
    try {
      if (interceptor(paths)) return true;
    } catch (err) {
      console.error('drop interceptor failed:', err);
    }
  }
  return false;
}

export interface IncomingFilm {
  path: string;
  source: 'finder' | 'link';
  trusted: boolean;
  coverTime?: number;
  nonce: number;
}

export interface HandoffState {
  handoff: unknown;
  incoming: IncomingFilm | null;
  openHandoff(handoff: unknown): void;
  closeHandoff(): void;
  openIncoming(film: Omit<IncomingFilm, 'nonce'>): void;
  closeIncoming(): void;
}

let lastNonce = 0;

export const handoffStore = create<HandoffState>()((set) => ({
  handoff: null,
  incoming: null,
  openHandoff: (handoff) => set({ handoff }),
  closeHandoff: () => set({ handoff: null }),
  openIncoming: (film) => set({ incoming: { ...film, nonce: ++lastNonce } }),
  closeIncoming: () => set({ incoming: null }),
}));

export interface IncomingVideo {
  path: string;
  name: string;
  bytes: number;
}

export const incomingVideoCheck = (path: string) => invoke<IncomingVideo>('incoming_video_check', { path });

// The reel model's page-motion copy: its clips get new ids so the two pages never share one.
export function copyPageMotion<T extends { videos?: Record<string, unknown>[] }>(motion: T): T {
  const copy = structuredClone(motion);
  if (Array.isArray(copy.videos)) {
    copy.videos = copy.videos.map((clip) => ({ ...clip, id: globalThis.crypto?.randomUUID?.() ?? `clip-${Date.now()}-${Math.random().toString(36).slice(2, 9)}` }));
  }
  return copy;
}

// Until the reel model lands: a design suits a film when it has reel settings or only upright pages.
export function suitsFilm(design: { reel?: unknown; pages: { doc: { w: number; h: number } }[] }): boolean {
  if (design.pages.length === 0) return false;
  return !!design.reel || design.pages.every((p) => p.doc.h > p.doc.w);
}

// Until the reel builder lands: the design opens in the reel view with card settings.
export function reelFromDesign(design: { reel?: unknown }, open: (design: unknown) => void): boolean {
  open({ ...design, reel: { layout: 'card' } });
  return true;
}

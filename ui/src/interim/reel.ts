// Interim reel and hand-off interfaces; the reels and Clipvane subsystem's modules replace them.
import { create } from 'zustand';
import { invoke } from '../ipc';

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

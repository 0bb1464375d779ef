// The one store through which the hand-off sheet and the film-cover sheet open.
import { create } from 'zustand';
import type { DesignDocument } from '../project/model';

export interface IncomingFilmRequest {
  path: string;
  source: 'link' | 'finder' | 'drop' | 'agent';
  /** The path was already checked, or came from the system or the person. */
  trusted: boolean;
  coverTime?: number;
  templateId?: string | null;
  coverText?: string;
  nonce: number;
}

export interface HandoffRequest {
  document: DesignDocument;
}

export interface HandoffState {
  handoff: HandoffRequest | null;
  incoming: IncomingFilmRequest | null;
  openHandoff(request: HandoffRequest): void;
  closeHandoff(): void;
  openIncoming(request: Omit<IncomingFilmRequest, 'nonce'>): void;
  closeIncoming(): void;
}

export const handoffStore = create<HandoffState>()((set, get) => ({
  handoff: null,
  incoming: null,
  openHandoff: (request) => set({ handoff: request }),
  closeHandoff: () => set({ handoff: null }),
  // A new request while one is open gets the next nonce, so the sheet sees it as new.
  openIncoming: (request) => set({ incoming: { ...request, nonce: (get().incoming?.nonce ?? 0) + 1 } }),
  closeIncoming: () => set({ incoming: null }),
}));

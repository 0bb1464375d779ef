// The approval dialog's store: the one request on screen, one waiting while
// the current one is being sent, and the phase of the dialog.
import { create, type StoreApi, type UseBoundStore } from 'zustand';
import type { PreparedSend } from '../appContext/delivery';

export interface ApprovalRequest {
  contentHash: string;
  prepared: PreparedSend;
  /** "Instagram · name" and the like, or null for no account. */
  accountName: string | null;
  /** Sends (or joins a send in progress); answers the line to show when it is done. */
  approve(): Promise<string>;
  reject(): void;
}

export type ApprovalPhase = 'asking' | 'sending' | 'done' | 'failed';

export interface ApprovalState {
  request: ApprovalRequest | null;
  next: ApprovalRequest | null;
  phase: ApprovalPhase;
  message: string | null;
  show(request: ApprovalRequest): void;
  dismiss(contentHash: string): void;
  approve(): Promise<void>;
  decline(): void;
  close(): void;
}

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error ?? ''));

export function createApprovalStore(): UseBoundStore<StoreApi<ApprovalState>> {
  return create<ApprovalState>()((set, get) => {
    // The waiting request takes the place of the one that is closed.
    const closeCurrent = () => set({ request: get().next, next: null, phase: 'asking', message: null });

    return {
      request: null,
      next: null,
      phase: 'asking',
      message: null,

      show(request) {
        const { request: current, phase } = get();
        if (current && phase === 'sending') {
          if (request.contentHash !== current.contentHash) set({ next: request });
          return;
        }
        set({ request, phase: 'asking', message: null });
      },

      dismiss(contentHash) {
        if (get().next?.contentHash === contentHash) set({ next: null });
        const { request, phase } = get();
        if (request?.contentHash === contentHash && phase !== 'sending') closeCurrent();
      },

      async approve() {
        const { request, phase } = get();
        if (!request || phase === 'sending') return;
        set({ phase: 'sending', message: null });
        try {
          const summary = await request.approve();
          if (get().request === request) set({ phase: 'done', message: summary });
        } catch (error) {
          if (get().request === request) set({ phase: 'failed', message: messageOf(error) });
        }
      },

      decline() {
        const { request, phase } = get();
        if (!request || phase === 'sending') return;
        if (phase === 'asking' || phase === 'failed') request.reject();
        closeCurrent();
      },

      close() {
        const { request, phase } = get();
        if (!request || phase === 'sending') return;
        closeCurrent();
      },
    };
  });
}

export const useApprovals = createApprovalStore();

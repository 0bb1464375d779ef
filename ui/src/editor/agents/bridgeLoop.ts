// The editor's side of the file-based agent bridge: the state published with
// a preview on start, 140 ms after a change (unless the state and the picture
// are still those published) and after every request, without one every 3 s;
// the request folder polled every 180 ms and at once when a request arrives,
// one poll and one publish at a time;
// every claimed request answered, the editor's own views of it after that.
import type { ClaimedAgentRequest } from '../../ipc/types';
import { LiveError, MSG, failureResponse, type AgentState, type LiveResponse } from './liveRequest';

export const PUBLISH_EVERY_MS = 3000;
export const CHANGE_DELAY_MS = 140;
export const POLL_EVERY_MS = 180;
/** Told once the requests folder has been claimed from and a request file arrives in it. */
export const AGENT_REQUEST_EVENT = 'agent-bridge://request';

export interface BridgePorts {
  /** The state's JSON text and the preview's PNG bytes. */
  publishState(stateJson: string, previewPng: Uint8Array | null): Promise<unknown>;
  takeRequests(): Promise<ClaimedAgentRequest[]>;
  completeRequest(id: string, responseJson: string): Promise<unknown>;
  clearState(sessionId: string): Promise<unknown>;
  /** Told when a request file arrives (the folder is watched once claimed from); answers the unsubscribe. */
  onRequest?(listener: () => void): () => void;
}

/** What the loop needs of the open editor. */
export interface BridgeEditor {
  sessionId: string;
  /** The state record, or null while there is no active page. */
  state(now: number): AgentState | null;
  /** The active page as PNG bytes, long side 1400 px (drawn when called, maybe encoded later). */
  preview(): Promise<Uint8Array | null> | Uint8Array | null;
  /**
   * Runs a parsed request; throws with the agent-facing message. Work handed
   * to `afterAnswer` runs once the answer is written, before the next request.
   */
  run(request: unknown, afterAnswer: (work: () => Promise<void>) => void): Promise<LiveResponse>;
  /** Whether the preview last handed out still shows the page as it is. */
  previewCurrent(): boolean;
  /** 0-based active page. */
  activePage(): number;
  /** Told when the page, the pages, the selection or the history change. */
  subscribe(listener: () => void): () => void;
}

export interface AgentBridge {
  /** Publishes now (or right after the running publish); answers the record's time, or null. */
  publish(withPreview: boolean): Promise<number | null>;
  stop(): void;
}

export function startAgentBridge(editor: BridgeEditor, ports: BridgePorts, now: () => number = Date.now): AgentBridge {
  let stopped = false;
  let running: Promise<number | null> | null = null;
  let again: { preview: boolean; ifChanged: boolean; waiters: ((t: number | null) => void)[] } | null = null;
  // The state last written with a preview, without its time: a change-timer publish that
  // would write the same state and the same picture again is left out.
  let shown: string | null = null;
  let changeTimer: ReturnType<typeof setTimeout> | null = null;
  let pollTimer: ReturnType<typeof setTimeout> | null = null;

  const publishOnce = async (withPreview: boolean, ifChanged: boolean): Promise<number | null> => {
    const at = now();
    const state = editor.state(at);
    if (!state) return null;
    const record = JSON.stringify({ ...state, updatedAt: 0 });
    if (ifChanged && record === shown && editor.previewCurrent()) return null;
    let preview: Uint8Array | null = null;
    if (withPreview) {
      // This publish shows every change made until now; the change timer would only repeat it.
      if (changeTimer) {
        clearTimeout(changeTimer);
        changeTimer = null;
      }
      try {
        preview = await editor.preview();
      } catch {
        preview = null;
      }
    }
    try {
      await ports.publishState(JSON.stringify(state), preview);
      if (preview) shown = record;
    } catch {
      // the next publish tries again
      shown = null;
    }
    return at;
  };

  const publish = (withPreview: boolean, ifChanged = false): Promise<number | null> => {
    if (stopped) return Promise.resolve(null);
    if (running) {
      // Never two at once; what was asked meanwhile follows in one publish.
      again = again ?? { preview: false, ifChanged: true, waiters: [] };
      again.preview ||= withPreview;
      again.ifChanged &&= ifChanged;
      const pending = again;
      return new Promise((resolve) => pending.waiters.push(resolve));
    }
    const run = publishOnce(withPreview, ifChanged).finally(() => {
      running = null;
      const next = again;
      again = null;
      if (next && !stopped) void publish(next.preview, next.ifChanged).then((t) => next.waiters.forEach((w) => w(t)));
      else next?.waiters.forEach((w) => w(null));
    });
    running = run;
    return run;
  };

  const answer = async (claimed: ClaimedAgentRequest): Promise<void> => {
    let response: LiveResponse;
    const later: (() => Promise<void>)[] = [];
    try {
      const request = JSON.parse(claimed.json) as { id?: unknown };
      if (!request || typeof request !== 'object' || request.id !== claimed.id) throw new LiveError(MSG.idMismatch);
      response = await editor.run(request, (work) => later.push(work));
    } catch (err) {
      response = failureResponse(claimed.id, editor.sessionId, editor.activePage() + 1, err);
    }
    try {
      await ports.completeRequest(claimed.id, JSON.stringify(response));
    } catch {
      // the claim stays in "processing"; nothing more can be done here
    }
    for (const work of later) {
      try {
        await work();
      } catch (err) {
        console.error('agent bridge: the editor could not show a request', err);
      }
    }
  };

  let polling = false;
  let pollSoon = false;
  const poll = async () => {
    pollTimer = null;
    if (stopped) return;
    polling = true;
    pollSoon = false;
    try {
      const claimed = await ports.takeRequests();
      for (const c of claimed) {
        if (stopped) break;
        await answer(c);
      }
    } catch {
      // a failed poll is followed by the next one
    }
    polling = false;
    if (!stopped) pollTimer = setTimeout(() => void poll(), pollSoon ? 0 : POLL_EVERY_MS);
  };

  // A request that arrives is claimed at once: by a poll now, or right after the running one.
  const requestArrived = () => {
    if (stopped) return;
    if (polling) {
      pollSoon = true;
      return;
    }
    if (pollTimer) clearTimeout(pollTimer);
    void poll();
  };

  const onChange = () => {
    if (stopped) return;
    if (changeTimer) clearTimeout(changeTimer);
    changeTimer = setTimeout(() => {
      changeTimer = null;
      void publish(true, true);
    }, CHANGE_DELAY_MS);
  };

  const unsubscribe = editor.subscribe(onChange);
  const unlistenRequests = ports.onRequest?.(requestArrived);
  const everyTimer = setInterval(() => void publish(false), PUBLISH_EVERY_MS);
  void publish(true);
  pollTimer = setTimeout(() => void poll(), POLL_EVERY_MS);

  return {
    publish,
    stop() {
      if (stopped) return;
      stopped = true;
      unsubscribe();
      unlistenRequests?.();
      clearInterval(everyTimer);
      if (changeTimer) clearTimeout(changeTimer);
      if (pollTimer) clearTimeout(pollTimer);
      // A publish still on its way would otherwise bring the state back.
      const last = running ?? Promise.resolve(null);
      void last.finally(() => ports.clearState(editor.sessionId).catch(() => {}));
    },
  };
}

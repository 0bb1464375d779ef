// The open reel view's parts, for end-to-end tests (read through the automation object).
import type { ReelAutosave } from './autosave';
import type { ReelPreviewPlayer } from './previewPlayer';
import type { ReelSession } from './session';

export interface ActiveReel {
  session: ReelSession;
  player: ReelPreviewPlayer;
  autosave: ReelAutosave;
}

let active: ActiveReel | null = null;

export function setActiveReel(reel: ActiveReel | null): () => void {
  active = reel;
  return () => {
    if (active === reel) active = null;
  };
}

export const activeReel = (): ActiveReel | null => active;

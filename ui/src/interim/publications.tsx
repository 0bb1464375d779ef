// Interim publications store and widgets; the publishing and delivery subsystem's modules replace them.
import { create } from 'zustand';

interface PublicationsState {
  panelOpen: boolean;
  seriesOpen: boolean;
  setPanelOpen(open: boolean): void;
}

export const usePublications = create<PublicationsState>()((set) => ({
  panelOpen: false,
  seriesOpen: false,
  setPanelOpen: (panelOpen) => set({ panelOpen }),
}));

// No publication jobs exist before the publishing subsystem lands.
export function countUnsentPublications(): number {
  return 0;
}

export function resumePublications(): () => void {
  return () => {};
}

export function wakePublications(): void {}

export function publicationsOnFocus(): void {}

export function PublicationsIndicator(_props: { variant: 'rail' }) {
  return null;
}

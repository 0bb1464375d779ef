// Interim entries the start screen opens: the reel start sheet (reels subsystem)
// and the AI idea flow (AI tools). Their own views replace these.
import { create } from 'zustand';
import { translate } from '../i18n';

type Entry = { kind: 'reel'; video: string | null } | { kind: 'ai-idea' };

export const useStartEntry = create<{ open: Entry | null; close(): void }>()((set) => ({
  open: null,
  close: () => set({ open: null }),
}));

export const openReelStartSheet = (video: string | null = null) => useStartEntry.setState({ open: { kind: 'reel', video } });
export const openAiIdea = () => useStartEntry.setState({ open: { kind: 'ai-idea' } });

const TITLES: Record<Entry['kind'], string> = {
  reel: 'start.formats.reel',
  'ai-idea': 'account.ai.fromIdea',
};

export function StartEntrySheet() {
  const open = useStartEntry((s) => s.open);
  const close = useStartEntry((s) => s.close);
  if (!open) return null;
  return (
    <div className="modal-overlay" data-interim-sheet={open.kind} data-video={open.kind === 'reel' ? (open.video ?? '') : undefined}>
      <div className="modal-card" role="dialog" aria-label={translate(TITLES[open.kind])}>
        <h3>{translate(TITLES[open.kind])}</h3>
        <div className="modal-actions">
          <button type="button" className="btn" onClick={close}>
            {translate('common.close')}
          </button>
        </div>
      </div>
    </div>
  );
}

// Interim entry the start screen opens: the AI idea flow (AI tools). Its own view replaces this.
import { create } from 'zustand';
import { translate } from '../i18n';

export const useStartEntry = create<{ open: boolean; close(): void }>()((set) => ({
  open: false,
  close: () => set({ open: false }),
}));

export const openAiIdea = () => useStartEntry.setState({ open: true });

export function StartEntrySheet() {
  const open = useStartEntry((s) => s.open);
  const close = useStartEntry((s) => s.close);
  if (!open) return null;
  return (
    <div className="modal-overlay" data-interim-sheet="ai-idea">
      <div className="modal-card" role="dialog" aria-label={translate('account.ai.fromIdea')}>
        <h3>{translate('account.ai.fromIdea')}</h3>
        <div className="modal-actions">
          <button type="button" className="btn" onClick={close}>
            {translate('common.close')}
          </button>
        </div>
      </div>
    </div>
  );
}

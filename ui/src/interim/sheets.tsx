// Interim sheets of later subsystems (finish, series, hand-off, incoming film); their own views replace them.
import { translate } from '../i18n';
import { handoffStore } from '../clipvaneHandoff/store';

export function FinishSheet() {
  return null;
}

export function SeriesSheet() {
  return null;
}

export function ClipvaneSheet() {
  return null;
}

// Shows which film arrived, so the person can close it again until the cover flow lands.
export function VideoCoverSheet() {
  const incoming = handoffStore((s) => s.incoming);
  const close = handoffStore((s) => s.closeIncoming);
  if (!incoming) return null;
  return (
    <div className="modal-overlay" data-incoming-film={incoming.path} data-incoming-source={incoming.source}>
      <div className="modal-card" role="dialog">
        <h3>{incoming.path.slice(incoming.path.lastIndexOf('/') + 1)}</h3>
        <div className="modal-actions">
          <button type="button" className="btn" onClick={close}>
            {translate('common.close')}
          </button>
        </div>
      </div>
    </div>
  );
}

// A note about Instagram music, with an optional "save for manual upload" action.
import { translate } from '../i18n';

export type MusicNoteState = 'idle' | 'busy' | 'done';

export function ReelMusicNote({ onManual, state = 'idle', disabled = false }: { onManual?: () => void; state?: MusicNoteState; disabled?: boolean }) {
  return (
    <div className="music-note" role="note">
      <svg className="music-note-icon" width="18" height="18" viewBox="0 0 18 18" aria-hidden="true">
        <path d="M7 13.5V3.5l8-1.5v10" fill="none" stroke="currentColor" strokeWidth="1.6" strokeLinecap="round" strokeLinejoin="round" />
        <circle cx="5" cy="13.5" r="2" fill="currentColor" />
        <circle cx="13" cy="12" r="2" fill="currentColor" />
      </svg>
      <div className="music-note-text">
        <strong>{translate('reel.musicNote.title')}</strong>
        <p>{translate('reel.musicNote.body')}</p>
        {onManual ? (
          <button type="button" className="btn sm music-note-action" disabled={state !== 'idle' || disabled} onClick={onManual}>
            {state === 'busy' ? translate('reel.musicNote.saving') : state === 'done' ? `✓ ${translate('reel.musicNote.savedInPhotos')}` : translate('reel.musicNote.manual')}
          </button>
        ) : null}
      </div>
    </div>
  );
}

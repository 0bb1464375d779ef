// The note that reels sent through Kestro cannot use Instagram's music library,
// with the way out: save the film for a manual upload.
import { translate } from '../i18n';

export interface MusicNoteProps {
  phone: boolean;
  state: 'idle' | 'busy' | 'done';
  disabled?: boolean;
  onManual(): void;
}

export function MusicNote({ phone, state, disabled = false, onManual }: MusicNoteProps) {
  const label =
    state === 'busy' ? 'reel.musicNote.saving' : state === 'done' ? (phone ? 'reel.musicNote.shared' : 'reel.musicNote.savedInPhotos') : 'reel.musicNote.manual';
  return (
    <div className="music-note" data-state={state}>
      <strong>{translate('reel.musicNote.title')}</strong>
      <p>{translate('reel.musicNote.body')}</p>
      <button type="button" className="btn sm" disabled={disabled || state === 'busy'} onClick={onManual}>
        {translate(label)}
      </button>
    </div>
  );
}

// The new blank image: a size (presets, or the clipboard image's size) and a
// white or transparent background, made into an image design.
import { useEffect, useState } from 'react';
import { translate } from '../i18n';
import { createDocFromPng, errText } from '../ipc';
import { readClipboardImage } from '../routing/clipboard';
import { useStore } from '../store';

export const NEW_IMAGE_MAX = 8192;
const DEFAULT_SIDE = 1080;

export const NEW_IMAGE_PRESETS: readonly { key: string; w: number; h: number }[] = [
  { key: 'start.newImage.square', w: 1080, h: 1080 },
  { key: 'start.newImage.story', w: 1080, h: 1920 },
  { key: 'start.newImage.landscape', w: 1920, h: 1080 },
  { key: 'start.newImage.wide', w: 2560, h: 1440 },
];

/** A side of a new image: a whole number within 1..8192; anything that is not a number is 1080. */
export function newImageSide(value: unknown): number {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
  if (!Number.isFinite(n)) return DEFAULT_SIDE;
  return Math.min(NEW_IMAGE_MAX, Math.max(1, Math.round(n)));
}

/** Draws the blank image and opens it in the editor; false when it could not be made. */
export async function createBlankImage(width: number, height: number, transparent: boolean): Promise<boolean> {
  const w = newImageSide(width);
  const h = newImageSide(height);
  const canvas = document.createElement('canvas');
  canvas.width = w;
  canvas.height = h;
  const ctx = canvas.getContext('2d');
  if (!ctx) return false;
  if (!transparent) {
    ctx.fillStyle = '#ffffff';
    ctx.fillRect(0, 0, w, h);
  }
  const s = useStore.getState();
  try {
    const editor = await createDocFromPng(canvas.toDataURL('image/png'), translate('start.newImage.fileName'));
    s.setProject(null, null);
    s.setCloudProject(null);
    s.setEditorMode(null);
    s.setEditor(editor);
    s.setView('editor');
    return true;
  } catch (err) {
    s.showToast(errText(err));
    return false;
  }
}

export function NewImageDialog({ onClose }: { onClose: () => void }) {
  const [w, setW] = useState('1920');
  const [h, setH] = useState('1080');
  const [transparent, setTransparent] = useState(false);
  const [clip, setClip] = useState<{ w: number; h: number } | null>(null);
  const [creating, setCreating] = useState(false);

  useEffect(() => {
    let alive = true;
    void readClipboardImage().then((img) => {
      if (!alive || !img) return;
      setClip({ w: img.width, h: img.height });
      setW(String(img.width));
      setH(String(img.height));
    });
    return () => {
      alive = false;
    };
  }, []);

  const create = async () => {
    if (creating) return;
    setCreating(true);
    const ok = await createBlankImage(newImageSide(w), newImageSide(h), transparent);
    setCreating(false);
    if (ok) onClose();
  };

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        onClose();
      } else if (e.key === 'Enter') {
        e.preventDefault();
        void create();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  });

  const current = { w: newImageSide(w), h: newImageSide(h) };
  return (
    <div className="modal-overlay" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className="modal-card new-blank" role="dialog" aria-modal="true" aria-label={translate('start.newImage.title')}>
        <h3>
          {translate('start.newImage.title')} <span className="mono">{`${current.w}×${current.h}`}</span>
        </h3>
        <div className="chip-row new-blank-chips">
          {NEW_IMAGE_PRESETS.map((p) => (
            <button
              key={p.key}
              type="button"
              className={`chip${current.w === p.w && current.h === p.h ? ' on' : ''}`}
              onClick={() => {
                setW(String(p.w));
                setH(String(p.h));
              }}
            >
              {translate(p.key)}
            </button>
          ))}
        </div>
        {clip ? <p className="modal-note">{translate('start.newImage.clipboardSize', { w: clip.w, h: clip.h })}</p> : null}
        <div className="new-blank-size">
          <label className="field-row">
            <span>{translate('start.newImage.width')}</span>
            <input type="number" min={1} max={NEW_IMAGE_MAX} value={w} onChange={(e) => setW(e.target.value)} onBlur={() => setW(String(newImageSide(w)))} />
          </label>
          <label className="field-row">
            <span>{translate('start.newImage.height')}</span>
            <input type="number" min={1} max={NEW_IMAGE_MAX} value={h} onChange={(e) => setH(e.target.value)} onBlur={() => setH(String(newImageSide(h)))} />
          </label>
        </div>
        <div className="chip-row new-blank-bg">
          <button type="button" className={`chip${transparent ? '' : ' on'}`} onClick={() => setTransparent(false)}>
            {translate('start.newImage.white')}
          </button>
          <button type="button" className={`chip${transparent ? ' on' : ''}`} onClick={() => setTransparent(true)}>
            {translate('start.newImage.transparent')}
          </button>
        </div>
        <div className="modal-actions new-blank-actions">
          <button type="button" className="btn" onClick={onClose}>
            {translate('common.cancel')}
          </button>
          <button type="button" className="btn primary" disabled={creating} onClick={() => void create()}>
            {translate(creating ? 'start.newImage.creating' : 'start.newImage.create')}
          </button>
        </div>
      </div>
    </div>
  );
}

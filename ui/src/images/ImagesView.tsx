// The Images view ("bilder"): the media library as a searchable grid, with
// files added from disk or fetched from Kestro, and videos sent to the finish flow.
import { useCallback, useEffect, useMemo, useState, useSyncExternalStore } from 'react';
import { translate } from '../i18n';
import { convertFileSrc, dialog, makeThumb, mediaLibraryImport } from '../ipc';
import { kestroMediaPicker, onKestroMediaPickerChange } from '../library/kestroPicker';
import {
  loadMediaLibrary,
  mediaLibraryReady,
  newMediaEntry,
  saveMediaLibrary,
  type MediaLibraryEntry,
} from '../library/mediaLibrary';
import { pathStem } from '../project/recent';
import { useStore } from '../store';
import './images.css';

// Sound files are added elsewhere (the reel's audio), not from this view.
export const IMAGES_VIEW_EXTENSIONS = [
  'jpg', 'jpeg', 'png', 'webp', 'heic', 'heif', 'tiff', 'tif', 'bmp', 'gif', 'avif', 'mov', 'mp4', 'm4v', 'webm',
];

export function matchesQuery(entry: MediaLibraryEntry, query: string): boolean {
  const q = query.trim().toLowerCase();
  if (!q) return true;
  if ((entry.name ?? '').toLowerCase().includes(q)) return true;
  return Array.isArray(entry.tags) && entry.tags.some((t) => typeof t === 'string' && t.toLowerCase().includes(q));
}

export interface AddResult {
  list: MediaLibraryEntry[];
  added: number;
}

// New entries first, each path once; thumbnails for images, none when one fails.
export async function addImportedPaths(paths: readonly string[], list: readonly MediaLibraryEntry[]): Promise<AddResult> {
  let next = [...list];
  for (const path of paths) {
    if (next.some((e) => e.path === path)) continue;
    const entry = newMediaEntry(path);
    const thumb = entry.kind === 'image' ? await makeThumb(path).catch(() => null) : null;
    next = [thumb ? { ...entry, thumbnailPath: thumb } : entry, ...next];
  }
  return { list: next, added: paths.length };
}

function usePicker() {
  return useSyncExternalStore(onKestroMediaPickerChange, kestroMediaPicker, kestroMediaPicker);
}

function PlayGlyph() {
  return (
    <svg className="bilder-video" width="22" height="22" viewBox="0 0 22 22" aria-hidden="true">
      <circle cx="11" cy="11" r="10" fill="rgba(0,0,0,.55)" />
      <path d="M9 7l6 4-6 4z" fill="#fff" />
    </svg>
  );
}

function NoteGlyph() {
  return (
    <svg className="bilder-video" width="22" height="22" viewBox="0 0 22 22" aria-hidden="true">
      <circle cx="11" cy="11" r="10" fill="rgba(0,0,0,.55)" />
      <path d="M9 15.5V7.5l6-1.5v7.5" fill="none" stroke="#fff" strokeWidth="1.5" />
      <circle cx="8" cy="15.5" r="1.6" fill="#fff" />
      <circle cx="14" cy="14" r="1.6" fill="#fff" />
    </svg>
  );
}

function EmptyIcon() {
  return (
    <svg width="40" height="36" viewBox="0 0 40 36" fill="none" stroke="currentColor" strokeWidth="1.7" strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
      <rect x="3" y="3" width="34" height="30" rx="4" />
      <path d="M3 27l10-10 8 8 6-6 10 10" />
      <circle cx="28" cy="11" r="3" />
    </svg>
  );
}

function Tile({ entry, onRemove, onPublish }: { entry: MediaLibraryEntry; onRemove(): void; onPublish(): void }) {
  const [broken, setBroken] = useState(false);
  const art = entry.kind === 'image' || entry.thumbnailPath ? convertFileSrc(entry.thumbnailPath || entry.path) : null;
  return (
    <figure className="bilder-item" data-kind={entry.kind} data-path={entry.path}>
      <div className="bilder-art">
        {art && !broken && <img src={art} alt="" loading="lazy" decoding="async" onError={() => setBroken(true)} />}
        {entry.kind === 'video' && <PlayGlyph />}
        {entry.kind === 'audio' && <NoteGlyph />}
        {entry.kestro && (
          <span className="bilder-synced" title={translate('editor.bilder.synced')} aria-label={translate('editor.bilder.synced')}>
            ✓
          </span>
        )}
        <button
          type="button"
          className="bilder-remove"
          title={translate('editor.bilder.removeTitle')}
          aria-label={translate('editor.bilder.removeLabel', { name: entry.name })}
          onClick={onRemove}
        >
          ×
        </button>
        {entry.kind === 'video' && (
          <button type="button" className="bilder-publish" onClick={onPublish}>
            {translate('editor.media.publishVideo')}
          </button>
        )}
      </div>
      <figcaption>{entry.name}</figcaption>
    </figure>
  );
}

export function ImagesView() {
  const [list, setList] = useState<MediaLibraryEntry[]>(() => loadMediaLibrary());
  const [query, setQuery] = useState('');
  const connected = useStore((s) => s.ksConnected);
  const workspaceId = useStore((s) => s.ksWorkspaceId);
  const picker = usePicker();

  const reload = useCallback(() => setList(loadMediaLibrary()), []);
  useEffect(() => {
    let alive = true;
    void mediaLibraryReady().then(() => alive && reload());
    return () => {
      alive = false;
    };
  }, [reload]);

  const shown = useMemo(() => list.filter((e) => matchesQuery(e, query)), [list, query]);
  const synced = list.filter((e) => e.kestro).length;

  async function add() {
    const s = useStore.getState();
    let chosen: string | string[] | null;
    try {
      chosen = await dialog.open({
        multiple: true,
        filters: [{ name: translate('editor.bilder.title'), extensions: IMAGES_VIEW_EXTENSIONS }],
      });
    } catch {
      return;
    }
    const paths = chosen === null ? [] : Array.isArray(chosen) ? chosen : [chosen];
    if (paths.length === 0) return;
    s.setBusy(translate('editor.bilder.adding'));
    try {
      const answered = await mediaLibraryImport(paths);
      // The list as it is now: other views may have changed it meanwhile.
      const { list: next, added } = await addImportedPaths(answered, loadMediaLibrary());
      await saveMediaLibrary(next);
      setList(loadMediaLibrary());
      useStore.getState().showToast(translate('editor.bilder.added', { n: added }));
    } catch {
      useStore.getState().showToast(translate('editor.bilder.addFailed'));
    } finally {
      useStore.getState().setBusy(null);
    }
  }

  async function fromKestro() {
    const open = kestroMediaPicker();
    if (!open) return;
    const fetched = await open({ kinds: ['image', 'video'], multiple: true }).catch(() => null);
    reload();
    if (!fetched || fetched.length === 0) return;
    const n = fetched.length;
    useStore.getState().showToast(translate(n === 1 ? 'editor.bilder.fetchedOne' : 'editor.bilder.fetchedMany', { n }));
  }

  async function remove(entry: MediaLibraryEntry) {
    await saveMediaLibrary(loadMediaLibrary().filter((e) => e.id !== entry.id));
    reload();
  }

  function publish(entry: MediaLibraryEntry) {
    const s = useStore.getState();
    if (entry.kestro && entry.kestro.workspaceId !== s.ksWorkspaceId) {
      s.showToast(translate('editor.bilder.otherWorkspace'));
      return;
    }
    s.openFinish({
      source: 'work',
      intent: 'publish',
      title: pathStem(entry.name),
      asset: { kind: 'video', path: entry.path, coverPath: entry.thumbnailPath ?? '', durationSec: 0, width: 0, height: 0 },
    });
  }

  const empty = list.length === 0;
  return (
    <section className="bilder" data-view-root="bilder" data-workspace={workspaceId}>
      <header className="bilder-head">
        <div className="bilder-title-row">
          <h2 className="bilder-title">{translate('editor.bilder.title')}</h2>
          <span className={`bilder-badge${connected ? ' on' : ''}`}>
            {translate(connected ? 'editor.bilder.shared' : 'editor.bilder.localOnly')}
          </span>
        </div>
        <p className="bilder-line">
          {translate('editor.bilder.count', { n: list.length })}
          {synced > 0 && <> · {translate('editor.bilder.syncedCount', { n: synced })}</>}
          {' · '}
          {translate('editor.bilder.sameBank')}
        </p>
        {!empty && (
          <div className="bilder-tools">
            <input
              type="search"
              className="bilder-search"
              value={query}
              aria-label={translate('editor.bilder.searchLabel')}
              placeholder={translate('editor.bilder.searchPlaceholder')}
              onChange={(e) => setQuery(e.target.value)}
            />
            <span className="bilder-tools-gap" />
            {connected && picker && (
              <button type="button" className="bilder-add ghost" onClick={() => void fromKestro()}>
                {translate('editor.bilder.fromKestro')}
              </button>
            )}
            <button type="button" className="bilder-add" onClick={() => void add()}>
              {translate('editor.bilder.add')}
            </button>
          </div>
        )}
      </header>
      {empty ? (
        <div className="bilder-empty">
          <div className="bilder-empty-card">
            <EmptyIcon />
            <h3>{translate('editor.bilder.emptyTitle')}</h3>
            <p>{translate('editor.bilder.emptyBody')}</p>
            <div className="bilder-empty-actions">
              <button type="button" className="bilder-add" onClick={() => void add()}>
                {translate('editor.bilder.chooseFiles')}
              </button>
              {connected && picker && (
                <button type="button" className="bilder-add ghost" onClick={() => void fromKestro()}>
                  {translate('editor.bilder.fromKestro')}
                </button>
              )}
            </div>
          </div>
        </div>
      ) : shown.length === 0 ? (
        <div className="bilder-empty">
          <div className="bilder-empty-card">
            <EmptyIcon />
            <h3>{translate('editor.bilder.noMatchTitle')}</h3>
            <p>{translate('editor.bilder.noMatchBody')}</p>
          </div>
        </div>
      ) : (
        <div className="bilder-grid">
          {shown.map((entry) => (
            <Tile key={entry.id} entry={entry} onRemove={() => void remove(entry)} onPublish={() => publish(entry)} />
          ))}
        </div>
      )}
    </section>
  );
}

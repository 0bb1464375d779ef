// The editor's media tab (insert card, the media library with Kestro sync and
// video publishing), the profile's logos and the brand and template dialogs.
import { useCallback, useEffect, useRef, useState } from 'react';
import { create } from 'zustand';
import { translate } from '../../i18n';
import { convertFileSrc, dialog, errText } from '../../ipc';
import { ksUpload } from '../../ipc/commands';
import { addMedia, loadMediaLibrary, mediaLibraryReady, saveMediaLibrary, type MediaLibraryEntry } from '../../library/mediaLibrary';
import { pathStem } from '../../project/recent';
import { useStore } from '../../store';
import { useEditorUi, useSession } from '../EditorView';
import { applyBrandProfile, designProfile, insertImageOrLogo, insertLabel, liveSlotMarks, MEDIA_EXTENSIONS, placeFromLibrary, saveAsTemplate, useProfileLogo } from './editorImages';
import './images.css';

type ImagesDialog = 'brand' | 'template' | null;
const useDialog = create<{ open: ImagesDialog }>(() => ({ open: null }));
export const openImagesDialog = (open: ImagesDialog) => useDialog.setState({ open });

// ---------------------------------------------------------------- the media library

export interface SyncOutcome {
  synced: number;
  failed: number;
  skipped: number;
  attempted: number;
}

/** Uploads the images and videos not yet synced, one by one; the successes are stored on their entries. */
export async function syncMedia(workspace: string, upload = ksUpload, now = Date.now): Promise<SyncOutcome> {
  const links = new Map<string, NonNullable<MediaLibraryEntry['kestro']>>();
  let failed = 0;
  let skipped = 0;
  let attempted = 0;
  for (const entry of loadMediaLibrary()) {
    if (entry.kind === 'audio' || entry.kestro?.workspaceId === workspace) continue;
    if (entry.kestro) {
      skipped++;
      continue;
    }
    attempted++;
    try {
      const r = await upload(entry.path, workspace, null);
      links.set(entry.id, { workspaceId: workspace, url: r.url, mediaId: r.mediaId ?? '', syncedAt: now() });
    } catch {
      failed++;
    }
  }
  // The list as it is now: the uploads took a while and other views may have changed it.
  if (links.size > 0) await saveMediaLibrary(loadMediaLibrary().map((e) => (links.has(e.id) ? { ...e, kestro: links.get(e.id) } : e)));
  return { synced: links.size, failed, skipped, attempted };
}

export function syncMessage(o: SyncOutcome): string {
  if (o.attempted === 0) return translate('editor.toast.nothingToSync') + (o.skipped > 0 ? translate('editor.toast.syncSkippedLeft', { n: o.skipped }) : '');
  if (o.synced === 0) return translate('editor.toast.syncNone');
  const failed = o.failed > 0 ? translate('editor.toast.syncFailedCount', { n: o.failed }) : '';
  return translate('editor.toast.synced', { n: o.synced, failed }) + (o.skipped > 0 ? translate('editor.toast.syncSkippedWere', { n: o.skipped }) : '');
}

function useLibrary(): [MediaLibraryEntry[], () => void] {
  const [list, setList] = useState(() => loadMediaLibrary());
  const reload = useCallback(() => setList(loadMediaLibrary()), []);
  useEffect(() => {
    let alive = true;
    void mediaLibraryReady().then(() => alive && reload());
    return () => {
      alive = false;
    };
  }, [reload]);
  return [list, reload];
}

function InsertCard() {
  const { editor } = useSession();
  // The label follows the page's objects.
  useEditorUi((s) => s.layers);
  useEditorUi((s) => s.activeIndex);
  return (
    <button type="button" className="insert-card" data-act="insert-image" onClick={() => void insertImageOrLogo(editor)}>
      <span className="insert-plus" aria-hidden="true">
        +
      </span>
      <span>{insertLabel(liveSlotMarks(editor))}</span>
    </button>
  );
}

function MediaTile({ entry, onPlace, onRemove, onPublish }: { entry: MediaLibraryEntry; onPlace(): void; onRemove(): void; onPublish(): void }) {
  const [broken, setBroken] = useState(false);
  const art = entry.kind === 'image' || entry.thumbnailPath ? convertFileSrc(entry.thumbnailPath || entry.path) : null;
  const video = entry.kind === 'video';
  return (
    <div className="media-tile" data-kind={entry.kind} data-path={entry.path}>
      <button
        type="button"
        className="media-art"
        title={video ? translate('editor.media.videoTitle', { name: entry.name }) : translate('editor.media.placeTitle', { name: entry.name })}
        onClick={onPlace}
      >
        {art && !broken ? <img src={art} alt="" loading="lazy" decoding="async" onError={() => setBroken(true)} /> : <span className="media-name">{entry.name}</span>}
        {video ? <span className="media-badge">▶ {translate('editor.media.videoBadge')}</span> : null}
        {entry.kestro ? (
          <span className="media-synced" title={translate('editor.media.synced')}>
            ✓
          </span>
        ) : null}
      </button>
      <button type="button" className="media-remove" aria-label={translate('editor.media.removeLabel', { name: entry.name })} onClick={onRemove}>
        ×
      </button>
      {video ? (
        <button type="button" className="media-publish" title={translate('editor.media.publishVideoTitle')} onClick={onPublish}>
          {translate('editor.media.publishVideo')}
        </button>
      ) : null}
    </div>
  );
}

export function MediaPanel() {
  const { editor } = useSession();
  const [list, reload] = useLibrary();
  const connected = useStore((s) => s.ksConnected);
  const shown = list.filter((e) => e.kind !== 'audio');

  async function add() {
    const chosen = await dialog.open({ multiple: true, filters: [{ name: translate('editor.media.filterName'), extensions: MEDIA_EXTENSIONS }] }).catch(() => null);
    const paths = chosen === null ? [] : Array.isArray(chosen) ? chosen : [chosen];
    if (paths.length === 0) return;
    try {
      const n = await addMedia(paths);
      reload();
      editor.env.toast(translate(n === 1 ? 'editor.toast.mediaSavedOne' : 'editor.toast.mediaSavedMany', { n }));
    } catch (err) {
      editor.env.toast(errText(err));
    }
  }

  async function sync() {
    const s = useStore.getState();
    if (!s.ksConnected) return editor.env.toast(translate('editor.toast.signInFirst'));
    if (!s.ksWorkspaceId) return editor.env.toast(translate('editor.toast.chooseWorkspace'));
    const outcome = await syncMedia(s.ksWorkspaceId);
    reload();
    editor.env.toast(syncMessage(outcome));
  }

  async function remove(entry: MediaLibraryEntry) {
    await saveMediaLibrary(loadMediaLibrary().filter((e) => e.id !== entry.id));
    reload();
  }

  function publish(entry: MediaLibraryEntry) {
    const s = useStore.getState();
    if (entry.kestro && entry.kestro.workspaceId !== s.ksWorkspaceId) return editor.env.toast(translate('editor.toast.videoOtherWorkspace'));
    s.openFinish({
      source: 'work',
      intent: 'publish',
      title: pathStem(entry.name),
      asset: { kind: 'video', path: entry.path, coverPath: entry.thumbnailPath ?? '', durationSec: 0, width: 0, height: 0 },
    });
  }

  return (
    <section className="tool-section grow media-panel" data-section="media">
      <InsertCard />
      <div className="tool-section-head">
        <h3>{translate('editor.media.title')}</h3>
        <span className="media-actions">
          {connected ? (
            <button type="button" className="btn xs" data-act="sync" onClick={() => void sync()}>
              {translate('editor.media.sync')}
            </button>
          ) : null}
          <button type="button" className="btn xs" data-act="add-media" onClick={() => void add()}>
            {translate('editor.media.add')}
          </button>
        </span>
      </div>
      <p className="tool-note">{translate(connected ? 'editor.media.signedIn' : 'editor.media.notSignedIn')}</p>
      {shown.length === 0 ? (
        <div className="empty-library">
          <strong>{translate('editor.media.emptyTitle')}</strong>
          <p>{translate('editor.media.emptyBody')}</p>
        </div>
      ) : (
        <div className="media-grid">
          {shown.map((entry) => (
            <MediaTile key={entry.id} entry={entry} onPlace={() => void placeFromLibrary(editor, entry)} onRemove={() => void remove(entry)} onPublish={() => publish(entry)} />
          ))}
        </div>
      )}
    </section>
  );
}

// ---------------------------------------------------------------- the properties tab

export function BrandAndTemplate() {
  const { editor } = useSession();
  useEditorUi((s) => s.brandProfileId);
  const profile = designProfile(editor);
  const logos = profile?.logos ?? [];
  return (
    <div className="brand-extras" data-section="brand">
      {logos.length > 0 ? (
        <div className="logo-tray" aria-label={translate('editor.inspector.profileLogo')}>
          <div className="tool-note">{translate('editor.inspector.profileLogo')}</div>
          <div className="logo-row">
            {logos.map((logo) => (
              <button key={logo.id} type="button" className="logo-chip" title={translate('editor.inspector.useLogo', { name: logo.name })} onClick={() => void useProfileLogo(editor, logo)}>
                <img src={convertFileSrc(logo.thumbnailPath || logo.path)} alt={logo.name} />
              </button>
            ))}
          </div>
        </div>
      ) : null}
      <div className="chip-row">
        {profile ? (
          <button type="button" className="btn xs" data-act="apply-profile" onClick={() => openImagesDialog('brand')}>
            {translate('editor.inspector.applyProfile', { name: profile.name })}
          </button>
        ) : null}
        <button type="button" className="btn xs" data-act="save-template" onClick={() => openImagesDialog('template')}>
          {translate('editor.inspector.saveAsTemplate')}
        </button>
      </div>
    </div>
  );
}

// ---------------------------------------------------------------- dialogs

function useKeys(onEnter: () => void, onEscape: () => void) {
  const latest = useRef({ onEnter, onEscape });
  latest.current = { onEnter, onEscape };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Enter' && e.key !== 'Escape') return;
      e.preventDefault();
      e.stopImmediatePropagation();
      if (e.key === 'Enter') latest.current.onEnter();
      else latest.current.onEscape();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, []);
}

function BrandDialog() {
  const { editor } = useSession();
  const profile = designProfile(editor);
  const [allPages, setAllPages] = useState(true);
  const [fonts, setFonts] = useState(true);
  const [palette, setPalette] = useState(true);
  const close = () => openImagesDialog(null);
  const apply = () => {
    if (!fonts && !palette) return;
    close();
    void applyBrandProfile(editor, { allPages, fonts, palette });
  };
  useKeys(apply, close);
  if (!profile) return null;
  const n = editor.pages.length;
  return (
    <div className="modal-overlay" onMouseDown={(e) => e.target === e.currentTarget && close()}>
      <div className="modal-card" role="dialog" aria-modal="true" data-dialog="brand">
        <h3>{translate('editor.brand.applyTitle', { name: profile.name })}</h3>
        <div className="field-row" role="radiogroup" aria-label={translate('editor.brand.scope')}>
          <span>{translate('editor.brand.scope')}</span>
          <button type="button" className={`chip${!allPages ? ' on' : ''}`} onClick={() => setAllPages(false)}>
            {translate('editor.brand.thisPage')}
          </button>
          <button type="button" className={`chip${allPages ? ' on' : ''}`} onClick={() => setAllPages(true)}>
            {translate('editor.brand.allPages', { n })}
          </button>
        </div>
        <label className="field-row check-row">
          <input type="checkbox" checked={fonts} onChange={(e) => setFonts(e.target.checked)} />
          <span>{`${translate('common.font')}: ${profile.headingFont} · ${profile.bodyFont}`}</span>
        </label>
        <label className="field-row check-row">
          <input type="checkbox" checked={palette} onChange={(e) => setPalette(e.target.checked)} />
          <span>{translate('editor.brand.palette')}</span>
        </label>
        <div className="modal-actions">
          <button type="button" className="btn" onClick={close}>
            {translate('common.cancel')}
          </button>
          <button type="button" className="btn primary" disabled={!fonts && !palette} onClick={apply}>
            {translate('editor.brand.apply')}
          </button>
        </div>
      </div>
    </div>
  );
}

function TemplateDialog() {
  const { editor } = useSession();
  const [name, setName] = useState(editor.meta.title);
  const [replaceable, setReplaceable] = useState(true);
  const input = useRef<HTMLInputElement>(null);
  const close = () => openImagesDialog(null);
  const save = async () => {
    if (!name.trim()) return;
    if (await saveAsTemplate(editor, name, replaceable)) close();
  };
  useKeys(() => void save(), close);
  useEffect(() => input.current?.select(), []);
  const n = editor.pages.length;
  const page = editor.pages[editor.activeIndex]?.doc ?? editor.page;
  return (
    <div className="modal-overlay" onMouseDown={(e) => e.target === e.currentTarget && close()}>
      <div className="modal-card" role="dialog" aria-modal="true" data-dialog="template">
        <h3>{translate('editor.template.title')}</h3>
        <p className="tool-note">{`${translate(n === 1 ? 'editor.template.page' : 'editor.template.pages', { n })} · ${page.w} × ${page.h} px`}</p>
        <label className="field-row">
          <span>{translate('common.name')}</span>
          <input ref={input} type="text" value={name} autoFocus required onChange={(e) => setName(e.target.value)} />
        </label>
        <label className="field-row check-row">
          <input type="checkbox" checked={replaceable} onChange={(e) => setReplaceable(e.target.checked)} />
          <span>{translate('editor.template.replaceablePhotos')}</span>
        </label>
        <div className="modal-actions">
          <button type="button" className="btn" onClick={close}>
            {translate('common.cancel')}
          </button>
          <button type="button" className="btn primary" disabled={!name.trim()} onClick={() => void save()}>
            {translate('editor.template.save')}
          </button>
        </div>
      </div>
    </div>
  );
}

export function ImagesDialogs() {
  const open = useDialog((s) => s.open);
  if (open === 'brand') return <BrandDialog />;
  if (open === 'template') return <TemplateDialog />;
  return null;
}

// The start screen: what to create, the work to continue, the image to try and
// the template library.
import { memo, startTransition, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { translate, translatePlural } from '../i18n';
import { convertFileSrc, dialog, ksProjectList, listLocalProjects, openProjectFile, recoveryList, templateList } from '../ipc';
import type { KsProjectSummary, LocalProjectSummary, RecoveryInfo, UserTemplateSummary } from '../ipc/types';
import { NewImageDialog } from '../editor/NewImageDialog';
import { choosePdfToImport } from '../pdfImport/flow';
import { TemplateSyncSummary, TemplateSyncToggle } from '../templateSync/TemplateSyncToggle';
import { WorkspaceTemplatesGrid } from '../templateSync/WorkspaceTemplatesGrid';
import { AiStartButton } from '../ai';
import { openReelStartSheet } from '../reel/startSheet';
import { openPresentationWorkshop } from '../presentation/workshopHost';
import { loadMediaLibrary, mediaLibraryReady, type MediaLibraryEntry } from '../library/mediaLibrary';
import { PROJECTS_CHANGED_EVENT, parseDesignDocument, readRecentProjects, removeRecentProject } from '../project';
import { useStore } from '../store';
import type { BuiltInTemplate } from '../templates/builtIn';
import { TemplateCanvasPreview, TemplatePreview } from '../templates/previews';
import { preloadTemplatesViewWhenIdle } from '../templates/load';
import { afterFirstFrame, useFirstScreenful } from '../shell/stepwise';
import {
  createBlankDesign,
  deleteSavedTemplate,
  discardDraft,
  importMediaToLibrary,
  mediaName,
  openBuiltInTemplate,
  openCloudDesign,
  openSavedTemplate,
  openStoredDesign,
  prepareTryImage,
  restoreDraft,
  type TryImage,
} from './actions';
import {
  CUSTOM_PRESETS,
  IMAGE_EXTENSIONS,
  MEDIA_EXTENSIONS,
  START_FORMATS,
  blankSide,
  continueRow,
  dayLabel,
  designKindLabel,
  dismissDesign,
  droppedMediaAction,
  nameWithoutPageCount,
  readDismissed,
  readFeedAspect,
  relativeTimeLabel,
  saveFeedAspect,
  savedTemplates,
  templatesForFilter,
  type FeedAspect,
  type StartFilter,
  sameFields,
  unlessSame,
} from './rules';
import './start.css';
import '../templateSync/templateSync.css';

export interface DroppedMedia {
  id: number;
  paths: string[];
}

export interface MenuCommandRecord {
  id: number;
  command: 'new-design';
}

export interface StartScreenProps {
  onOpenPaths(paths: string[]): void | Promise<void>;
  onPaste(): Promise<boolean>;
  onOpenBatch(): void;
  droppedMedia: DroppedMedia | null;
  appCommand: MenuCommandRecord | null;
}

const CONTINUE_SHOWN = 7;
const RECOVERIES_SHOWN = 3;
const CLOUD_SHOWN = 6;
const THUMBNAILS_LOADED = 10;
const RECENT_MEDIA_SHOWN = 7;
/** How old the time that labels are told from may be on a new showing. */
const LABELS_KEPT_MS = 30_000;

const toast = (text: string) => useStore.getState().showToast(text);

// A menu command or a drop reaches the screen as a record that outlives it: each acts once, not again
// whenever the screen is shown anew.
const handled = { command: 0, drop: 0 };

// ---------------------------------------------------------------- loading

// The shell keeps the screen in the document between showings and stops its effects while it is hidden, so
// every effect below that reads something runs again on each showing. The lists it read are kept here too,
// for a screen made anew (after a reload of the shell's root).
const shown = {
  designs: [] as LocalProjectSummary[],
  drafts: [] as RecoveryInfo[],
  thumbs: {} as Record<string, string>,
  thumbsAsked: new Set<string>(),
  saved: [] as UserTemplateSummary[],
};

function useStoredWork() {
  const [designs, setDesignsState] = useState<LocalProjectSummary[]>(shown.designs);
  const [drafts, setDraftsState] = useState<RecoveryInfo[]>(shown.drafts);
  const [thumbs, setThumbs] = useState<Record<string, string>>(shown.thumbs);
  const thumbsAsked = useRef(shown.thumbsAsked);
  const setDesigns = useCallback((list: LocalProjectSummary[]) => setDesignsState((shown.designs = unlessSame(shown.designs, list))), []);
  const setDrafts = useCallback((list: RecoveryInfo[]) => setDraftsState((shown.drafts = unlessSame(shown.drafts, list))), []);

  const loadDesigns = useCallback(async () => {
    const list = await listLocalProjects().catch(() => [] as LocalProjectSummary[]);
    setDesigns(Array.isArray(list) ? list : []);
  }, [setDesigns]);
  const loadDrafts = useCallback(async () => {
    const list = await recoveryList().catch(() => [] as RecoveryInfo[]);
    setDrafts(Array.isArray(list) ? list : []);
  }, [setDrafts]);

  useEffect(() => {
    void loadDesigns();
    void loadDrafts();
    const changed = () => {
      void loadDesigns();
      void loadDrafts();
    };
    const focus = () => void loadDesigns();
    const visible = () => document.visibilityState === 'visible' && void loadDesigns();
    window.addEventListener(PROJECTS_CHANGED_EVENT, changed);
    window.addEventListener('focus', focus);
    document.addEventListener('visibilitychange', visible);
    return () => {
      window.removeEventListener(PROJECTS_CHANGED_EVENT, changed);
      window.removeEventListener('focus', focus);
      document.removeEventListener('visibilitychange', visible);
    };
  }, [loadDesigns, loadDrafts]);

  // The first page's thumbnail of the first designs, read once per file and change.
  useEffect(() => {
    let alive = true;
    for (const d of designs.slice(0, THUMBNAILS_LOADED)) {
      const key = `${d.path}:${d.updatedAt}`;
      if (thumbsAsked.current.has(key)) continue;
      thumbsAsked.current.add(key);
      void openProjectFile(d.path)
        .then((json) => {
          const thumb = parseDesignDocument(json).pages[0]?.thumbnail;
          if (alive && typeof thumb === 'string' && thumb !== '') setThumbs((t) => (shown.thumbs = { ...t, [d.path]: thumb }));
        })
        .catch(() => {});
    }
    return () => {
      alive = false;
    };
  }, [designs]);

  return { designs, drafts, setDrafts, thumbs };
}

function useSavedTemplates() {
  const [list, setListState] = useState<UserTemplateSummary[]>(shown.saved);
  const [loaded, setLoaded] = useState(false);
  const setList = useCallback((next: UserTemplateSummary[]) => setListState((shown.saved = unlessSame(shown.saved, next))), []);
  useEffect(() => {
    let alive = true;
    // "Loaded" tells that this showing's read has answered; until then the list of the last one stays.
    setLoaded(false);
    void templateList()
      .then((all) => alive && setList(savedTemplates(Array.isArray(all) ? all : [])))
      .catch(() => alive && setList([]))
      .finally(() => alive && setLoaded(true));
    return () => {
      alive = false;
    };
  }, [setList]);
  return [list, setList, loaded] as const;
}

interface CloudCard {
  id: string;
  title: string;
  pageCount: number;
}

function cloudCard(summary: KsProjectSummary): CloudCard | null {
  if (typeof summary.id !== 'string' || summary.kind === 'template') return null;
  const pages = Number(summary.pageCount ?? summary.page_count ?? 1);
  return { id: summary.id, title: typeof summary.title === 'string' && summary.title ? summary.title : translate('work.doc.untitled'), pageCount: Number.isFinite(pages) && pages > 0 ? pages : 1 };
}

function useCloudProjects() {
  const connected = useStore((s) => s.ksConnected);
  const workspace = useStore((s) => s.ksWorkspaceId);
  const [state, setState] = useState<{ loading: boolean; list: CloudCard[] }>({ loading: false, list: [] });
  useEffect(() => {
    if (!connected || !workspace) {
      setState({ loading: false, list: [] });
      return;
    }
    let alive = true;
    setState((s) => (s.loading ? s : { ...s, loading: true }));
    void ksProjectList(workspace)
      .then((list) => alive && setState({ loading: false, list: (Array.isArray(list) ? list : []).map(cloudCard).filter((c): c is CloudCard => c !== null) }))
      .catch(() => alive && setState({ loading: false, list: [] }));
    return () => {
      alive = false;
    };
  }, [connected, workspace]);
  return { connected: connected && !!workspace, ...state };
}

function useMediaLibrary() {
  const [list, setList] = useState<MediaLibraryEntry[]>(() => loadMediaLibrary());
  const reload = useCallback(() => setList(loadMediaLibrary()), []);
  useEffect(() => {
    let alive = true;
    void mediaLibraryReady().then(() => alive && reload());
    return () => {
      alive = false;
    };
  }, [reload]);
  return [list, reload] as const;
}

// ---------------------------------------------------------------- pieces

function FormatPicker({
  filter,
  customOpen,
  onFilter,
  onCustom,
}: {
  filter: StartFilter;
  customOpen: boolean;
  onFilter(filter: StartFilter): void;
  onCustom(): void;
}) {
  const setView = useStore((s) => s.setView);
  return (
    <div className="format-picker" role="group" aria-label={translate('start.formats.choose')}>
      {START_FORMATS.map((format) => {
        const a = format.action;
        const pressed = (a.kind === 'filter' && a.filter === filter) || (a.kind === 'custom' && customOpen);
        const choose = () => {
          if (a.kind === 'filter') onFilter(a.filter);
          else if (a.kind === 'work') setView('work');
          else if (a.kind === 'reel') openReelStartSheet(null);
          else if (a.kind === 'blank') void createBlankDesign(a.w, a.h, false);
          else onCustom();
        };
        return (
          <button key={format.id} type="button" className="format-tile" data-format={format.id} aria-pressed={pressed} onClick={choose}>
            <span className="format-shape" style={{ aspectRatio: String(format.aspect) }} />
            <span className="format-name">{translate(format.nameKey)}</span>
            <span className="format-size">{'text' in format.size ? format.size.text : translate(format.size.key)}</span>
          </button>
        );
      })}
    </div>
  );
}

function CustomPanel({ onClose }: { onClose(): void }) {
  const [w, setW] = useState('1920');
  const [h, setH] = useState('1080');
  const [transparent, setTransparent] = useState(false);
  const create = () => {
    onClose();
    void createBlankDesign(blankSide(w), blankSide(h), transparent);
  };
  return (
    <div className="start-custom" data-custom-panel>
      <div className="start-custom-presets">
        {CUSTOM_PRESETS.map((p) => (
          <button
            key={p.key}
            type="button"
            className={`chip${blankSide(w) === p.w && blankSide(h) === p.h ? ' on' : ''}`}
            aria-pressed={blankSide(w) === p.w && blankSide(h) === p.h}
            onClick={() => {
              setW(String(p.w));
              setH(String(p.h));
            }}
          >
            {translate(p.key)} <small>{`${p.w} × ${p.h}`}</small>
          </button>
        ))}
      </div>
      <label>
        {translate('start.newImage.width')}
        <input type="number" min={1} max={8000} value={w} data-custom-width onChange={(e) => setW(e.target.value)} />
      </label>
      <label>
        {translate('start.newImage.height')}
        <input type="number" min={1} max={8000} value={h} data-custom-height onChange={(e) => setH(e.target.value)} />
      </label>
      <div className="start-custom-bg" role="radiogroup">
        {[false, true].map((t) => (
          <button key={String(t)} type="button" className={`chip${transparent === t ? ' on' : ''}`} role="radio" aria-checked={transparent === t} onClick={() => setTransparent(t)}>
            {translate(t ? 'start.newImage.transparent' : 'start.newImage.white')}
          </button>
        ))}
      </div>
      <div className="start-custom-actions">
        <button type="button" className="btn sm" onClick={onClose}>
          {translate('common.cancel')}
        </button>
        <button type="button" className="btn sm primary" data-custom-create onClick={create}>
          {translate('start.newImage.create')}
        </button>
      </div>
    </div>
  );
}

function PaperSketch({ w, h, presentation }: { w: number; h: number; presentation?: boolean }) {
  return (
    <span className={`start-project-paper${presentation ? ' is-wide' : ''}`} style={{ aspectRatio: `${w > 0 ? w : 1} / ${h > 0 ? h : 1}` }}>
      <i />
      <i />
      <i />
    </span>
  );
}

function CardMenu({ label, onRemove }: { label: string; onRemove(): void }) {
  const [open, setOpen] = useState(false);
  return (
    <div className="recent-menu">
      <button type="button" className="recent-menu-trigger" aria-label={label} aria-expanded={open} onClick={() => setOpen(!open)}>
        …
      </button>
      {open && (
        <div className="recent-card-menu" role="menu">
          <button
            type="button"
            role="menuitem"
            title={translate('start.home.removeFromRecentHint')}
            onClick={() => {
              setOpen(false);
              onRemove();
            }}
          >
            {translate('start.home.removeFromRecent')}
          </button>
        </div>
      )}
    </div>
  );
}

function ContinueSection({ designs, thumbs, onOpenPaths, now }: { designs: LocalProjectSummary[]; thumbs: Record<string, string>; onOpenPaths(paths: string[]): void | Promise<void>; now: number }) {
  const [dismissed, setDismissed] = useState(() => readDismissed());
  const [recent, setRecent] = useState(() => readRecentProjects());
  const [all, setAll] = useState(false);
  // Read again on each showing: another view may have opened a file or dismissed a design meanwhile.
  useEffect(() => {
    const read = readDismissed();
    setDismissed((d) => (sameFields(d, read) ? d : read));
    setRecent((r) => unlessSame(r, readRecentProjects()));
  }, []);
  const row = useMemo(() => continueRow(designs, dismissed, recent), [designs, dismissed, recent]);
  if (row.designs.length === 0 && row.recentFiles.length === 0) return null;
  const shown = all ? row.designs : row.designs.slice(0, CONTINUE_SHOWN);
  return (
    <section className="start-continue" data-section="continue">
      <div className="start-section-head">
        <h2>{translate(all ? 'start.home.allDesigns' : 'start.home.recent')}</h2>
        {row.designs.length > CONTINUE_SHOWN && (
          <button type="button" className="start-section-link" onClick={() => setAll(!all)}>
            {all ? translate('start.home.showFewer') : translate('start.home.showAllCount', { n: row.designs.length })}
          </button>
        )}
      </div>
      {shown.length > 0 && (
        <div className={`start-recent-row${all ? ' is-all' : ''}`}>
          {shown.map((d) => (
            <div key={d.path} className="start-project-card" data-design={d.path}>
              <button type="button" className="start-project-open" aria-label={translate('start.home.openNamed', { name: d.title })} onClick={() => void openStoredDesign(d)}>
                <span className="start-project-preview">
                  {thumbs[d.path] ? <img src={thumbs[d.path]} alt="" /> : <PaperSketch w={d.width} h={d.height} presentation={d.kind === 'presentation'} />}
                  {d.pageCount > 1 && <span className="start-project-count">{d.pageCount}</span>}
                </span>
                <span className="start-project-meta">
                  <b>{d.title}</b>
                  <small>
                    {designKindLabel(d)} · {dayLabel(d.updatedAt, now)}
                  </small>
                </span>
              </button>
              <CardMenu
                label={translate('start.home.moreFor', { name: d.title })}
                onRemove={() => {
                  setDismissed(dismissDesign(d.path));
                  toast(translate('start.home.removedFromRecent'));
                }}
              />
            </div>
          ))}
        </div>
      )}
      {row.recentFiles.length > 0 && (
        <div className="recent-grid" aria-label={translate('start.home.recentProjects')}>
          {row.recentFiles.map((r) => (
            <div key={r.path} className="recent-card" data-recent-file={r.path}>
              <button type="button" className="recent-open" onClick={() => void onOpenPaths([r.path])}>
                <span className="recent-file">{r.path.toLowerCase().endsWith('.quarnimg') ? 'QIMG' : 'PXM'}</span>
                <span>
                  <b>{r.name.replace(/\.(pixmora|quarnimg)$/i, '')}</b>
                  <small>
                    {translate('start.home.project')} · {dayLabel(r.at, now)}
                  </small>
                </span>
              </button>
              <button
                type="button"
                className="recent-remove"
                aria-label={translate('start.home.removeNamedFromRecent', { name: r.name })}
                title={translate('start.home.removeFromRecentHint')}
                onClick={() => {
                  setRecent(removeRecentProject(r.path));
                  toast(translate('start.home.removedFromRecent'));
                }}
              >
                ×
              </button>
            </div>
          ))}
        </div>
      )}
    </section>
  );
}

function RecoverySection({ drafts, onDrop, now }: { drafts: RecoveryInfo[]; onDrop(id: string): void; now: number }) {
  const [all, setAll] = useState(false);
  if (drafts.length === 0) return null;
  const shown = all ? drafts : drafts.slice(0, RECOVERIES_SHOWN);
  return (
    <section className="start-recoveries" data-section="recoveries">
      <div className="recovery-list">
        {shown.map((d) => {
          const name = d.projectPath ? d.projectPath.slice(d.projectPath.lastIndexOf('/') + 1) : d.title;
          const reason = d.reason === 'changedOnDisk' ? 'start.home.changedOnDisk' : d.reason === 'replacedByCloud' ? 'start.home.replacedByCloud' : null;
          return (
            <div key={d.id} className="recovery-card" data-draft={d.id}>
              <div className="recovery-copy">
                <b>{translate('start.home.unsavedIn', { name })}</b>
                <small>
                  {[reason ? translate(reason) : '', `${d.docW} × ${d.docH} px`, d.pageCount > 1 ? translate('start.home.pagesN', { n: d.pageCount }) : '', relativeTimeLabel(d.savedAt, now)]
                    .filter(Boolean)
                    .join(' · ')}
                </small>
              </div>
              <button type="button" className="btn sm primary" aria-label={translate('start.home.restoreNamed', { name })} onClick={() => void restoreDraft(d).then((done) => done && onDrop(d.id))}>
                {translate('start.home.restore')}
              </button>
              <button type="button" className="btn sm" onClick={() => void discardDraft(d).then((done) => done && onDrop(d.id))}>
                {translate('start.home.delete')}
              </button>
            </div>
          );
        })}
      </div>
      {drafts.length > RECOVERIES_SHOWN && (
        <button type="button" className="start-section-link" onClick={() => setAll(!all)}>
          {all ? translate('start.home.showFewer') : translate('start.home.showAllRecoveries', { n: drafts.length })}
        </button>
      )}
    </section>
  );
}

function CloudSection() {
  const cloud = useCloudProjects();
  if (!cloud.connected || (!cloud.loading && cloud.list.length === 0)) return null;
  return (
    <section className="desktop-synced-projects" data-section="cloud">
      <div className="start-section-head">
        <h2>
          <span className="start-kicker">KESTRO</span> {translate('start.home.fromOtherDevices')}
        </h2>
      </div>
      {cloud.loading && cloud.list.length === 0 ? (
        <div className="start-spinner" role="status" aria-label={translate('start.home.fetchingProjects')} />
      ) : (
        <div className="start-recent-row">
          {cloud.list.slice(0, CLOUD_SHOWN).map((c) => (
            <button key={c.id} type="button" className="start-project-card start-project-open" data-cloud-project={c.id} onClick={() => void openCloudDesign(c.id)}>
              <span className="start-project-preview">
                <PaperSketch w={4} h={5} />
              </span>
              <span className="start-project-meta">
                <b>{c.title}</b>
                <small>{translatePlural(c.pageCount, 'start.home.syncedOne', 'start.home.syncedMany')}</small>
              </span>
            </button>
          ))}
        </div>
      )}
    </section>
  );
}

function TryImageCard({ image, setImage, media, reloadMedia }: { image: TryImage | null; setImage(image: TryImage | null): void; media: MediaLibraryEntry[]; reloadMedia(): void }) {
  const [waiting, setWaiting] = useState(false);
  const choose = async () => {
    let chosen: string | string[] | null = null;
    try {
      chosen = await dialog.open({ multiple: true, filters: [{ name: translate('start.home.filterMedia'), extensions: MEDIA_EXTENSIONS }] });
    } catch (err) {
      toast(String(err));
    }
    if (!chosen) return;
    setWaiting(true);
    const picked = await importMediaToLibrary(Array.isArray(chosen) ? chosen : [chosen], true);
    setWaiting(false);
    reloadMedia();
    if (picked) setImage(picked);
  };
  const pick = async (entry: MediaLibraryEntry) => {
    if (entry.kind === 'video') {
      toast(translate('start.home.videoSaved'));
      return;
    }
    setWaiting(true);
    try {
      setImage(await prepareTryImage(entry));
    } catch (err) {
      toast(String(err instanceof Error ? err.message : err));
    } finally {
      setWaiting(false);
    }
  };
  const recent = media.filter((m) => m.kind === 'image').slice(0, RECENT_MEDIA_SHOWN);
  return (
    <section className={`template-try${recent.length ? ' has-media' : ''}`} data-section="try-your-image">
      <div className={`template-try-image${image ? ' is-chosen' : ''}`}>
        {image && <img src={image.src} alt="" />}
        {waiting && <span className="start-spinner" role="status" />}
      </div>
      <div className="template-try-copy">
        <span className="template-try-label">{translate('start.home.yourImage')}</span>
        <b data-try-image-name>{image ? image.name : translate('start.home.dragImage')}</b>
        <small>{translate('start.home.tryImageHint')}</small>
        <div className="template-try-actions">
          <button type="button" className="btn sm primary" onClick={() => void choose()}>
            {translate(image ? 'common.change' : 'start.home.chooseImage')}
          </button>
          {image && (
            <button type="button" className="btn sm" onClick={() => setImage(null)}>
              {translate('common.remove')}
            </button>
          )}
        </div>
      </div>
      {recent.length > 0 && (
        <div className="template-recent-media">
          <small>{translate('start.home.recentMedia')}</small>
          <div>
            {recent.map((m) => (
              <button
                key={m.id}
                type="button"
                className={image?.assetId === m.id ? 'is-chosen' : ''}
                aria-label={translate('start.home.tryNamed', { name: mediaName(m) })}
                onClick={() => void pick(m)}
              >
                <img src={convertFileSrc(m.thumbnailPath ?? m.path)} alt="" />
              </button>
            ))}
          </div>
        </div>
      )}
    </section>
  );
}

function Utilities({ onOpenPaths, onPaste, onOpenBatch, onCustomSize }: Pick<StartScreenProps, 'onOpenPaths' | 'onPaste' | 'onOpenBatch'> & { onCustomSize(): void }) {
  const [noClipboard, setNoClipboard] = useState(false);
  const pick = async (name: string, extensions: string[], multiple: boolean) => {
    try {
      const chosen = await dialog.open({ multiple, filters: [{ name, extensions }] });
      if (chosen) await onOpenPaths(Array.isArray(chosen) ? chosen : [chosen]);
    } catch (err) {
      toast(String(err));
    }
  };
  const items: { id: string; label: string; hint?: string; keys?: string; run(): void }[] = [
    { id: 'edit', label: translate('start.home.editImage'), run: () => void pick(translate('start.home.filterImages'), IMAGE_EXTENSIONS, true) },
    { id: 'batch', label: translate('start.home.batchImages'), run: onOpenBatch },
    { id: 'canva', label: translate('start.home.importCanva'), hint: translate('start.home.canvaHint'), run: () => void choosePdfToImport() },
    { id: 'custom', label: translate('start.home.customSize'), run: onCustomSize },
    {
      id: 'paste',
      label: translate('start.home.fromClipboard'),
      keys: 'Ctrl+V',
      run: () => void onPaste().then((pasted) => setNoClipboard(!pasted)),
    },
    { id: 'open', label: translate('start.home.openEllipsis'), keys: 'Ctrl+O', run: () => void pick(translate('start.home.filterProject'), ['pixmora', 'quarnimg'], false) },
  ];
  return (
    <section className="start-utilities" aria-label={translate('start.home.moreWays')}>
      <div className="start-utility">
        {items.map((item) => (
          <button key={item.id} type="button" data-utility={item.id} title={item.hint} onClick={item.run}>
            <span className="start-utility-icon" aria-hidden="true" />
            <span>{item.label}</span>
            {item.keys && <kbd>{item.keys}</kbd>}
          </button>
        ))}
      </div>
      {noClipboard && <p className="start-hint">{translate('start.home.noClipboardImage')}</p>}
    </section>
  );
}

const FILTERS: [StartFilter, string][] = [
  ['carousel', 'start.home.filterCarousel'],
  ['instagram', 'start.home.filterInstagram'],
  ['reels', 'start.home.filterReels'],
  ['slides', 'start.home.filterSlides'],
];

const SavedTemplateCards = memo(function SavedTemplateCards({ list, setList, shownCount }: { list: UserTemplateSummary[]; setList(list: UserTemplateSummary[]): void; shownCount: number }) {
  if (list.length === 0) return null;
  return (
    <div className="saved-templates" data-section="saved-templates">
      <div className="start-section-head">
        <h3>{translate('start.home.yourTemplates')}</h3>
        <small>{translate('start.home.savedCount', { n: list.length })}</small>
      </div>
      <TemplateSyncSummary />
      <div className="template-grid">
        {list.slice(0, shownCount).map((t) => (
          <div key={t.id} className="template-card saved" data-saved-template={t.id}>
            <button type="button" className="template-open" aria-label={translate('start.home.createFrom', { name: t.name })} onClick={() => void openSavedTemplate(t)}>
              <span className="template-thumb" style={{ aspectRatio: `${t.width || 1} / ${t.height || 1}` }}>
                {t.thumbnail ? <img src={t.thumbnail} alt="" /> : <PaperSketch w={t.width} h={t.height} />}
                <span className="template-use">{translate('common.use')}</span>
              </span>
              <b>{t.name}</b>
              <small>
                {[
                  translatePlural(t.pageCount, 'start.home.pageOne', 'start.home.pageMany'),
                  t.imageSlots > 0 ? translatePlural(t.imageSlots, 'start.home.swappableOne', 'start.home.swappableMany') : '',
                  `${t.width} × ${t.height}`,
                ]
                  .filter(Boolean)
                  .join(' · ')}
              </small>
            </button>
            <button
              type="button"
              className="template-delete"
              aria-label={translate('start.home.removeTemplateNamed', { name: t.name })}
              onClick={() => void deleteSavedTemplate(t).then((done) => done && setList(list.filter((x) => x.id !== t.id)))}
            >
              ×
            </button>
            <TemplateSyncToggle template={t} compact />
          </div>
        ))}
      </div>
    </div>
  );
});

const BuiltInCard = memo(function BuiltInCard({ template, image, aspect }: { template: BuiltInTemplate; image: TryImage | null; aspect: FeedAspect }) {
  const pages = template.pages?.length ?? 1;
  return (
    <button type="button" className="template-card" data-built-in={template.id} title={template.description} onClick={() => void openBuiltInTemplate(template, aspect, image)}>
      <span className="template-thumb">{template.preview === 'canvas' ? <TemplateCanvasPreview template={template} photo={image} /> : <TemplatePreview template={template} image={image} />}</span>
      <b>{nameWithoutPageCount(template.name)}</b>
      {pages > 1 && <small>{translate('start.home.pagesN', { n: pages })}</small>}
    </button>
  );
});

// The built-in cards (their pages generated by the carousel engine) are made after the screen's first
// frame on its first showing, so the start's first paint waits for none of them.
let builtInCardsMade = false;

function useBuiltInCardsMade(): boolean {
  const [made, setMade] = useState(builtInCardsMade);
  useEffect(() => {
    if (made) return;
    return afterFirstFrame(() => {
      builtInCardsMade = true;
      setMade(true);
    });
  }, [made]);
  return made;
}

// Each showing's first frame has a screenful of cards per list.
const CARDS_IN_FIRST_FRAME = 15;

function TemplateLibrary({ filter, setFilter, image, libraryRef }: { filter: StartFilter; setFilter(f: StartFilter): void; image: TryImage | null; libraryRef: React.RefObject<HTMLElement | null> }) {
  const [aspect, setAspect] = useState<FeedAspect>(() => readFeedAspect());
  const [saved, setSaved, loaded] = useSavedTemplates();
  const setView = useStore((s) => s.setView);
  const builtIns = useMemo(() => templatesForFilter(filter), [filter]);
  const cardsMade = useBuiltInCardsMade();
  const savedShown = useFirstScreenful(saved.length, CARDS_IN_FIRST_FRAME);
  const builtInsShown = useFirstScreenful(builtIns.length, CARDS_IN_FIRST_FRAME);
  // With its lists shown the screen has settled; the templates view's code is read next, in idle time.
  useEffect(() => (loaded ? preloadTemplatesViewWhenIdle() : undefined), [loaded]);
  return (
    <section className="start-library" id="template-library" data-section="template-library" data-lists-loaded={loaded || undefined} ref={libraryRef}>
      <div className="library-head">
        <h2>{translate('start.templates.title')}</h2>
      </div>
      <div className="library-filters">
        <div className="segmented" role="radiogroup" aria-label={translate('start.home.templateType')}>
          {FILTERS.map(([id, key]) => (
            <button key={id} type="button" role="radio" aria-checked={filter === id} data-filter={id} onClick={() => setFilter(id)}>
              {translate(key)}
            </button>
          ))}
        </div>
        {(filter === 'carousel' || filter === 'instagram') && (
          <div className="segmented aspect-switch" role="radiogroup" aria-label={translate('start.home.feedFormat')}>
            {(['4:5', '3:4'] as const).map((a) => (
              <button
                key={a}
                type="button"
                role="radio"
                aria-checked={aspect === a}
                data-aspect={a}
                title={translate(a === '4:5' ? 'start.home.aspect45Hint' : 'start.home.aspect34Hint')}
                onClick={() => {
                  setAspect(a);
                  saveFeedAspect(a);
                }}
              >
                {a}
              </button>
            ))}
          </div>
        )}
      </div>
      <SavedTemplateCards list={saved} setList={setSaved} shownCount={savedShown} />
      <WorkspaceTemplatesGrid />
      <div className="template-grid" data-built-ins={filter}>
        {filter === 'carousel' && (
          <button type="button" className="template-card template-start-card" title={translate('start.home.carouselFromTextHint')} onClick={() => setView('work')}>
            <span className="template-thumb template-thumb-text">Aa</span>
            <b>{translate('start.home.carouselFromText')}</b>
          </button>
        )}
        {filter === 'slides' && (
          <button type="button" className="template-card template-start-card" onClick={openPresentationWorkshop}>
            <span className="template-thumb template-thumb-text">16:9</span>
            <b>{translate('start.home.newPresentation')}</b>
          </button>
        )}
        {cardsMade &&
          builtIns.slice(0, builtInsShown).map((t) => (
            <BuiltInCard key={t.id} template={t} image={image} aspect={aspect} />
          ))}
      </div>
    </section>
  );
}

// ---------------------------------------------------------------- the screen

export function StartScreen({ onOpenPaths, onPaste, onOpenBatch, droppedMedia, appCommand }: StartScreenProps) {
  const { designs, drafts, setDrafts, thumbs } = useStoredWork();
  const [media, reloadMedia] = useMediaLibrary();
  const [filter, setFilterState] = useState<StartFilter>('carousel');
  const [customOpen, setCustomOpen] = useState(false);
  const [newImage, setNewImage] = useState(false);
  const [image, setImage] = useState<TryImage | null>(null);
  const libraryRef = useRef<HTMLElement | null>(null);
  // The time the day and "minutes ago" labels are told from: a screen kept since an earlier showing tells them anew.
  const [now, setNow] = useState(Date.now);
  useEffect(() => startTransition(() => setNow((then) => (Date.now() - then < LABELS_KEPT_MS ? then : Date.now()))), []);

  const scrollToLibrary = () => libraryRef.current?.scrollIntoView?.({ behavior: 'smooth', block: 'start' });
  const setFilter = (f: StartFilter) => {
    setCustomOpen(false);
    setFilterState(f);
    scrollToLibrary();
  };

  useEffect(() => {
    if (appCommand?.command !== 'new-design' || appCommand.id === handled.command) return;
    handled.command = appCommand.id;
    setNewImage(true);
  }, [appCommand]);

  useEffect(() => {
    if (!droppedMedia || droppedMedia.id === handled.drop) return;
    handled.drop = droppedMedia.id;
    const action = droppedMediaAction(droppedMedia.paths);
    if (action.kind === 'reel') {
      openReelStartSheet(action.video);
      return;
    }
    void importMediaToLibrary(action.paths, true).then((picked) => {
      reloadMedia();
      if (picked) {
        setImage(picked);
        scrollToLibrary();
      }
    });
  }, [droppedMedia, reloadMedia]);

  return (
    <section className="start" data-view="start">
      <div className="start-scroll">
        <header className="start-hero">
          <h1 className="start-title">{translate('start.home.title')}</h1>
          <AiStartButton />
        </header>
        <FormatPicker filter={filter} customOpen={customOpen} onFilter={setFilter} onCustom={() => setCustomOpen(!customOpen)} />
        {customOpen && <CustomPanel onClose={() => setCustomOpen(false)} />}
        <ContinueSection designs={designs} thumbs={thumbs} onOpenPaths={onOpenPaths} now={now} />
        <RecoverySection drafts={drafts} onDrop={(id) => setDrafts(drafts.filter((d) => d.id !== id))} now={now} />
        <CloudSection />
        <TryImageCard
          image={image}
          setImage={(next) => {
            setImage(next);
            if (next) scrollToLibrary();
          }}
          media={media}
          reloadMedia={reloadMedia}
        />
        <Utilities onOpenPaths={onOpenPaths} onPaste={onPaste} onOpenBatch={onOpenBatch} onCustomSize={() => setNewImage(true)} />
        <TemplateLibrary filter={filter} setFilter={setFilter} image={image} libraryRef={libraryRef} />
        {newImage && <NewImageDialog onClose={() => setNewImage(false)} />}
      </div>
    </section>
  );
}

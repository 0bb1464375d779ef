// The carousel work view ("work"): text on the left, live pages on the right,
// looks and switches above. It reads and changes the carousel work through the
// store and the work's operations; nothing here discards typed text.
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { buildCarouselPages, buildInputKey, buildSpecFromWork, createPageBuildCache, pageOverflows, type CarouselPageSeed } from '../carousel/build';
import { pageContent } from '../carousel/design';
import { allCarouselTemplates, findCarouselTemplate } from '../carousel/templates';
import { effectivePages, livePageIndices, WORK_ASPECTS, type WorkAspect, type WorkZoom } from '../carousel/work';
import { activeProfile } from '../editor/brand';
import { firstLogo, useBrandLogo } from '../exportView/brandLogo';
import { pickByLanguage, translate, translatePlural } from '../i18n';
import { dialog } from '../ipc';
import { kestroMediaPicker, onKestroMediaPickerChange } from '../library/kestroPicker';
import { hasCommandModifier } from '../platform';
import { readClipboardImage } from '../routing/clipboard';
import { WORK_DRAG_EVENT, WORK_DROP_EVENT } from '../routing/drops';
import { isTextTarget } from '../routing/drops';
import { useStore } from '../store';
import { createWorkActions } from './actions';
import { useWorkDrag, type DragItem, type DropTarget } from './drag';
import { handoffs, type WorkEditorContext } from './handoff';
import { cancelPhotoImport, importPhotosIntoWork, usePhotoImport } from './photoImport';
import { WorkPages, type BuiltPage } from './WorkPages';
import { WorkStyles } from './WorkStyles';
import { WorkText } from './WorkText';
import './work.css';

const PHOTO_EXTENSIONS = ['jpg', 'jpeg', 'png', 'webp', 'avif', 'heic', 'heif', 'hif'];
const ZOOMS: readonly WorkZoom[] = ['liten', 'medel', 'stor'];
const ZOOM_LABELS: Record<WorkZoom, string> = { liten: 'work.view.zoomSmall', medel: 'work.view.zoomMedium', stor: 'work.view.zoomLarge' };

const actions = createWorkActions(useStore);

function usePicker() {
  return useSyncExternalStore(onKestroMediaPickerChange, kestroMediaPicker, kestroMediaPicker);
}

async function chooseFiles(target?: number): Promise<void> {
  let chosen: string | string[] | null = null;
  try {
    chosen = await dialog.open({ multiple: true, filters: [{ name: translate('work.view.allPhotos'), extensions: PHOTO_EXTENSIONS }] });
  } catch {
    return;
  }
  const paths = chosen === null ? [] : Array.isArray(chosen) ? chosen : [chosen];
  if (paths.length > 0) await importPhotosIntoWork(paths, target, { photoPages: true });
}

async function fromKestro(target?: number): Promise<void> {
  const open = kestroMediaPicker();
  if (!open) return;
  const entries = await open({ kinds: ['image'], multiple: true }).catch(() => null);
  if (entries && entries.length > 0) await importPhotosIntoWork(entries.map((e) => e.path), target, { photoPages: true });
}

async function clipboardPhoto(): Promise<boolean> {
  const image = await readClipboardImage();
  if (!image) return false;
  const blob = await (await fetch(image.dataUrl)).blob();
  await importPhotosIntoWork([new File([blob], pickByLanguage('Urklipp.png', 'Clipboard.png'), { type: 'image/png' })]);
  return true;
}

function Glyph({ d }: { d: string }) {
  return (
    <svg width="15" height="15" viewBox="0 0 16 16" fill="none" stroke="currentColor" strokeWidth="1.6" strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
      <path d={d} />
    </svg>
  );
}

export function WorkView() {
  const work = useStore((s) => s.work);
  const busy = useStore((s) => s.busy);
  const platform = useStore((s) => s.platform);
  const picker = usePicker();
  const importing = usePhotoImport((s) => s.running);

  // The profile is read again whenever the window comes back.
  const [profileTick, setProfileTick] = useState(0);
  useEffect(() => {
    const onFocus = () => setProfileTick((n) => n + 1);
    window.addEventListener('focus', onFocus);
    return () => window.removeEventListener('focus', onFocus);
  }, []);
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const profile = useMemo(() => activeProfile(), [profileTick]);
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const templates = useMemo(() => allCarouselTemplates(), [profileTick]);
  const template = findCarouselTemplate(templates, work.templateId) ?? null;
  const logo = useBrandLogo(profile ? firstLogo(profile.logos) : null);
  const context: WorkEditorContext = useMemo(() => ({ template, profile, logo: logo.logo }), [template, profile, logo.logo]);

  const pages = useMemo(() => effectivePages(work), [work]);
  const live = useMemo(() => livePageIndices(pages, work.pageImages), [pages, work.pageImages]);
  const spec = buildSpecFromWork(work, template, profile, logo.logo);
  // Pages are built again only when what they are built from changes, each page only when its own inputs do.
  const key = buildInputKey(spec);
  const pageCache = useRef(createPageBuildCache());
  const built = useMemo((): { pages: BuiltPage[]; error: string | null } => {
    let seeds: CarouselPageSeed[];
    try {
      seeds = buildCarouselPages(spec, pageCache.current);
    } catch (err) {
      return { pages: [], error: err instanceof Error ? err.message : String(err) };
    }
    return {
      pages: seeds.map((seed, i) => {
        const { content, fullPage } = pageContent(seed.canvas);
        return { seed, source: live[i] ?? i, overflows: pageOverflows(seed.canvas).length > 0, heading: content.heading, fullPage };
      }),
      error: null,
    };
    // the key stands for the spec
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);
  const overflowing = useMemo(() => new Set(built.pages.filter((p) => p.overflows).map((p) => p.source)), [built]);

  const [attention, setAttention] = useState<number | null>(null);
  const [fileTarget, setFileTarget] = useState<number | 'panel' | null>(null);
  const catcher = useRef<HTMLTextAreaElement>(null);
  const root = useRef<HTMLElement>(null);

  // Editor changes come back once, when the view opens and the logo is ready.
  const synced = useRef(false);
  useEffect(() => {
    if (synced.current || !logo.ready) return;
    synced.current = true;
    const result = handoffs().syncEditorChangesIntoWork(context);
    if (result.changed === 1 && !result.reordered) useStore.getState().showToast(translate('work.view.editorChange'));
    else if (result.changed > 0 || result.reordered) useStore.getState().showToast(translate('work.view.editorChanges'));
  }, [logo.ready, context]);

  // Leaving the view stops a photo import that is still running.
  useEffect(() => () => cancelPhotoImport(), []);

  const ready = logo.ready;
  const hasLive = live.length > 0;
  const hasPhotos = !!work.image || work.pageImages.some(Boolean) || work.spareImages.length > 0;

  const done = useCallback(() => void handoffs().finishWork(context, ready), [context, ready]);
  const fineTune = useCallback(
    (liveIndex: number) => {
      if (handoffs().openWorkInEditor(context, liveIndex)) useStore.getState().setView('editor');
    },
    [context],
  );

  const focusRow = useCallback((index: number) => {
    requestAnimationFrame(() => root.current?.querySelector<HTMLTextAreaElement>(`.work-row[data-index="${index}"] textarea`)?.focus());
  }, []);

  const shorten = useCallback(
    (index: number) => {
      actions.setFullText(false);
      useStore.getState().patchWork({ cur: index });
      setAttention(index);
      focusRow(index);
    },
    [focusRow],
  );

  const split = useCallback(
    (index: number) => {
      if (!actions.split(index)) shorten(index);
    },
    [shorten],
  );

  // Drops of dragged rows, tiles and photos.
  const onDrop = useCallback((item: DragItem, target: DropTarget) => {
    if (item.kind === 'page') {
      if (target.kind === 'row' || target.kind === 'page') actions.moveTo(item.index, target.index, target.after);
      return;
    }
    if (target.kind === 'tray') {
      if (item.source.kind === 'page') actions.photoToTray(item.source.index);
      return;
    }
    actions.dropPhoto(item.source, target.index);
  }, []);
  const { drag, startDrag } = useWorkDrag(onDrop);

  // Drops from the system, re-sent by the shell while this view is shown.
  useEffect(() => {
    const pageAt = (x: number, y: number): number | 'panel' | null => {
      const el = document.elementFromPoint(x, y);
      const slot = el?.closest<HTMLElement>('.work-tile-slot[data-index]');
      if (slot) return Number(slot.dataset.index);
      return el?.closest('.work-pages') ? 'panel' : null;
    };
    const onDrag = (e: Event) => {
      const at = (e as CustomEvent<{ x: number; y: number } | null>).detail;
      setFileTarget(at ? (pageAt(at.x, at.y) ?? 'panel') : null);
    };
    const onDropped = (e: Event) => {
      const { paths, x, y } = (e as CustomEvent<{ paths: string[]; x: number; y: number }>).detail ?? { paths: [], x: 0, y: 0 };
      setFileTarget(null);
      const at = pageAt(x, y);
      void importPhotosIntoWork(paths, typeof at === 'number' ? at : undefined, { photoPages: true });
    };
    window.addEventListener(WORK_DRAG_EVENT, onDrag);
    window.addEventListener(WORK_DROP_EVENT, onDropped);
    return () => {
      window.removeEventListener(WORK_DRAG_EVENT, onDrag);
      window.removeEventListener(WORK_DROP_EVENT, onDropped);
    };
  }, []);

  // The view's keys; the finish sheet, the shortcut help and busy work take precedence.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const s = useStore.getState();
      if (s.view !== 'work' || s.busy || s.finish.request || s.shortcutsOpen) return;
      const command = hasCommandModifier(e, s.platform);
      if (command && e.key === 'Enter') {
        e.preventDefault();
        done();
        return;
      }
      if (isTextTarget(e.target as HTMLElement | null)) return;
      const key = e.key.toLowerCase();
      if (command && key === 'z') {
        e.preventDefault();
        if (e.shiftKey) s.redoWork();
        else s.undoWork();
      } else if (command && key === 'v' && !e.shiftKey) {
        catcher.current?.focus();
      } else if (!command && !e.altKey && !e.shiftKey && ['ArrowRight', 'ArrowDown', 'ArrowLeft', 'ArrowUp'].includes(e.key)) {
        const next = actions.step(e.key === 'ArrowRight' || e.key === 'ArrowDown' ? 1 : -1);
        if (next === undefined) return;
        e.preventDefault();
        root.current?.querySelector(`.work-tile-slot[data-index="${next}"]`)?.scrollIntoView({ block: 'nearest', inline: 'nearest' });
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [done]);

  const onCatcherPaste = async (e: React.ClipboardEvent<HTMLTextAreaElement>) => {
    e.preventDefault();
    const text = e.clipboardData.getData('text/plain');
    e.currentTarget.blur();
    if (text.trim() && actions.pasteAfterCurrent(text)) return;
    if (!(await clipboardPhoto())) useStore.getState().showToast(translate('work.view.clipboardEmpty'));
  };

  const s = useStore.getState();
  const size = WORK_ASPECTS[work.aspect];
  const zoomPx = { liten: 128, medel: 176, stor: 248 }[work.zoom] ?? 176;

  return (
    <section ref={root} className={`work${drag ? ' dragging' : ''}`} data-view-root="work" data-live-pages={live.length}>
      <header className="work-top">
        <input
          className="work-name"
          value={work.name}
          placeholder={translate('work.view.untitled')}
          aria-label={translate('work.carouselName')}
          onChange={(e) => s.patchWork({ name: e.target.value })}
        />
        <span className="work-count">{translatePlural(live.length, 'work.pageCountOne', 'work.pageCountMany')}</span>
        <span className="work-divider" />
        <button type="button" className="work-history" title={translate('common.undo')} aria-label={translate('common.undo')} disabled={work.past.length === 0} onClick={() => s.undoWork()}>
          <Glyph d="M6 4 2.5 7.5 6 11M3 7.5h6.5a4 4 0 0 1 0 8H8" />
        </button>
        <button type="button" className="work-history" title={translate('work.redo')} aria-label={translate('work.redo')} disabled={work.futurePages.length === 0} onClick={() => s.redoWork()}>
          <Glyph d="M10 4l3.5 3.5L10 11m3-3.5H6.5a4 4 0 0 0 0 8H8" />
        </button>
        <span className="work-divider" />
        <div className="work-seg work-aspect" role="radiogroup" aria-label={translate('work.view.pageSize')}>
          {(Object.keys(WORK_ASPECTS) as WorkAspect[]).map((a) => (
            <button
              key={a}
              type="button"
              role="radio"
              aria-checked={work.aspect === a}
              className={work.aspect === a ? 'on' : ''}
              title={translate(a === '4:5' ? 'work.view.aspectEverywhere' : 'work.aspect.manual')}
              onClick={() => s.patchWork({ aspect: a })}
            >
              {a}
            </button>
          ))}
        </div>
        <span className="work-dims">
          {size.w} × {size.h}
        </span>
        <span className="work-top-spacer" />
        <button type="button" className="work-shortcuts" title={translate('work.app.shortcuts')} aria-label={translate('work.app.shortcuts')} onClick={() => s.setShortcutsOpen(true)}>
          <Glyph d="M2 4.5h12v8H2zM4.5 7h1M7.5 7h1M10.5 7h1M5 10h6" />
        </button>
        {hasLive || hasPhotos ? (
          <button type="button" className="work-quiet" title={translate('work.view.newCarouselTitle')} onClick={() => handoffs().startNewCarousel()}>
            {translate('work.newCarousel')}
          </button>
        ) : null}
        <button type="button" className="work-secondary" title={translate('work.view.fineTuneTitle')} disabled={!hasLive || !ready} onClick={() => fineTune(Math.max(0, live.indexOf(work.cur)))}>
          {translate('work.fineTune')}
        </button>
        <button type="button" className="work-reel" title={translate('work.view.reelTitle')} disabled={!hasLive || !ready} onClick={() => handoffs().makeReel(context)}>
          <Glyph d="M3 3.5h10v9H3zM6.5 6l3.5 2-3.5 2z" />
          {translate('work.makeReel')}
        </button>
        <button type="button" className="work-export" title={translate('work.view.doneTitle')} disabled={!hasLive || !ready || !!busy} onClick={done}>
          {translate('common.done')}
        </button>
      </header>

      <WorkStyles work={work} templates={templates} template={template} profile={profile} hasLogo={!!logo.logo} />

      <div className="work-body">
        <WorkText
          work={work}
          actions={actions}
          overflowing={overflowing}
          attention={attention}
          clearAttention={() => setAttention(null)}
          drag={drag}
          startDrag={startDrag}
        />
        <WorkPages
          work={work}
          built={built}
          live={live}
          actions={actions}
          zoomPx={zoomPx}
          zooms={ZOOMS.map((z) => ({ id: z, label: translate(ZOOM_LABELS[z]) }))}
          platform={platform}
          drag={drag}
          startDrag={startDrag}
          fileTarget={fileTarget}
          setFileTarget={setFileTarget}
          kestro={!!picker}
          chooseFiles={(target) => void chooseFiles(target)}
          fromKestro={(target) => void fromKestro(target)}
          fineTune={fineTune}
          split={split}
          shorten={shorten}
        />
      </div>

      <textarea ref={catcher} className="work-paste-catcher" aria-hidden="true" tabIndex={-1} onPaste={(e) => void onCatcherPaste(e)} onChange={() => {}} value="" />
      {importing ? (
        <button type="button" className="work-image-cancel" onClick={() => cancelPhotoImport()}>
          {translate('work.view.cancelImageLoading')}
        </button>
      ) : null}
      {drag ? (
        <div
          className="drag-ghost"
          style={{ left: drag.x, top: drag.y, ['--ghost-ratio' as string]: String(drag.item.ratio || 1), backgroundImage: drag.item.kind === 'photo' ? `url("${drag.item.src}")` : undefined }}
          aria-hidden="true"
        >
          {drag.item.kind === 'page' ? drag.item.label : null}
        </div>
      ) : null}
    </section>
  );
}

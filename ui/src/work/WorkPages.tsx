// The pages panel of the work view: the photo tray, the live page tiles with
// their editable texts and warnings, and the empty state.
import type { CarouselPageSeed } from '../carousel/build';
import type { PhotoSource } from '../carousel/photos';
import { MAX_PHOTO_DARKEN, type CarouselWork, type WorkImage, type WorkZoom } from '../carousel/work';
import { PageCardCanvas, type PageCardRole } from '../editor/PageCardCanvas';
import { translate } from '../i18n';
import { shortcutLabel } from '../platform';
import { useStore } from '../store';
import { DARKEN_STEP, overLimit, showsDarken, type createWorkActions } from './actions';
import type { DragItem, DragState } from './drag';
import { importPhotosIntoWork } from './photoImport';

type Actions = ReturnType<typeof createWorkActions>;

export interface BuiltPage {
  seed: CarouselPageSeed;
  /** The work page it was built from. */
  source: number;
  overflows: boolean;
  heading: string;
  fullPage: boolean;
}

const TILE_ROLES: readonly PageCardRole[] = ['heading', 'body'];
const ratioOf = (image: WorkImage | null | undefined) => (image && image.width > 0 && image.height > 0 ? image.width / image.height : 1);

interface TrayPhoto {
  photo: WorkImage;
  source: PhotoSource;
  title: string;
  spare: boolean;
}

function trayPhotos(work: CarouselWork): TrayPhoto[] {
  const out: TrayPhoto[] = [];
  if (work.image) out.push({ photo: work.image, source: { kind: 'shared' }, title: translate('work.tray.sharedTitle'), spare: false });
  work.pages.forEach((_, i) => {
    const photo = work.pageImages[i];
    if (photo) out.push({ photo, source: { kind: 'page', index: i }, title: translate('work.tray.pageTitle', { n: i + 1 }), spare: false });
  });
  work.spareImages.forEach((photo, i) => out.push({ photo, source: { kind: 'spare', index: i }, title: translate('work.tray.spareTitle'), spare: true }));
  return out;
}

interface WorkPagesProps {
  work: CarouselWork;
  built: { pages: BuiltPage[]; error: string | null };
  live: number[];
  actions: Actions;
  zoomPx: number;
  zooms: { id: WorkZoom; label: string }[];
  platform: string;
  drag: DragState | null;
  startDrag(e: React.PointerEvent, item: DragItem): void;
  fileTarget: number | 'panel' | null;
  setFileTarget(target: number | 'panel' | null): void;
  kestro: boolean;
  chooseFiles(target?: number): void;
  fromKestro(target?: number): void;
  fineTune(liveIndex: number): void;
  split(index: number): void;
  shorten(index: number): void;
}

function Tray({ work, actions, startDrag, filesOver, kestro, chooseFiles, fromKestro, photoTarget }: Pick<WorkPagesProps, 'work' | 'actions' | 'startDrag' | 'kestro' | 'chooseFiles' | 'fromKestro'> & { filesOver: boolean; photoTarget: boolean }) {
  const photos = trayPhotos(work);
  const darken = showsDarken(work, work.styleId);
  return (
    <div className={`work-tray${filesOver || photoTarget ? ' over' : ''}`} data-drop="tray" data-index="-1" aria-label={translate('work.tray.aria')}>
      <button type="button" className="work-tray-add" title={translate('work.tray.addTitle')} onClick={() => chooseFiles()}>
        <span className="work-tray-badge">+</span>
        {translate('work.tray.add')}
      </button>
      {kestro ? (
        <button type="button" className="work-tray-add" title={translate('work.tray.kestroTitle')} onClick={() => fromKestro()}>
          {translate('work.tray.fromKestro')}
        </button>
      ) : null}
      {photos.length === 0 ? <span className="work-tray-hint">{translate('work.tray.hint')}</span> : null}
      <div className="work-tray-list">
        {photos.map((p, n) => (
          <div
            key={`${p.source.kind}-${'index' in p.source ? p.source.index : 0}`}
            className={`work-tray-photo${p.spare ? ' spare' : ''}`}
            title={p.title}
            data-source={p.source.kind}
            onPointerDown={(e) => startDrag(e, { kind: 'photo', source: p.source, src: p.photo.src, ratio: ratioOf(p.photo) })}
          >
            <img src={p.photo.src} alt={p.photo.name ?? translate('work.tile.photoFallback')} draggable={false} />
            <span className="work-tray-number">{n + 1}</span>
            <button
              type="button"
              className="work-tray-remove"
              aria-label={translate('work.tray.remove')}
              title={translate('work.tray.remove')}
              onPointerDown={(e) => e.stopPropagation()}
              onClick={() => actions.removePhoto(p.source)}
            >
              ✕
            </button>
          </div>
        ))}
      </div>
      {darken ? (
        <label className="work-photo-darken">
          <span>{translate('work.tray.darken')}</span>
          <input
            type="range"
            min={0}
            max={MAX_PHOTO_DARKEN}
            step={DARKEN_STEP}
            value={work.photoDarken}
            onChange={(e) => useStore.getState().patchWork({ photoDarken: Number(e.target.value) })}
          />
          <span className="work-photo-darken-value">{Math.round(work.photoDarken * 100)}%</span>
        </label>
      ) : null}
    </div>
  );
}

function Tile({ page, position, work, actions, drag, startDrag, fileOver, fineTune, split, shorten, chooseFiles }: {
  page: BuiltPage;
  position: number;
  work: CarouselWork;
  actions: Actions;
  drag: DragState | null;
  startDrag: WorkPagesProps['startDrag'];
  fileOver: boolean;
  fineTune(liveIndex: number): void;
  split(index: number): void;
  shorten(index: number): void;
  chooseFiles(target?: number): void;
}) {
  const index = page.source;
  const own = work.pageImages[index] ?? null;
  const photo = own ?? work.image;
  const current = work.cur === index;
  const ratio = page.seed.width / page.seed.height;
  const target = drag?.target?.kind === 'page' && drag.target.index === index ? drag.target : null;
  const photoOver = (drag?.item.kind === 'photo' && target !== null) || fileOver;
  const pageMark = drag?.item.kind === 'page' && target ? (target.after ? ' drop-after' : ' drop-before') : '';
  const classes = `work-page${current ? ' on' : ''}${page.overflows ? ' overflow' : ''}${photoOver ? ' photo-over' : ''}${pageMark}`;
  const number = String(position + 1).padStart(2, '0');
  return (
    <div className="work-tile-slot" data-drop="page" data-index={index} data-overflow={page.overflows ? '1' : undefined}>
      <div className={classes} onClick={() => useStore.getState().patchWork({ cur: index })}>
        <div className="work-page-art">
          <PageCardCanvas
            canvasJson={page.seed.canvas}
            width={page.seed.width}
            height={page.seed.height}
            pageIndex={position}
            roles={TILE_ROLES}
            onCommit={(role, text) => actions.editTile(index, role, text, page.fullPage, page.heading)}
          />
        </div>
        <div className="work-page-hover" onClick={(e) => e.stopPropagation()}>
          <button type="button" title={translate('work.tile.fineTuneTitle')} onClick={() => fineTune(position)}>
            {translate('work.fineTune')}
          </button>
          <button type="button" title={translate('work.tile.choosePhotoTitle')} onClick={() => chooseFiles(index)}>
            {translate(own ? 'work.tile.changePhoto' : 'work.tile.choosePhoto')}
          </button>
          {own ? (
            <button type="button" title={translate('work.tile.removeOwnPhotoTitle')} aria-label={translate('work.tile.removePhotoAria')} onClick={() => actions.removePhoto({ kind: 'page', index })}>
              ✕
            </button>
          ) : null}
        </div>
      </div>
      <div className="work-page-caption">
        <span
          className="work-page-grip"
          title={translate('work.tile.dragPage')}
          onPointerDown={(e) => startDrag(e, { kind: 'page', index, label: number, ratio })}
        >
          {number}
        </span>
        <span className="work-page-name">{page.seed.name}</span>
        {photo ? (
          <img
            className={`work-page-photo${own ? '' : ' shared'}`}
            src={photo.src}
            alt={own ? translate('work.tile.pagePhotoAria', { name: own.name ?? translate('work.tile.photoFallback') }) : translate('work.tile.sharedPhoto')}
            title={translate(own ? 'work.tile.pagePhotoTitle' : 'work.tile.sharedPhotoTitle')}
            draggable={false}
            onPointerDown={(e) =>
              startDrag(e, { kind: 'photo', source: own ? { kind: 'page', index } : { kind: 'shared' }, src: photo.src, ratio: ratioOf(photo) })
            }
          />
        ) : null}
      </div>
      {page.overflows ? (
        <div className="work-page-warn" role="status">
          <span>{translate('work.tile.textDoesNotFit')}</span>
          <span className="work-page-warn-actions">
            <button type="button" onClick={() => split(index)}>
              {translate('work.tile.splitInTwo')}
            </button>
            <button type="button" onClick={() => shorten(index)}>
              {translate('work.tile.shorten')}
            </button>
          </span>
        </div>
      ) : null}
    </div>
  );
}

function EmptyState({ error, platform }: { error: string | null; platform: string }) {
  return (
    <div className="work-empty">
      <div className="work-empty-card">
        <div className="work-empty-stack" aria-hidden="true">
          <span />
          <span />
          <span />
        </div>
        {error ? (
          <>
            <strong>{translate('work.view.needsMoreRoom')}</strong>
            <p>{error}</p>
            <p>{translate('work.view.textKept')}</p>
          </>
        ) : (
          <>
            <strong>{translate('work.view.pasteYourText')}</strong>
            <p>{translate('work.view.emptyBody')}</p>
            <div className="work-empty-keys">
              <span>
                <kbd>{shortcutLabel('V', {}, platform)}</kbd> {translate('work.view.keyPaste')}
              </span>
              <span>
                <kbd>{shortcutLabel('Enter', {}, platform)}</kbd> {translate('work.view.keyDone')}
              </span>
            </div>
          </>
        )}
      </div>
    </div>
  );
}

export function WorkPages(props: WorkPagesProps) {
  const { work, built, live, zoomPx, zooms, drag, fileTarget, setFileTarget } = props;
  const filesOver = fileTarget !== null;

  // Files dragged inside the page itself (outside the shell the system drop never reaches the window).
  const onDragOver = (e: React.DragEvent) => {
    if (!e.dataTransfer.types.includes('Files')) return;
    e.preventDefault();
    const slot = (e.target as HTMLElement).closest<HTMLElement>('.work-tile-slot[data-index]');
    setFileTarget(slot ? Number(slot.dataset.index) : 'panel');
  };
  const onDropFiles = (e: React.DragEvent) => {
    if (e.dataTransfer.files.length === 0) return;
    e.preventDefault();
    const slot = (e.target as HTMLElement).closest<HTMLElement>('.work-tile-slot[data-index]');
    setFileTarget(null);
    void importPhotosIntoWork([...e.dataTransfer.files], slot ? Number(slot.dataset.index) : undefined, { photoPages: true });
  };

  return (
    <div
      className={`work-pages${fileTarget === 'panel' ? ' files-over' : ''}`}
      aria-label={translate('work.pagesAria')}
      onDragOver={onDragOver}
      onDragLeave={(e) => e.currentTarget === e.target && setFileTarget(null)}
      onDrop={onDropFiles}
    >
      <div className="work-panel-head">
        <span className="work-panel-title">{translate('work.pagesAria')}</span>
        <div className="work-zoom" role="radiogroup">
          {zooms.map((z, i) => (
            <button key={z.id} type="button" role="radio" aria-checked={work.zoom === z.id} aria-label={z.label} title={z.label} className={work.zoom === z.id ? 'on' : ''} onClick={() => useStore.getState().patchWork({ zoom: z.id })}>
              <span className={`work-zoom-mark size-${i}`} aria-hidden="true" />
            </button>
          ))}
        </div>
      </div>
      <Tray {...props} filesOver={filesOver} photoTarget={drag?.target?.kind === 'tray' && drag.item.kind === 'photo'} />
      {overLimit(live.length) ? <div className="work-limit">{translate('work.view.overLimit', { n: live.length })}</div> : null}
      {built.pages.length === 0 ? (
        <EmptyState error={built.error} platform={props.platform} />
      ) : (
        <div className="work-grid" style={{ gridTemplateColumns: `repeat(auto-fill, minmax(${zoomPx}px, 1fr))` }}>
          {built.pages.map((page, position) => (
            <Tile
              key={`${position}-${page.source}`}
              page={page}
              position={position}
              work={work}
              actions={props.actions}
              drag={drag}
              startDrag={props.startDrag}
              fileOver={fileTarget === page.source}
              fineTune={props.fineTune}
              split={props.split}
              shorten={props.shorten}
              chooseFiles={props.chooseFiles}
            />
          ))}
        </div>
      )}
    </div>
  );
}

// The film-cover sheet: a film that came back gets a cover frame and an
// optional text look, and goes on with its cover into the finish flow.
import { useCallback, useEffect, useMemo, useRef, useSyncExternalStore } from 'react';
import { clipvaneErrorText, handoffStore, importErrorText, type IncomingFilmRequest } from '../clipvaneHandoff';
import { SheetIcon } from '../clipvaneHandoff/SheetIcon';
import { useSheetLife } from '../clipvaneHandoff/useSheetLife';
import { translate } from '../i18n';
import { reelTemplateName } from '../reel/builders';
import { reelErrorText } from '../reel/exportUtils';
import { mediaLabel } from '../reel/errors';
import { createMediaResolver, FilmSeeker } from '../reel/reelMedia';
import { useStore } from '../store';
import {
  canvasJpegBytes,
  CoverPreviews,
  filmStrip,
  incomingAssetPath,
  loadIncomingFilm,
  previewWidth,
  publishedFilmEntry,
  renderCoverCanvas,
  STRIP_FRAMES,
  type CoverRequest,
} from './cover';
import { CoverSheet, type CoverSheetState } from './coverSheet';
import { COVER_STEP, HEADING_MAX, coverLooks, coverTimeRange, filmAspectNote, filmClock, fromClipvane, writeVideoCover, type CoverLook } from './film';
import './filmCover.css';

/** The preview column's width in CSS pixels (filmCover.css). */
const PREVIEW_CSS_WIDTH = 236;

const errorText = (err: unknown) => clipvaneErrorText(err) ?? importErrorText(err) ?? reelErrorText(err);

/** A sheet controller wired to the page: the film read in place, the finish flow, the store. */
export function pageCoverSheet(request: IncomingFilmRequest): { sheet: CoverSheet; release(): void } {
  const media = createMediaResolver(incomingAssetPath);
  // One decoder for the sheet's life: the film's facts, every preview and the cover come from it.
  let seeker: Promise<FilmSeeker> | null = null;
  let released = false;
  let previews: CoverPreviews | null = null;
  const life = new AbortController();
  const seekerOf = (open: () => Promise<FilmSeeker>) => {
    if (!seeker) {
      const opening = open();
      seeker = opening;
      opening.then(
        (s) => released && s.dispose(),
        () => {
          if (seeker === opening) seeker = null;
        },
      );
    }
    return seeker;
  };
  const filmSeeker = (cover: CoverRequest) =>
    seekerOf(async () => FilmSeeker.open(await media.resolve({ assetId: cover.video.assetId, kind: 'video' }), mediaLabel(cover.video.name)));
  const sheet = new CoverSheet(request, {
    // The strip is read once the first preview is drawn.
    loadFilm: (req, signal) =>
      loadIncomingFilm(req.path, {
        trusted: req.trusted,
        resolveMedia: media.resolve,
        signal,
        frames: 0,
        read: async (source, { name }) => {
          const s = await seekerOf(() => FilmSeeker.open(source, mediaLabel(name), { signal }));
          return { duration: s.duration, width: s.width, height: s.height, strip: [] };
        },
      }),
    loadStrip: (film, signal) => filmStrip(film, media.resolve, signal),
    renderPreview: (cover, signal) => {
      previews ??= new CoverPreviews(media.resolve, () => filmSeeker(cover).catch(() => null), life.signal, previewWidth(PREVIEW_CSS_WIDTH, window.devicePixelRatio));
      return previews.preview(cover, signal);
    },
    dropPreview: (url) => URL.revokeObjectURL(url),
    prefetch: (cover) =>
      void filmSeeker(cover).then(
        (s) => s.prefetch(cover.time),
        () => {},
      ),
    // Its own reader: the previews' newest-first decoder must never drop the cover's frame.
    renderCover: async (cover) => {
      const surface = await renderCoverCanvas(cover, media.resolve);
      try {
        return await canvasJpegBytes(surface, 0.9);
      } finally {
        surface.width = 0;
        surface.height = 0;
      }
    },
    writeCover: writeVideoCover,
    libraryPath: async (film) => (await publishedFilmEntry(film)).path,
    openFinish: (finish) => useStore.getState().openFinish({ ...finish }),
    close: () => handoffStore.getState().closeIncoming(),
    loadErrorText: (err) => importErrorText(err) ?? reelErrorText(err),
    errorText,
    setTimer: (fn, ms) => setTimeout(fn, ms),
    clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  });
  return {
    sheet,
    release: () => {
      released = true;
      life.abort();
      previews?.dispose();
      void seeker?.then((s) => s.dispose(), () => {});
      media.release();
    },
  };
}

export interface CoverSheetViewProps {
  request: Pick<IncomingFilmRequest, 'path' | 'source'>;
  state: CoverSheetState;
  onClose(): void;
  onTime(t: number): void;
  onLook(look: CoverLook): void;
  onHeading(text: string): void;
  onPublish(): void;
  headingRef?: React.Ref<HTMLInputElement>;
}

const lookName = (look: CoverLook) => (look === null ? translate('reel.filmCover.noText') : reelTemplateName(look));

export function CoverSheetView({ request, state, onClose, onTime, onLook, onHeading, onPublish, headingRef }: CoverSheetViewProps) {
  const { film, loadError, coverTime, look, heading, preview, drawing, making, error } = state;
  const fileName = request.path.slice(request.path.lastIndexOf('/') + 1);
  const title = translate(fromClipvane(request.source, request.path) ? 'reel.filmCover.fromClipvane' : 'reel.finishedFilm');
  const note = film ? filmAspectNote(film.width, film.height) : null;
  const range = coverTimeRange(film?.duration ?? 0);
  const phase = film ? (making ? 'making' : 'ready') : loadError !== null ? 'load-error' : 'loading';
  return (
    <div
      className="modal-overlay film-cover-overlay"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div className="modal-card film-cover" role="dialog" aria-modal="true" aria-labelledby="film-cover-title" data-phase={phase}>
        <header className="film-cover-head">
          <div>
            <h3 id="film-cover-title">{title}</h3>
            <p className="film-cover-lead">{translate('reel.filmCover.lead')}</p>
          </div>
          <button type="button" className="btn film-cover-x" aria-label={translate('common.close')} title={translate('common.close')} disabled={making} onClick={onClose}>
            ×
          </button>
        </header>
        {!film && loadError === null && (
          <div className="film-cover-reading">
            <span className="film-cover-icon">
              <SheetIcon name="film" size={28} />
            </span>
            <span>{translate('reel.filmCover.reading')}</span>
            <span className="film-cover-file">{fileName}</span>
          </div>
        )}
        {!film && loadError !== null && (
          <>
            <h4 className="film-cover-failed">{translate('reel.filmCover.openFailed')}</h4>
            <p className="film-cover-error" role="alert">
              {loadError}
            </p>
            <div className="modal-actions">
              <button type="button" className="btn" onClick={onClose}>
                {translate('common.close')}
              </button>
            </div>
          </>
        )}
        {film && (
          <>
            <div className="film-cover-body">
              <div className={`film-cover-preview${drawing ? ' drawing' : ''}`}>
                {preview ? <img src={preview} alt={translate('reel.filmCover.alt')} /> : <div className="film-cover-shimmer" aria-hidden="true" />}
              </div>
              <div className="film-cover-controls">
                <div className="film-cover-facts">
                  <strong>{film.name}</strong>
                  <span>
                    {filmClock(film.duration)}
                    {film.width > 0 ? ` · ${film.width}×${film.height}` : ''}
                  </span>
                </div>
                <div className="film-cover-frame">
                  <div className="film-cover-label">
                    <span id="film-cover-frame-label">{translate('reel.filmCover.frame')}</span>
                    <span className="film-cover-clock">{filmClock(coverTime)}</span>
                  </div>
                  <div className="film-cover-strip" aria-hidden="true">
                    {film.strip.length > 0
                      ? film.strip.map((src, i) => <img key={i} src={src} alt="" />)
                      : Array.from({ length: STRIP_FRAMES }, (_, i) => <span key={i} className="film-cover-strip-slot" />)}
                  </div>
                  <input
                    type="range"
                    aria-labelledby="film-cover-frame-label"
                    min={range.min}
                    max={range.max}
                    step={COVER_STEP}
                    value={Math.max(0, coverTime)}
                    disabled={making}
                    onChange={(e) => onTime(Number(e.currentTarget.value))}
                  />
                </div>
                <div className="film-cover-looks" role="radiogroup" aria-labelledby="film-cover-looks-label">
                  <span id="film-cover-looks-label" className="film-cover-label">
                    {translate('reel.filmCover.text')}
                  </span>
                  <div className="chip-row">
                    {coverLooks.map((id) => (
                      <button
                        key={id ?? 'none'}
                        type="button"
                        role="radio"
                        aria-checked={look === id}
                        className={`chip${look === id ? ' on' : ''}`}
                        disabled={making}
                        onClick={() => onLook(id)}
                      >
                        {lookName(id)}
                      </button>
                    ))}
                  </div>
                </div>
                {look !== null && (
                  <label className="film-cover-heading">
                    <span className="film-cover-label">{translate('reel.heading')}</span>
                    <input
                      ref={headingRef}
                      type="text"
                      maxLength={HEADING_MAX}
                      value={heading}
                      placeholder={translate('reel.filmCover.placeholder')}
                      disabled={making}
                      onChange={(e) => onHeading(e.currentTarget.value)}
                    />
                  </label>
                )}
                {note && <p className="film-cover-note">{note}</p>}
                {error && (
                  <p className="film-cover-error" role="alert">
                    {error}
                  </p>
                )}
              </div>
            </div>
            <div className="modal-actions">
              <button type="button" className="btn" disabled={making} onClick={onClose}>
                {translate('common.cancel')}
              </button>
              <button type="button" className="btn primary film-cover-publish" disabled={preview === null || making} onClick={onPublish}>
                {translate(making ? 'reel.filmCover.making' : 'reel.filmCover.publish')}
              </button>
            </div>
          </>
        )}
      </div>
    </div>
  );
}

function CoverSheetFor({ request }: { request: IncomingFilmRequest }) {
  const { sheet, release } = useMemo(() => pageCoverSheet(request), [request]);
  const state = useSyncExternalStore(sheet.subscribe, sheet.getState);
  const headingRef = useRef<HTMLInputElement>(null);
  const lookChosen = useRef(false);

  useSheetLife(sheet, release, useCallback(() => sheet.requestClose(), [sheet]));

  // Choosing a look puts the cursor in its heading.
  useEffect(() => {
    if (lookChosen.current && state.look !== null) headingRef.current?.focus();
    lookChosen.current = false;
  }, [state.look]);

  return (
    <CoverSheetView
      request={request}
      state={state}
      headingRef={headingRef}
      onClose={() => sheet.requestClose()}
      onTime={(t) => sheet.setCoverTime(t)}
      onLook={(look) => {
        lookChosen.current = true;
        sheet.setLook(look);
      }}
      onHeading={(text) => sheet.setHeading(text)}
      onPublish={() => void sheet.publish()}
    />
  );
}

/** Shown while the store holds an incoming film; each nonce starts afresh. */
export function VideoCoverSheet() {
  const incoming = handoffStore((s) => s.incoming);
  if (!incoming) return null;
  return <CoverSheetFor key={incoming.nonce} request={incoming} />;
}

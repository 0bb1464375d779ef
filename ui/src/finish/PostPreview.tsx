// A drawing of the post as Instagram shows it: a feed post or carousel with its
// caption, the profile grid with the new post first, or a story or reel in
// full-screen form with the zones Instagram covers with its own controls.
import { memo, useEffect, useRef, useState } from 'react';
import { translate } from '../i18n';
import { FilmView } from './FilmView';
import {
  captionPieces,
  captionPreview,
  dotCount,
  gridCropMargins,
  initial,
  mediaAspect,
  previewForm,
  shownIndex,
  shownName,
  type PreviewPage,
} from './preview';

export interface PostPreviewProps {
  pages: readonly PreviewPage[];
  video?: { src: string; poster?: string } | null;
  accountName?: string;
  avatarUrl?: string;
  caption: string;
  loading?: boolean;
  framed?: boolean;
  index?: number;
  onIndex?(index: number): void;
}

const GRID_TILES = 12;

function Avatar({ name, url }: { name: string; url?: string }) {
  const [failed, setFailed] = useState(false);
  return (
    <span className="pp-avatar" aria-hidden="true">
      {url && !failed ? <img src={url} alt="" onError={() => setFailed(true)} /> : initial(name)}
    </span>
  );
}

function StatusBar() {
  return (
    <div className="pp-status" aria-hidden="true">
      <span>9:41</span>
      <span className="pp-status-icons">
        <span className="pp-signal">
          <i />
          <i />
          <i />
          <i />
        </span>
        <span className="pp-battery" />
      </span>
    </div>
  );
}

// The slides change only with the pages and the crop guide, not with every typed letter of the caption.
const Slides = memo(function Slides({ pages, crop }: { pages: readonly PreviewPage[]; crop: ReturnType<typeof gridCropMargins> }) {
  const count = pages.length;
  return (
    <>
      {pages.map((page, i) => (
        <div className="pp-slide" key={`${page.src}-${i}`} aria-label={translate('finish.preview.slideOf', { label: page.label ?? '', n: i + 1, total: count })}>
          <img src={page.src} alt="" draggable={false} />
          {i === 0 && crop ? (
            <div className="pp-crop" style={{ left: `${crop.left}%`, right: `${crop.right}%`, top: `${crop.top}%`, bottom: `${crop.bottom}%` }} />
          ) : null}
        </div>
      ))}
    </>
  );
});

export function PostPreview({ pages, video, accountName, avatarUrl, caption, loading = false, framed = true, index = 0, onIndex }: PostPreviewProps) {
  const form = previewForm(pages, video);
  const name = shownName(accountName);
  const [mode, setMode] = useState<'post' | 'grid'>('post');
  const [safeZones, setSafeZones] = useState(true);
  const [gridCrop, setGridCrop] = useState(false);
  const [expanded, setExpanded] = useState(false);
  const track = useRef<HTMLDivElement>(null);
  const count = pages.length;
  const current = Math.min(Math.max(0, index), Math.max(0, count - 1));

  // Follow an index set from outside unless the track already shows it.
  useEffect(() => {
    const el = track.current;
    if (!el || el.clientWidth === 0) return;
    const target = current * el.clientWidth;
    const still = typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches;
    if (Math.abs(el.scrollLeft - target) > 2) el.scrollTo({ left: target, behavior: still ? 'auto' : 'smooth' });
  }, [current, mode, form]);

  const onScroll = () => {
    const el = track.current;
    if (!el) return;
    const shown = shownIndex(el.scrollLeft, el.clientWidth, count);
    if (shown !== current) onIndex?.(shown);
  };

  const frameClass = `pp-phone${framed ? ' framed' : ''} form-${form}`;

  if (form === 'story') {
    const first = pages[0];
    return (
      <div className="post-preview" data-form="story">
        <div className={frameClass}>
          <div className="pp-story">
            {video ? (
              <FilmView className="pp-story-media" src={video.src} poster={video.poster} autoPlay loop />
            ) : first ? (
              <img className="pp-story-media" src={first.src} alt={first.label ?? ''} />
            ) : null}
            {loading ? <div className="pp-shimmer" /> : null}
            {framed ? <StatusBar /> : null}
            <div className="pp-story-top">
              <div className="pp-progress">
                <i />
              </div>
              <div className="pp-head on-dark">
                <Avatar name={name} url={avatarUrl} />
                <strong>{name}</strong>
                <span className="pp-kind">{translate(video ? 'finish.format.reel' : 'finish.format.story')}</span>
              </div>
            </div>
            {safeZones ? (
              <div className="pp-safe" aria-hidden="true">
                <div className="pp-safe-top">{translate('finish.preview.keepClear')}</div>
                <div className="pp-safe-side" />
                <div className="pp-safe-bottom">{translate('finish.preview.keepClear')}</div>
              </div>
            ) : null}
          </div>
        </div>
        <label className="pp-toggle">
          <input type="checkbox" checked={safeZones} onChange={(e) => setSafeZones(e.target.checked)} />
          {translate('finish.preview.safeZones')}
        </label>
      </div>
    );
  }

  const aspect = mediaAspect(pages);
  const first = pages[0];
  const margins = first ? gridCropMargins(first.width, first.height) : null;
  const shown = captionPreview(caption);
  const text = expanded ? caption.trim() : shown.text;
  const toggleCrop = () => {
    setGridCrop(!gridCrop);
    onIndex?.(0);
    track.current?.scrollTo({ left: 0 });
  };

  return (
    <div className="post-preview" data-form="feed" data-mode={mode}>
      <div className={frameClass}>
        {framed ? <StatusBar /> : null}
        {mode === 'post' ? (
          <div className="pp-feed">
            <div className="pp-head">
              <Avatar name={name} url={avatarUrl} />
              <strong>{name}</strong>
              <span className="pp-more" aria-hidden="true">
                •••
              </span>
            </div>
            <div className="pp-media" style={{ aspectRatio: String(aspect) }} data-aspect={aspect.toFixed(4)}>
              {loading && count === 0 ? <div className="pp-shimmer" /> : null}
              <div
                className="pp-track"
                ref={track}
                onScroll={onScroll}
                aria-roledescription={translate('finish.preview.carousel')}
                aria-label={translate('finish.preview.pages')}
              >
                <Slides pages={pages} crop={gridCrop ? margins : null} />
              </div>
              {count > 1 ? (
                <>
                  <span className="pp-counter">
                    {current + 1}/{count}
                  </span>
                  {current > 0 ? (
                    <button type="button" className="pp-arrow prev" aria-label={translate('finish.preview.previousPage')} onClick={() => onIndex?.(current - 1)}>
                      ‹
                    </button>
                  ) : null}
                  {current < count - 1 ? (
                    <button type="button" className="pp-arrow next" aria-label={translate('finish.preview.nextPage')} onClick={() => onIndex?.(current + 1)}>
                      ›
                    </button>
                  ) : null}
                </>
              ) : null}
            </div>
            {count > 1 ? (
              <div className="pp-dots" aria-hidden="true">
                {Array.from({ length: dotCount(count) }, (_, i) => (
                  <i key={i} className={i === Math.min(current, dotCount(count) - 1) ? 'on' : ''} />
                ))}
              </div>
            ) : null}
            <div className="pp-actions" aria-hidden="true">
              <span className="pp-icon like" />
              <span className="pp-icon comment" />
              <span className="pp-icon share" />
              <span className="pp-icon save" />
            </div>
            <p className="pp-caption">
              <strong>{name}</strong>{' '}
              {text === '' ? (
                <span className="pp-placeholder">{translate('finish.preview.captionHere')}</span>
              ) : (
                captionPieces(text).map((piece, i) =>
                  piece.link ? (
                    <span key={i} className="pp-link">
                      {piece.text}
                    </span>
                  ) : (
                    <span key={i}>{piece.text}</span>
                  ),
                )
              )}
              {shown.cut && !expanded ? (
                <button type="button" className="pp-more-text" onClick={() => setExpanded(true)}>
                  {translate('finish.preview.more')}
                </button>
              ) : null}
            </p>
          </div>
        ) : (
          <div className="pp-grid-view">
            <div className="pp-head">
              <Avatar name={name} url={avatarUrl} />
              <strong>{name}</strong>
              <span className="pp-kind">{translate('finish.preview.profileGrid')}</span>
            </div>
            <div className="pp-grid">
              {Array.from({ length: GRID_TILES }, (_, i) =>
                i === 0 ? (
                  <div key={i} className="pp-tile new" title={translate('finish.preview.firstInGrid')}>
                    {first ? <img src={first.src} alt="" /> : null}
                    <span>{translate('finish.preview.new')}</span>
                  </div>
                ) : (
                  <div key={i} className={`pp-tile empty ${i % 2 ? 'odd' : 'even'}`} />
                ),
              )}
            </div>
          </div>
        )}
      </div>
      <div className="pp-controls">
        <div className="pp-tabs" role="tablist" aria-label={translate('finish.preview.label')}>
          <button type="button" role="tab" aria-selected={mode === 'post'} onClick={() => setMode('post')}>
            {translate('finish.preview.post')}
          </button>
          <button type="button" role="tab" aria-selected={mode === 'grid'} onClick={() => setMode('grid')}>
            {translate('finish.preview.profile')}
          </button>
        </div>
        {mode === 'post' && margins ? (
          <label className="pp-toggle">
            <input type="checkbox" checked={gridCrop} onChange={toggleCrop} />
            {translate('finish.preview.gridCrop')}
          </label>
        ) : null}
      </div>
    </div>
  );
}

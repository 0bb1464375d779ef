// The templates view ("mallar"): the gallery of carousel templates drawn with a
// sample page, the side panel that edits the chosen one, the PDF import card and
// the template sections of the workspace.
import { useEffect, useMemo, useRef, useState } from 'react';
import { flushSync } from 'react-dom';
import {
  allCarouselTemplates,
  buildCarouselPages,
  offeredCarouselTemplates,
  saveCustomCarouselTemplates,
  templateBrand,
  type CarouselTemplate,
} from '../carousel';
import { PageCardCanvas } from '../editor/PageCardCanvas';
import { availableFontFamilies } from '../fonts';
import { translate } from '../i18n';
import { PdfImportCard } from '../pdfImport';
import { activeBrandProfile, loadBrandKit } from '../library/brandProfiles';
import { useStore } from '../store';
import { deleteOwnTemplate, fromProfile, SAMPLE_PAGE, saveAsNew, saveWorkingCopy, templateFontChoices, type ListChange } from './edits';
import { PrivateTemplatesPanel } from '../templateSync/PrivateTemplatesPanel';
import { createCardQueue, type CardPage } from './galleryCards';
import { afterFirstFrame } from '../shell/stepwise';
import '../templateSync/templateSync.css';
import './templates.css';

const SAVED_MARK_MS = 1600;

/** Gallery cards in the view's first frame: about a screenful. The rest join once these are drawn. */
const CARDS_IN_FIRST_FRAME = 16;

/** Cards that join the gallery in each frame after its first cards: a batch costs a few milliseconds, all of them at once a long frame. */
const CARDS_JOINING_PER_FRAME = 24;

/** The longest the rest of the gallery or the side panel's live page waits for the first cards. */
const REST_JOINS_AT_MOST_MS = 1500;

/** Margin around the gallery within which a card counts as near the view. */
const NEAR_MARGIN = 400;

function nearView(element: HTMLElement, gallery: Element | null): boolean {
  const r = element.getBoundingClientRect();
  const view = gallery?.getBoundingClientRect() ?? { top: 0, bottom: window.innerHeight };
  return r.bottom > view.top - NEAR_MARGIN && r.top < view.bottom + NEAR_MARGIN;
}

/** True once the first card in or near the gallery's view is drawn (or none waits), and a frame has shown it. */
function useFirstCardDrawn(): boolean {
  const [drawn, setDrawn] = useState(false);
  useEffect(() => {
    if (drawn) return;
    let stopFrame: (() => void) | undefined;
    const join = () => {
      stopFrame ??= afterFirstFrame(() => setDrawn(true));
    };
    const stop = cards.whenNearDrawn(join);
    // Cards that take long to draw do not keep the rest of the gallery away for long.
    const late = setTimeout(join, REST_JOINS_AT_MOST_MS);
    return () => {
      stop();
      clearTimeout(late);
      stopFrame?.();
    };
  }, [drawn]);
  return drawn;
}

/**
 * How many of the gallery's cards to show: a screenful until the first card in view is drawn, then a batch
 * more each frame. Plain updates, not a transition: every drawn card's update started a transition's render
 * over, so the rest of the gallery could wait as long as cards were being drawn, and then join mid-scroll.
 */
function useCardsShown(total: number): { shown: number; whole: boolean } {
  const firstDrawn = useFirstCardDrawn();
  // Once whole, the gallery stays whole: a template added later shows at once.
  const [joined, setJoined] = useState(CARDS_IN_FIRST_FRAME);
  useEffect(() => {
    if (!firstDrawn || joined === Infinity) return;
    if (joined >= total) return setJoined(Infinity);
    return afterFirstFrame(() => setJoined((n) => (n + CARDS_JOINING_PER_FRAME >= total ? Infinity : n + CARDS_JOINING_PER_FRAME)));
  }, [firstDrawn, joined, total]);
  const shown = Math.min(total, joined);
  return { shown, whole: firstDrawn && shown >= total };
}

/** True once `ready` and the gallery has then been still for a while; it stays true. */
function useStillAfter(ready: boolean): boolean {
  const [still, setStill] = useState(false);
  useEffect(() => (ready && !still ? cards.whenStill(() => setStill(true)) : undefined), [ready, still]);
  return still;
}

function samplePage(template: CarouselTemplate): { canvas: string; width: number; height: number } | null {
  try {
    const [page] = buildCarouselPages({ text: SAMPLE_PAGE(), styleId: template.styleId, brand: templateBrand(template) });
    return page ? { canvas: page.canvas, width: page.width, height: page.height } : null;
  } catch {
    return null;
  }
}

const templateKey = (t: CarouselTemplate) => `${t.styleId}|${t.colors.join()}|${t.headingFont}|${t.bodyFont}`;

const afterPaint = () => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

// Gallery cards are cached images drawn between scroll movements; the side panel keeps the live page.
const cards = createCardQueue({
  draw: async (page, side) => {
    const { renderStoredPage } = await import('../editor/render/renderPage');
    const image = await renderStoredPage(page.canvas, { w: page.width, h: page.height }, { maxSide: side, format: 'jpeg', quality: 0.86 });
    return image.dataUrl;
  },
  now: () => performance.now(),
  sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
  afterPaint,
});

/** Width of a card drawn before the gallery is laid out: a little over the grid's narrowest column. */
const CARD_WIDTH_AHEAD = 240;

/** The long side a card shows its page at, in device pixels. */
function cardSide(element: HTMLElement | null, page: CardPage): number {
  const width = element?.clientWidth || CARD_WIDTH_AHEAD;
  return Math.ceil((width * (window.devicePixelRatio || 1) * Math.max(page.width, page.height)) / page.width);
}

/** Cards the gallery draws ahead of its first showing, in idle time: about a screenful. */
export const CARDS_AHEAD = 10;

/** Queues the first cards of the gallery, behind any card in view, so the view opens with them drawn. */
export function drawFirstCards(count = CARDS_AHEAD): void {
  const offered = offeredCarouselTemplates(allCarouselTemplates(), useStore.getState().work.styleId);
  for (const template of offered.slice(0, count)) {
    const key = templateKey(template);
    if (cards.cached(key) !== undefined) continue;
    cards.request({ key, near: () => false, build: () => samplePage(template), side: (page) => cardSide(null, page), done: () => {} });
  }
}

function GallerySample({ template }: { template: CarouselTemplate }) {
  const key = templateKey(template);
  const ref = useRef<HTMLDivElement | null>(null);
  const [image, setImage] = useState(() => cards.cached(key));
  const latest = useRef(template);
  latest.current = template;
  useEffect(() => {
    const known = cards.cached(key);
    setImage(known);
    const element = ref.current;
    if (known !== undefined || !element) return;
    let alive = true;
    let near = false;
    let cancel: (() => void) | undefined;
    const ask = () => {
      cancel ??= cards.request({
        key,
        near: () => near,
        build: () => samplePage(latest.current),
        side: (page) => cardSide(ref.current, page),
        // In the document before the next frame, not in a React task that may come after it.
        done: (drawn) => alive && flushSync(() => setImage(drawn)),
      });
    };
    // Asked for once the card first comes near the view: a gallery of hundreds of own templates starts with its first cards.
    // A card near it at mount asks at once, before the frame that shows it, not a round of the observer later.
    const gallery = element.closest('.templates-gallery');
    near = typeof IntersectionObserver === 'undefined' || nearView(element, gallery);
    if (near) ask();
    const watcher = typeof IntersectionObserver === 'undefined' ? null : new IntersectionObserver((entries) => {
      near = entries.some((e) => e.isIntersecting);
      if (near) ask();
    }, { root: gallery, rootMargin: `${NEAR_MARGIN}px` });
    watcher?.observe(element);
    return () => {
      alive = false;
      watcher?.disconnect();
      cancel?.();
    };
  }, [key]);
  if (image === null) return <div className="templates-sample is-empty" />;
  return (
    <div ref={ref} className="templates-sample" data-sample-state={image ? 'ready' : 'loading'} style={{ aspectRatio: image ? `${image.width} / ${image.height}` : '1080 / 1350' }}>
      {image && <img src={image.src} alt="" />}
    </div>
  );
}

function LiveSample({ template, after }: { template: CarouselTemplate; after: boolean }) {
  const key = templateKey(template);
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const page = useMemo(() => (after ? samplePage(template) : null), [key, after]);
  if (!after) return <div className="templates-sample" style={{ aspectRatio: '1080 / 1350' }} />;
  if (!page) return <div className="templates-sample is-empty" />;
  return (
    <div className="templates-sample" style={{ aspectRatio: `${page.width} / ${page.height}` }}>
      <PageCardCanvas canvasJson={page.canvas} width={page.width} height={page.height} pageIndex={0} editable={false} />
    </div>
  );
}

export default function TemplatesView() {
  const setView = useStore((s) => s.setView);
  const styleId = useStore((s) => s.work.styleId);
  const [list, setList] = useState<CarouselTemplate[]>(() => allCarouselTemplates());
  const [selectedId, setSelectedId] = useState<string>(() => useStore.getState().work.styleId);
  const [working, setWorking] = useState<CarouselTemplate | null>(null);
  const [savedMark, setSavedMark] = useState(false);
  const [fonts, setFonts] = useState<string[]>(() => templateFontChoices(null));
  const profile = useMemo(() => activeBrandProfile(loadBrandKit()), []);
  const markTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(() => {
    let alive = true;
    void availableFontFamilies().then(
      (families) => alive && setFonts(templateFontChoices(families)),
      () => {},
    );
    return () => {
      alive = false;
      clearTimeout(markTimer.current);
    };
  }, []);

  // A fresh working copy whenever the selection or the list changes.
  useEffect(() => {
    const chosen = list.find((t) => t.id === selectedId);
    setWorking(chosen ? { ...chosen, colors: [...chosen.colors] } : null);
  }, [list, selectedId]);

  const offered = offeredCarouselTemplates(list, styleId);
  // The first card in view is drawn before the rest of the gallery and the side panel's live page are made.
  const { shown: cardsShown, whole: galleryWhole } = useCardsShown(offered.length);
  // The side panel's live page (a canvas of its own, a long frame to make) waits for a pause in a scroll.
  const livePage = useStillAfter(galleryWhole);
  const customCount = list.filter((t) => t.custom).length;
  const toast = (text: string) => useStore.getState().showToast(text);

  const apply = (change: ListChange) => {
    saveCustomCarouselTemplates(change.list);
    setList(allCarouselTemplates());
    setSelectedId(change.selectedId);
    if (change.toast) toast(change.toast);
    if (change.savedMark) {
      setSavedMark(true);
      clearTimeout(markTimer.current);
      markTimer.current = setTimeout(() => setSavedMark(false), SAVED_MARK_MS);
    }
  };

  const use = (template: CarouselTemplate) => {
    useStore.getState().patchWork({ styleId: template.styleId, templateId: template.id });
    setView('work');
    toast(translate('start.templates.inUse', { name: template.name }));
  };

  const takeProfile = () => {
    if (!working) return;
    const next = fromProfile(working, profile);
    if (next) setWorking(next);
    else toast(translate('start.templates.profileNeedsColors'));
  };

  const setColor = (i: 0 | 1 | 2, value: string) => {
    if (!working) return;
    const colors = [...working.colors] as [string, string, string];
    colors[i] = value;
    setWorking({ ...working, colors });
  };

  return (
    <section className="templates-view" data-view="mallar">
      <div className="templates-gallery" onScroll={cards.moved}>
        <header className="templates-head">
          <div>
            <h1>{translate('start.templates.title')}</h1>
            <p data-templates-count>{translate('start.templates.count', { n: list.length, custom: customCount })}</p>
          </div>
          <button type="button" className="btn sm" disabled={!working} data-templates-new onClick={() => working && apply(saveAsNew(list, working))}>
            {translate('start.templates.new')}
          </button>
        </header>
        <PdfImportCard />
        <PrivateTemplatesPanel />
        <div className="templates-grid">
          {offered.slice(0, cardsShown).map((t) => (
            <button
              key={t.id}
              type="button"
              className={`templates-card${t.id === selectedId ? ' on' : ''}`}
              data-template={t.id}
              title={`${t.name} — ${t.note}`}
              onClick={() => setSelectedId(t.id)}
              onDoubleClick={() => use(t)}
            >
              <GallerySample template={t} />
              <span className="templates-card-name">
                <b>{t.name}</b>
                {t.custom && <span className="templates-mark">{translate('start.templates.customMark')}</span>}
              </span>
              <small>{t.note}</small>
            </button>
          ))}
        </div>
      </div>
      <aside className="templates-panel" aria-label={translate('start.templates.editAria')}>
        {!working ? (
          <p className="templates-pick">{translate('start.templates.pick')}</p>
        ) : (
          <>
            <input
              className="templates-name"
              aria-label={translate('start.templates.nameAria')}
              value={working.name}
              onChange={(e) => setWorking({ ...working, name: e.target.value })}
              // The engine scrolls a text field in only as far as its caret, its top and ring under the panel's edge.
              onFocus={(e) => e.currentTarget.scrollIntoView({ block: 'nearest' })}
            />
            <LiveSample template={working} after={livePage} />
            <div className="templates-group">
              <h3>{translate('start.templates.colors')}</h3>
              {(['start.templates.colorBase', 'start.templates.colorText', 'start.templates.colorAccent'] as const).map((key, i) => (
                <label key={key} className="templates-color">
                  <input type="color" value={working.colors[i]} onChange={(e) => setColor(i as 0 | 1 | 2, e.target.value)} />
                  <span>{translate(key)}</span>
                  <code>{working.colors[i]}</code>
                </label>
              ))}
              <button type="button" className="btn sm" data-from-profile onClick={takeProfile}>
                {translate('start.templates.fromProfile')}
              </button>
            </div>
            <div className="templates-group">
              <h3>{translate('common.font')}</h3>
              {(
                [
                  ['headingFont', 'start.templates.headings'],
                  ['bodyFont', 'start.templates.bodyText'],
                ] as const
              ).map(([field, key]) => (
                <label key={field} className="templates-font">
                  <span>{translate(key)}</span>
                  <select value={working[field]} onChange={(e) => setWorking({ ...working, [field]: e.target.value })}>
                    {(fonts.includes(working[field]) ? fonts : [working[field], ...fonts]).map((f) => (
                      <option key={f} value={f}>
                        {f}
                      </option>
                    ))}
                  </select>
                </label>
              ))}
            </div>
            <p className="templates-note">{translate('start.templates.note')}</p>
            <footer className="templates-actions">
              <button type="button" className="btn sm primary" data-templates-save onClick={() => apply(saveWorkingCopy(list, working))}>
                {translate(savedMark ? 'start.templates.savedCheck' : working.custom ? 'start.templates.saveChanges' : 'start.templates.saveAsOwn')}
              </button>
              <button type="button" className="btn sm" onClick={() => apply(saveAsNew(list, working))}>
                {translate('start.templates.saveAsNew')}
              </button>
              <button type="button" className="btn sm" data-templates-use onClick={() => use(working)}>
                {translate('common.use')}
              </button>
              {working.custom && (
                <button type="button" className="btn sm danger" data-templates-delete onClick={() => apply(deleteOwnTemplate(list, working.id))}>
                  {translate('start.templates.delete')}
                </button>
              )}
            </footer>
          </>
        )}
      </aside>
    </section>
  );
}

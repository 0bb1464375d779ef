// The templates view ("mallar"): the gallery of carousel templates drawn with a
// sample page, the side panel that edits the chosen one, the PDF import card and
// the template sections of the workspace.
import { useEffect, useMemo, useRef, useState } from 'react';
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
import '../templateSync/templateSync.css';
import './templates.css';

const SAVED_MARK_MS = 1600;

function samplePage(template: CarouselTemplate): { canvas: string; width: number; height: number } | null {
  try {
    const [page] = buildCarouselPages({ text: SAMPLE_PAGE(), styleId: template.styleId, brand: templateBrand(template) });
    return page ? { canvas: page.canvas, width: page.width, height: page.height } : null;
  } catch {
    return null;
  }
}

// Built only once the card comes near the view: a gallery of hundreds of own templates shows its first cards at once.
function useNearView<T extends Element>(): [React.RefObject<T | null>, boolean] {
  const ref = useRef<T | null>(null);
  const [near, setNear] = useState(typeof IntersectionObserver === 'undefined');
  useEffect(() => {
    const el = ref.current;
    if (!el || near) return;
    const watcher = new IntersectionObserver((entries) => entries.some((e) => e.isIntersecting) && setNear(true), { rootMargin: '400px' });
    watcher.observe(el);
    return () => watcher.disconnect();
  }, [near]);
  return [ref, near];
}

// Gallery cards are drawn once into a cached image, one at a time, so scrolling past hundreds stays smooth;
// the side panel keeps the live page.
const cardImages = new Map<string, string>();
let cardQueue: Promise<unknown> = Promise.resolve();

function drawCard(key: string, page: { canvas: string; width: number; height: number }): Promise<string> {
  const cached = cardImages.get(key);
  if (cached) return Promise.resolve(cached);
  const next = cardQueue.then(async () => {
    // One card per task, so the page paints and scrolls between them.
    await new Promise((resolve) => setTimeout(resolve, 0));
    const { renderStoredPage } = await import('../editor/render/renderPage');
    const image = await renderStoredPage(page.canvas, { w: page.width, h: page.height }, { maxSide: 400, format: 'jpeg', quality: 0.86 });
    cardImages.set(key, image.dataUrl);
    return image.dataUrl;
  });
  cardQueue = next.catch(() => undefined);
  return next;
}

const templateKey = (t: CarouselTemplate) => `${t.styleId}|${t.colors.join()}|${t.headingFont}|${t.bodyFont}`;

function SamplePage({ template, live = false }: { template: CarouselTemplate; live?: boolean }) {
  const key = templateKey(template);
  const [ref, near] = useNearView<HTMLDivElement>();
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const page = useMemo(() => (near || live ? samplePage(template) : undefined), [key, near, live]);
  const [src, setSrc] = useState<string | undefined>(() => cardImages.get(key));
  useEffect(() => {
    if (live || !page) return;
    let shown = true;
    setSrc(cardImages.get(key));
    drawCard(key, page).then(
      (url) => shown && setSrc(url),
      () => {},
    );
    return () => {
      shown = false;
    };
  }, [key, page, live]);
  if (page === null) return <div className="templates-sample is-empty" />;
  return (
    <div ref={ref} className="templates-sample" data-sample-state={live ? undefined : src ? 'ready' : 'loading'} style={{ aspectRatio: page ? `${page.width} / ${page.height}` : '1080 / 1350' }}>
      {page && live && <PageCardCanvas canvasJson={page.canvas} width={page.width} height={page.height} pageIndex={0} editable={false} />}
      {!live && src && <img src={src} alt="" />}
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
      <div className="templates-gallery">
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
          {offered.map((t) => (
            <button
              key={t.id}
              type="button"
              className={`templates-card${t.id === selectedId ? ' on' : ''}`}
              data-template={t.id}
              title={`${t.name} — ${t.note}`}
              onClick={() => setSelectedId(t.id)}
              onDoubleClick={() => use(t)}
            >
              <SamplePage template={t} />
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
            />
            <SamplePage template={working} live />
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

// The presentation workshop of the start screen: an outline, a look, a layout,
// a screen format, a brand profile, a footer and an optional photo become a
// deck of kind "presentation" that opens in the editor.
import { useEffect, useMemo, useRef, useState } from 'react';
import { translate, translatePlural } from '../i18n';
import { convertFileSrc, dialog, importImage } from '../ipc';
import { errText } from '../errors/errText';
import { brandProfiles, activeProfile, type BrandProfile } from '../editor/brand';
import '../editor/sheets';
import { addMedia, loadMediaLibrary, mediaLibraryReady, type MediaLibraryEntry } from '../library/mediaLibrary';
import { createPage, guardDesignSwitch, newDesignId, type DesignDocument } from '../project';
import { writeClipboardText } from '../routing/clipboard';
import { useStore } from '../store';
import { DEFAULT_FORMAT, DEFAULT_LAYOUT, DEFAULT_LOOK, FORMATS, LOOKS, buildDeck, formatById, lookById, type DeckPhoto, type FormatId, type LayoutMode, type LookId } from './deck';
import { parseOutline, type Slide } from './outline';
import './presentation.css';
import { closePresentationWorkshop, usePresentationWorkshop } from './workshopHost';

export const PHOTO_EXTENSIONS = ['png', 'jpg', 'jpeg', 'webp', 'heic', 'heif', 'tiff', 'tif', 'gif', 'avif'];
const LIBRARY_CHOICES = 5;
const COPIED_MS = 2200;
const TITLE_CHARS = 54;

const closeWorkshop = closePresentationWorkshop;

export interface WorkshopPhoto extends DeckPhoto {
  path: string;
}

export interface WorkshopChoice {
  title: string;
  outline: string;
  look: LookId;
  layout: LayoutMode;
  format: FormatId;
  profile: BrandProfile | null;
  footer: string;
  photo: WorkshopPhoto | null;
  closing: boolean;
}

/** The document title: the name given, else the first heading cut to 54, else the default. */
export function deckTitle(name: string, slides: readonly Slide[]): string {
  return name.trim() || slides[0]?.heading.slice(0, TITLE_CHARS) || translate('start.home.newPresentation');
}

export function deckDocument(choice: WorkshopChoice): DesignDocument {
  const slides = parseOutline(choice.outline, { closing: choice.closing });
  const profile = choice.profile;
  const pages = buildDeck({
    look: choice.look,
    format: choice.format,
    layout: choice.layout,
    slides,
    palette: profile?.palettes[0]?.colors ?? [],
    headingFont: profile?.headingFont,
    bodyFont: profile?.bodyFont,
    footer: choice.footer,
    photo: choice.photo,
  }).map((p) => createPage({ w: p.width, h: p.height }, p.canvas, p.name));
  return {
    v: 2,
    id: newDesignId(),
    title: deckTitle(choice.title, slides),
    kind: 'presentation',
    ...(profile ? { brandProfileId: profile.id } : {}),
    pages,
    activePageId: pages[0]?.id ?? '',
  };
}

/** The text handed to an AI agent. */
export function deckBrief(choice: WorkshopChoice): string {
  const format = formatById(choice.format);
  const look = lookById(choice.look);
  const slides = parseOutline(choice.outline, { closing: choice.closing });
  return translate('start.presentation.brief', {
    title: deckTitle(choice.title, slides),
    style: `${translate(`start.presentation.style.${look.id}.name`)} (${look.id})`,
    format: `${translate(`start.presentation.format.${format.id}.name`)} (${format.id}, ${format.width} × ${format.height})`,
    layout: translate(choice.layout === 'presenter-left' ? 'start.presentation.briefLayoutPresenter' : 'start.presentation.briefLayoutFull'),
    profile: choice.profile ? `${choice.profile.name} (${choice.profile.id})` : '–',
    image: choice.photo ? translate('start.presentation.briefImage', { path: choice.photo.path }) : translate('start.presentation.briefNoImage'),
    text: choice.outline.trim(),
  });
}

/** Puts the deck into the store as an unsaved design and opens the editor. */
export async function openDeck(choice: WorkshopChoice): Promise<boolean> {
  const doc = deckDocument(choice);
  if (doc.pages.length === 0) return false;
  if (!(await guardDesignSwitch())) return false;
  const json = JSON.stringify(doc);
  const { w, h } = doc.pages[0].doc;
  const s = useStore.getState();
  s.setEditorMode('design');
  s.setProject(null, json);
  s.setCloudProject(null);
  s.setEditor({ originalPath: doc.title, previewPath: `presentation-${Date.now()}`, width: w, height: h, previewWidth: w, previewHeight: h, sizeBytes: json.length, hasAlpha: false, cacheDoc: true });
  s.setView('editor');
  s.showToast(translate('start.presentation.created', { n: doc.pages.length }));
  return true;
}

async function photoFrom(path: string): Promise<WorkshopPhoto> {
  const preview = await importImage(path);
  return { path, src: convertFileSrc(preview.previewPath), width: preview.previewWidth, height: preview.previewHeight };
}

export function PresentationWorkshop() {
  const open = usePresentationWorkshop((s) => s.open);
  return open ? <Workshop /> : null;
}

function Workshop() {
  const profiles = useMemo(() => brandProfiles(), []);
  const [title, setTitle] = useState(translate('start.presentation.defaultTitle'));
  const [outline, setOutline] = useState('');
  const [look, setLook] = useState<LookId>(DEFAULT_LOOK);
  const [layout, setLayout] = useState<LayoutMode>(DEFAULT_LAYOUT);
  const [format, setFormat] = useState<FormatId>(DEFAULT_FORMAT);
  const [profileId, setProfileId] = useState(activeProfile()?.id ?? profiles[0]?.id ?? '');
  const profile = profiles.find((p) => p.id === profileId) ?? null;
  const [footer, setFooter] = useState((profile?.name ?? '').toUpperCase());
  const [footerTouched, setFooterTouched] = useState(false);
  const [photo, setPhoto] = useState<WorkshopPhoto | null>(null);
  const [closing, setClosing] = useState(false);
  const [copied, setCopied] = useState(false);
  const [library, setLibrary] = useState<MediaLibraryEntry[]>([]);
  const [busy, setBusy] = useState(false);
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const slides = useMemo(() => parseOutline(outline, { closing }), [outline, closing]);
  const size = formatById(format);
  const choice: WorkshopChoice = { title, outline, look, layout, format, profile, footer, photo, closing };

  useEffect(() => {
    void mediaLibraryReady().then(() => setLibrary(loadMediaLibrary().filter((e) => e.kind === 'image').slice(0, LIBRARY_CHOICES)));
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') closeWorkshop();
    };
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('keydown', onKey);
      if (copiedTimer.current) clearTimeout(copiedTimer.current);
    };
  }, []);

  const chooseProfile = (id: string) => {
    setProfileId(id);
    if (!footerTouched) setFooter((profiles.find((p) => p.id === id)?.name ?? '').toUpperCase());
  };

  const usePhoto = async (path: string, addToLibrary: boolean) => {
    setBusy(true);
    try {
      if (addToLibrary && !loadMediaLibrary().some((e) => e.path === path)) await addMedia([path]).catch(() => 0);
      setPhoto(await photoFrom(path));
    } catch (err) {
      useStore.getState().showToast(errText(err instanceof Error ? err.message : err));
    } finally {
      setBusy(false);
    }
  };

  const chooseFile = async () => {
    const chosen = await dialog.open({ multiple: false, filters: [{ name: translate('start.presentation.filterImage'), extensions: PHOTO_EXTENSIONS }] }).catch(() => null);
    const path = Array.isArray(chosen) ? chosen[0] : chosen;
    if (path) await usePhoto(path, true);
  };

  const copyBrief = async () => {
    if (!(await writeClipboardText(deckBrief(choice)))) return;
    setCopied(true);
    if (copiedTimer.current) clearTimeout(copiedTimer.current);
    copiedTimer.current = setTimeout(() => setCopied(false), COPIED_MS);
  };

  const createDeck = async () => {
    if (await openDeck(choice)) closeWorkshop();
  };

  return (
    <div className="carousel-workshop-overlay" onMouseDown={(e) => e.target === e.currentTarget && closeWorkshop()}>
      <div className="carousel-workshop presentation-workshop" role="dialog" aria-label={translate('start.presentation.workshopAria')}>
        <header className="workshop-head presentation-workshop-head">
          <div>
            <h2>{translate('start.home.newPresentation')}</h2>
            <p>{translate('start.presentation.pasteOutline')}</p>
          </div>
          <button type="button" className="workshop-close" aria-label={translate('common.close')} onClick={closeWorkshop}>
            ×
          </button>
        </header>
        <div className="workshop-body presentation-workshop-body">
          <section className="workshop-compose">
            <label className="workshop-field is-name">
              <span>{translate('start.presentation.documentName')}</span>
              <input value={title} onChange={(e) => setTitle(e.target.value)} data-field="title" />
            </label>

            <div className="workshop-section-head">
              <b>1</b>
              <span>{translate('start.presentation.outline')}</span>
              <button type="button" onClick={() => setOutline('')} disabled={!outline}>
                {translate('start.presentation.clear')}
              </button>
            </div>
            <textarea className="workshop-copy presentation-copy" value={outline} placeholder={translate('start.presentation.placeholder')} onChange={(e) => setOutline(e.target.value)} data-field="outline" />

            <div className="workshop-section-head">
              <b>2</b>
              <span>{translate('start.presentation.template')}</span>
            </div>
            <div className="workshop-style-grid" role="radiogroup" aria-label={translate('start.presentation.templatesAria')}>
              {LOOKS.map((l) => (
                <button
                  key={l.id}
                  type="button"
                  role="radio"
                  aria-checked={look === l.id}
                  className={`workshop-style presentation-style${look === l.id ? ' is-chosen' : ''}`}
                  data-look={l.id}
                  onClick={() => setLook(l.id)}
                >
                  <span
                    className={`presentation-style-mini is-${l.id}`}
                    style={{ ['--mini-light' as string]: l.swatches[0], ['--mini-dark' as string]: l.swatches[1], ['--mini-accent' as string]: l.swatches[2] }}
                  >
                    <span className="presentation-mini-zone" />
                    <span className="presentation-mini-copy">
                      <i />
                      <i />
                      <i />
                    </span>
                    <span className="presentation-mini-rule" />
                  </span>
                  <span>
                    <b>{translate(`start.presentation.style.${l.id}.name`)}</b>
                    <small>{translate(`start.presentation.style.${l.id}.note`)}</small>
                  </span>
                </button>
              ))}
            </div>

            <div className="workshop-section-head">
              <b>3</b>
              <span>{translate('start.presentation.layout')}</span>
            </div>
            <div className="presentation-layout-grid" role="radiogroup" aria-label={translate('start.presentation.layout')}>
              {(['presenter-left', 'full'] as const).map((mode) => (
                <button
                  key={mode}
                  type="button"
                  role="radio"
                  aria-checked={layout === mode}
                  className={`presentation-layout${layout === mode ? ' is-chosen' : ''}`}
                  data-layout={mode}
                  onClick={() => setLayout(mode)}
                >
                  <span className={`presentation-layout-sketch is-${mode}`} />
                  <span>
                    <b>{translate(mode === 'presenter-left' ? 'start.presentation.presenterSlide' : 'start.presentation.fullSlide')}</b>
                    <small>{translate(mode === 'presenter-left' ? 'start.presentation.presenterSplit' : 'start.presentation.fullShort')}</small>
                  </span>
                </button>
              ))}
            </div>

            <div className="workshop-options-row presentation-options-row">
              <label className="workshop-field">
                <span>{translate('start.presentation.screenFormat')}</span>
                <select value={format} onChange={(e) => setFormat(e.target.value as FormatId)} data-field="format">
                  {FORMATS.map((f) => (
                    <option key={f.id} value={f.id}>
                      {translate(`start.presentation.format.${f.id}.name`)} · {f.width} × {f.height}
                    </option>
                  ))}
                </select>
              </label>
              <label className="workshop-field">
                <span>{translate('start.presentation.brandProfile')}</span>
                <select value={profileId} onChange={(e) => chooseProfile(e.target.value)} data-field="profile">
                  {profiles.map((p) => (
                    <option key={p.id} value={p.id}>
                      {p.name}
                    </option>
                  ))}
                </select>
              </label>
              <label className="workshop-field">
                <span>{translate('start.presentation.footer')}</span>
                <input
                  value={footer}
                  onChange={(e) => {
                    setFooter(e.target.value);
                    setFooterTouched(true);
                  }}
                  data-field="footer"
                />
              </label>
            </div>

            <div className="workshop-section-head">
              <b>4</b>
              <span>{translate('start.presentation.image')}</span>
              {lookById(look).photoRecommended && <code>{translate('start.presentation.photoEssay')}</code>}
            </div>
            <div className="workshop-media-row">
              <button type="button" className="workshop-image-add" onClick={() => void chooseFile()} disabled={busy} data-action="choose-photo">
                <span>+</span>
                {translate('start.presentation.chooseImage')}
              </button>
              {photo && (
                <button type="button" className="workshop-image-picked" title={photo.path} onClick={() => setPhoto(null)} aria-label={translate('start.presentation.chosenImage')}>
                  <img src={photo.src} alt="" />
                </button>
              )}
              {library.map((entry) => (
                <button
                  key={entry.id}
                  type="button"
                  className={`workshop-asset${photo?.path === entry.path ? ' is-chosen' : ''}`}
                  onClick={() => void usePhoto(entry.path, false)}
                  disabled={busy}
                  title={entry.name}
                >
                  <img src={convertFileSrc(entry.thumbnailPath ?? entry.path)} alt="" />
                  <span>{entry.name}</span>
                </button>
              ))}
            </div>

            <label className="workshop-closing">
              <input type="checkbox" checked={closing} onChange={(e) => setClosing(e.target.checked)} data-field="closing" />
              <span>
                <b>{translate('start.presentation.closingSlide')}</b>
                <small>{translate('start.presentation.closingBody')}</small>
              </span>
            </label>

            <div className="presentation-helper-row">
              <button type="button" className="agent-brief-button" onClick={() => void copyBrief()} data-action="copy-brief">
                <code>AI</code>
                <span>
                  <b>{translate(copied ? 'start.presentation.copied' : 'start.presentation.copyBrief')}</b>
                </span>
              </button>
            </div>
          </section>

          <section className="workshop-storyboard presentation-storyboard">
            <div className="storyboard-head">
              <small>{translate('start.presentation.storyboard')}</small>
              <b>{translate(`start.presentation.format.${size.id}.name`)}</b>
              <span data-count={slides.length}>
                {translatePlural(slides.length, 'start.presentation.slideOne', 'start.presentation.slideMany')} · {size.width} × {size.height}
              </span>
            </div>
            {slides.length === 0 ? (
              <div className="storyboard-empty">
                <span>{translate('start.presentation.quoteMark')}</span>
                <b>{translate('start.presentation.noSlides')}</b>
                <small>{translate('start.presentation.pasteOutline')}</small>
              </div>
            ) : (
              <div className={`presentation-preview-grid is-${look} is-${layout}`}>
                {slides.map((s, i) => (
                  <article key={i} className={`presentation-preview-card is-${s.role}`} data-role={s.role}>
                    {photo && (look === 'photo-essay' || (layout === 'full' && i % 2 === 0 && (s.role === 'content' || s.role === 'closing'))) && <img src={photo.src} alt="" />}
                    {layout === 'presenter-left' && <span className="presenter-preview-zone">{translate('start.presentation.camera')}</span>}
                    <div>
                      <small>{s.eyebrow}</small>
                      <b>{s.heading}</b>
                      {s.body && <p>{s.body}</p>}
                    </div>
                    <code>{String(i + 1).padStart(2, '0')}</code>
                  </article>
                ))}
              </div>
            )}
          </section>
        </div>
        <footer className="workshop-footer">
          <span className="workshop-ready-dot" data-ready={slides.length > 0} />
          <span>
            <b>{deckTitle(title, slides)}</b>
            <small>{translatePlural(slides.length, 'start.presentation.slideOne', 'start.presentation.slideMany')}</small>
          </span>
          <button type="button" className="workshop-create" disabled={slides.length === 0 || busy} onClick={() => void createDeck()} data-action="create">
            {translate('start.presentation.create')}
            <span aria-hidden="true">→</span>
          </button>
        </footer>
      </div>
    </div>
  );
}

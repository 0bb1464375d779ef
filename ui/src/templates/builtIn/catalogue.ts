// The fixed catalogue of built-in templates. Page recipes are made on first
// reading, once per UI language, so names, layer names and copy follow it.
import {
  buildCarouselPages,
  carouselStyle,
  composeLookPage,
  photoStandIn,
  styleName,
  styleNote,
  type ComposeInput,
  type PageCopy,
  type PageRole,
} from '../../carousel';
import { currentLanguage, hasText, translate, type Language } from '../../i18n';
import type { DesignKind } from '../../project/model';
import type { CanvasObjectJson } from '../../textLayout';
import { HAND_MADE_RECIPES, type PageName, type RawPage } from './recipes';

export type TemplateCollection = 'Karusellserier' | 'Instagraminlägg' | 'Reels & stories' | 'Startmallar';

export interface PageRecipe {
  name: string;
  bg: string;
  objects: CanvasObjectJson[];
}

export interface BuiltInTemplate {
  readonly id: string;
  readonly collection: TemplateCollection;
  readonly kind: DesignKind;
  readonly w: number;
  readonly h: number;
  readonly imageSlots: number;
  readonly preview?: 'canvas';
  readonly name: string;
  readonly description?: string;
  readonly documentTitle?: string;
  readonly bg: string;
  readonly objects: CanvasObjectJson[];
  readonly pages?: PageRecipe[];
}

const CORE = ['magazine', 'calm', 'statement', 'soft-photo', 'mono', 'warm'] as const;
const PORTRAITS = ['portrait-letter', 'paper-letter', 'portrait-display', 'portrait-notes', 'portrait-manifesto', 'solid-statement'] as const;

// ---------------------------------------------------------------- texts and names

/** The text of every slot or layer name (at any depth) that is a catalogue key; {n} is the image slot. */
export function localizeLayerNames(objects: readonly CanvasObjectJson[]): CanvasObjectJson[] {
  return objects.map((object) => {
    const copy: CanvasObjectJson = { ...object };
    if (typeof copy.pxmName === 'string' && hasText(copy.pxmName)) {
      copy.pxmName = translate(copy.pxmName, { n: typeof copy.pxmImageSlot === 'number' ? copy.pxmImageSlot : 1 });
    }
    if (Array.isArray(copy.objects)) copy.objects = localizeLayerNames(copy.objects as CanvasObjectJson[]);
    return copy;
  });
}

const PAGE_ROLE_NAMES: Record<Exclude<PageName, number>, string> = {
  cover: 'start.page.cover',
  closing: 'start.page.closing',
  title: 'start.page.title',
  content: 'start.page.content',
};

export const pageNameText = (name: PageName) => (typeof name === 'number' ? translate('common.pageN', { n: name }) : translate(PAGE_ROLE_NAMES[name]));

const isTextBox = (o: CanvasObjectJson) => String(o.type).toLowerCase() === 'textbox';
const isPlaceholder = (o: CanvasObjectJson) => o.pxmRole === 'image-placeholder';
const blank = (value: unknown) => typeof value !== 'string' || value.trim() === '';

// ---------------------------------------------------------------- generated pages

/** A sample text as a page copy: the first line heads, the rest (without list marks) is the body. */
function sampleCopy(key: string, role: PageRole, nameKey: string): PageCopy {
  const text = translate(key);
  const [first = '', ...rest] = text.split('\n');
  return {
    role,
    name: translate(nameKey),
    eyebrow: '',
    heading: first.trim(),
    body: rest.map((line) => line.replace(/^\s*[-–—•]\s*/, '')).join('\n'),
    fullText: text,
  };
}

interface FamilyPage {
  role: PageRole;
  name: string;
  text: string;
  index: number;
  total: number;
  ownPhoto: boolean;
  placeholder: boolean;
  slot: number;
}

function familyPage(look: string, height: number, page: FamilyPage): PageRecipe {
  const input: ComposeInput = {
    copy: sampleCopy(page.text, page.role, page.name),
    index: page.index,
    total: page.total,
    height,
    photo: page.placeholder ? photoStandIn(page.slot) : null,
    ownPhoto: page.ownPhoto,
    brand: {},
    footer: translate('start.familySample.signature'),
    style: carouselStyle(look),
    photoDarken: 0.42,
    pageNumbers: false,
  };
  const objects = composeLookPage(input).map((o) => {
    const copy = { ...o };
    if (isTextBox(copy) && !blank(copy.text)) copy.pxmSampleCopy = true;
    if (isPlaceholder(copy) && typeof copy.pxmImageSlot !== 'number') copy.pxmImageSlot = page.slot;
    return copy;
  });
  const first = objects[0];
  return { name: translate(page.name), bg: first && typeof first.fill === 'string' && first.fill !== '' ? first.fill : '#ffffff', objects };
}

const CAROUSEL_PAGES: [role: PageRole, name: string, sample: string][] = [
  ['cover', 'start.page.cover', 'start.familySample.cover'],
  ['content', 'start.page.text', 'start.familySample.text'],
  ['content', 'start.page.quote', 'start.familySample.quote'],
  ['content', 'start.page.list', 'start.familySample.list'],
  ['content', 'start.page.photo', 'start.familySample.photo'],
  ['closing', 'start.page.closing', 'start.familySample.closing'],
];

function familyCarousel(look: string): PageRecipe[] {
  return CAROUSEL_PAGES.map(([role, name, text], index) => {
    const photoPage = index === 4;
    return familyPage(look, 1350, {
      role,
      name,
      text,
      index,
      total: CAROUSEL_PAGES.length,
      ownPhoto: photoPage,
      placeholder: index === 0 || photoPage || (look === 'soft-photo' && role === 'content'),
      slot: photoPage ? 2 : 1,
    });
  });
}

const familyPost = (look: string) => [
  familyPage(look, 1350, { role: 'cover', name: 'start.page.post', text: 'start.familySample.post', index: 0, total: 1, ownPhoto: false, placeholder: true, slot: 1 }),
];
const familyQuote = (look: string) => [
  familyPage(look, 1350, { role: 'content', name: 'start.page.quote', text: 'start.familySample.quoteCard', index: 1, total: 3, ownPhoto: false, placeholder: false, slot: 1 }),
];
const familyStory = (look: string) => [
  familyPage(look, 1920, { role: 'cover', name: 'start.page.story', text: 'start.familySample.story', index: 0, total: 1, ownPhoto: false, placeholder: true, slot: 1 }),
];

function portraitSeries(look: string): PageRecipe[] {
  const footer = translate('start.portraitSample.signature');
  const texts = [1, 2, 3, 4, 5, 6].map((n) => translate(`start.portraitSample.page${n}`));
  const seeds = buildCarouselPages({ text: JSON.stringify(texts), styleId: look, footer });
  if (look === 'portrait-letter') {
    seeds[0] = buildCarouselPages({ text: JSON.stringify([translate('start.portraitSample.cover')]), styleId: 'portrait-display', footer })[0];
  }
  return seeds.map((seed, index) => {
    const canvas = JSON.parse(seed.canvas) as { objects: CanvasObjectJson[]; background?: unknown };
    const objects = canvas.objects.map((o) => {
      const copy = { ...o };
      if (isTextBox(copy)) copy.pxmSampleCopy = true;
      if (isPlaceholder(copy)) copy.pxmImageSlot = index + 1;
      return copy;
    });
    const name = index === 0 ? translate('start.page.cover') : index === 5 ? translate('start.page.closing') : translate('common.pageN', { n: index + 1 });
    return { name, bg: typeof canvas.background === 'string' ? canvas.background : '#ffffff', objects };
  });
}

function handMade(id: string): PageRecipe[] {
  const raw: RawPage[] = HAND_MADE_RECIPES[id]();
  return raw.map((page) => ({ name: pageNameText(page.name), bg: page.bg, objects: localizeLayerNames(page.objects) }));
}

// ---------------------------------------------------------------- entries

interface Entry {
  id: string;
  collection: TemplateCollection;
  kind: DesignKind;
  w: number;
  h: number;
  imageSlots?: number;
  preview?: 'canvas';
  generate(): PageRecipe[];
  texts(): { name: string; description?: string; documentTitle?: string };
}

const optional = (key: string) => (hasText(key) ? translate(key) : undefined);

function ownTexts(id: string) {
  return () => ({
    name: translate(`start.template.${id}.name`),
    description: optional(`start.template.${id}.description`),
    documentTitle: optional(`start.template.${id}.title`),
  });
}

function lookTexts(look: string, nameKey: string, titleKey?: string) {
  return () => {
    const style = carouselStyle(look);
    const name = styleName(style);
    return { name: translate(nameKey, { name }), description: styleNote(style), documentTitle: titleKey ? translate(titleKey, { name }) : name };
  };
}

const entries: Entry[] = [
  ...CORE.map<Entry>((look) => ({
    id: `carousel-${look}`, collection: 'Karusellserier', kind: 'social', w: 1080, h: 1350, imageSlots: 2, preview: 'canvas',
    generate: () => familyCarousel(look), texts: lookTexts(look, 'start.template.familySeries'),
  })),
  ...PORTRAITS.map<Entry>((look) => ({
    id: `carousel-${look}`, collection: 'Karusellserier', kind: 'social', w: 1080, h: 1350,
    imageSlots: look === 'paper-letter' || look === 'solid-statement' ? 0 : 6,
    generate: () => portraitSeries(look), texts: lookTexts(look, 'start.template.familySeries'),
  })),
  ...(
    [['carousel-paper-story', 1], ['carousel-dialogue', 1], ['carousel-poetic-journey', 4], ['carousel-monochrome-essay', 1]] as const
  ).map<Entry>(([id, imageSlots]) => ({
    id, collection: 'Karusellserier', kind: 'social', w: 1080, h: 1440, imageSlots, generate: () => handMade(id), texts: ownTexts(id),
  })),
  ...CORE.flatMap<Entry>((look) => [
    {
      id: `post-${look}`, collection: 'Instagraminlägg', kind: 'social', w: 1080, h: 1350, imageSlots: 1, preview: 'canvas',
      generate: () => familyPost(look), texts: lookTexts(look, 'start.template.familyPost'),
    },
    {
      id: `quote-${look}`, collection: 'Instagraminlägg', kind: 'social', w: 1080, h: 1350, imageSlots: 0, preview: 'canvas',
      generate: () => familyQuote(look), texts: lookTexts(look, 'start.template.familyQuote', 'start.template.familyQuoteTitle'),
    },
  ]),
  ...[
    'instagram-soft-caption', 'instagram-bold-motion', 'instagram-paper-lines', 'instagram-intimate-quote', 'instagram-highlight',
    'instagram-life-collage', 'instagram-event-poster', 'instagram-poetic-overlay', 'instagram-question', 'instagram-paper-note',
    'instagram-monochrome-manifesto', 'instagram-outlined-statement',
  ].map<Entry>((id) => ({
    id, collection: 'Instagraminlägg', kind: 'social', w: 1080, h: 1440, imageSlots: id === 'instagram-life-collage' ? 4 : 1,
    generate: () => handMade(id), texts: ownTexts(id),
  })),
  ...CORE.map<Entry>((look) => ({
    id: `story-${look}`, collection: 'Reels & stories', kind: 'social', w: 1080, h: 1920, imageSlots: 1, preview: 'canvas',
    generate: () => familyStory(look), texts: lookTexts(look, 'start.template.familyStory', 'start.template.familyStoryTitle'),
  })),
  ...['reel-paper-hook', 'reel-quiet-lower-third', 'reel-editorial-caption'].map<Entry>((id) => ({
    id, collection: 'Reels & stories', kind: 'social', w: 1080, h: 1920, imageSlots: 1, generate: () => handMade(id), texts: ownTexts(id),
  })),
  ...(
    [
      ['editorial-carousel', 'social', 1080, 1350, 0],
      ['editorial-deck', 'presentation', 1920, 1080, 0],
      ['ig-post', 'social', 1080, 1350, 0],
      ['story', 'social', 1080, 1920, 0],
      ['quote', 'social', 1080, 1080, 0],
      ['webinar', 'presentation', 1920, 1080, 0],
      ['poster', 'document', 1240, 1754, 0],
      ['product', 'social', 1080, 1080, 1],
    ] as const
  ).map<Entry>(([id, kind, w, h, imageSlots]) => ({
    id, collection: 'Startmallar', kind, w, h, imageSlots, generate: () => handMade(id), texts: ownTexts(id),
  })),
];

// The first generation per language is kept, so switching back costs nothing.
const generated = new Map<string, PageRecipe[]>();

function recipesOf(entry: Entry, language: Language = currentLanguage()): PageRecipe[] {
  const key = `${language}:${entry.id}`;
  let pages = generated.get(key);
  if (!pages) {
    pages = entry.generate();
    generated.set(key, pages);
  }
  return pages;
}

function templateOf(entry: Entry): BuiltInTemplate {
  const template = {
    id: entry.id,
    collection: entry.collection,
    kind: entry.kind,
    w: entry.w,
    h: entry.h,
    imageSlots: entry.imageSlots ?? 0,
    ...(entry.preview ? { preview: entry.preview } : {}),
  };
  return Object.freeze(
    Object.defineProperties(template, {
      name: { enumerable: true, get: () => entry.texts().name },
      description: { enumerable: true, get: () => entry.texts().description },
      documentTitle: { enumerable: true, get: () => entry.texts().documentTitle },
      bg: { enumerable: true, get: () => recipesOf(entry)[0].bg },
      objects: { enumerable: true, get: () => recipesOf(entry)[0].objects },
      pages: { enumerable: true, get: () => (recipesOf(entry).length > 1 ? recipesOf(entry) : undefined) },
    }),
  ) as BuiltInTemplate;
}

export const builtInTemplates: readonly BuiltInTemplate[] = Object.freeze(entries.map(templateOf));

export function findBuiltInTemplate(id: string): BuiltInTemplate | undefined {
  return builtInTemplates.find((t) => t.id === id);
}

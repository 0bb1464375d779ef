// The tools that start a new design and open it: create_instagram_carousel,
// list_templates, find_templates, create_from_template and import_pdf_design.
// Each saves the open design first (the context's open does) and answers the
// new design's ids with a contact sheet of its pages.
import type { AppContext, CanvasImage, RenderedImage, WorkspaceTemplateEntry } from '../../appContext';
import { translateForAgent } from '../../appContext/translation';
import {
  buildCarouselDocument,
  chooseCarouselPhotos,
  pageCopiesOf,
  PHOTO_LOOKS,
  photoWarnings,
  type CarouselProfile,
} from '../../carousel/instagramCarousel';
import { CAROUSEL_STYLES, styleName, styleNote } from '../../carousel/looks/registry';
import { putPhotoInSlots } from '../../carousel/templates';
import type { WorkImage } from '../../carousel/work';
import { translate } from '../../i18n';
import type { UserTemplateSummary } from '../../ipc/types';
import { activeBrandProfile } from '../../library/brandProfiles';
import type { MediaLibraryEntry } from '../../library/mediaLibrary';
import { pdfErrorMessageEn, pdfNoteMessageEn } from '../../pdfImport/texts';
import { parseDesignDocument, type DesignDocument, type DesignPage } from '../../project';
import { builtInTemplateDocument, builtInTemplates, findBuiltInTemplate, type BuiltInTemplate } from '../../templates/builtIn';
import { privateCopy } from '../../templateSync/PrivateTemplatesPanel';
import { coverImage } from '../../textLayout/imageSlots';
import { refitFontSize } from '../../textLayout';
import { socialState } from '../designState';
import { placedPath, resolvePhotos, type PhotoArgument } from '../photos';
import type { ToolDefinition, ToolImage, ToolOutput } from '../registry';
import { ADDITIVE_EDIT, array, boolean, enumOf, integer, object, READ, string } from '../schema';
import { contactSheetPlan, photo, readableSizeWarnings, CONTACT_SHEET_MAX } from '../shared';
import { ToolError } from '../toolError';

type Json = Record<string, unknown>;

// ---------------------------------------------------------------- shared

export const SHEET_WIDTH = 1600;
const TITLE_UNITS = 120;

const toImage = (image: RenderedImage): ToolImage => ({ data: image.data, mimeType: image.mimeType as ToolImage['mimeType'] });

/** A contact sheet of the first pages of a design (one page alone is shown as it is). */
export async function contactSheet(context: AppContext, document: DesignDocument, width = SHEET_WIDTH): Promise<ToolImage> {
  const plan = contactSheetPlan(document.pages.map((_, i) => i + 1), width);
  const pages = plan.pages.map((n) => document.pages[n - 1]);
  if (pages.length === 1) return toImage((await context.render.pages(pages, { maxEdge: plan.longSide }))[0]);
  const labels = plan.pages.map((n) => `${n} · ${document.pages[n - 1].name}`);
  return toImage(await context.render.pageSheet(pages, labels, { maxEdge: plan.longSide, maxWidth: width }));
}

/** Opens a new design (the open one is saved first) and reads it back as the editor holds it. */
async function openNew(context: AppContext, document: DesignDocument): Promise<DesignDocument> {
  const live = await context.editor.open(document);
  return live.document();
}

const cutTitle = (title: unknown) => (typeof title === 'string' && title.trim() !== '' ? title.trim().slice(0, TITLE_UNITS) : undefined);

function walk(objects: unknown, visit: (o: Json) => void): void {
  if (!Array.isArray(objects)) return;
  for (const o of objects) {
    if (!o || typeof o !== 'object') continue;
    visit(o as Json);
    walk((o as Json).objects, visit);
  }
}

const readJson = (text: string): Json => {
  try {
    const parsed = JSON.parse(text) as unknown;
    return parsed && typeof parsed === 'object' ? (parsed as Json) : { objects: [] };
  } catch {
    return { objects: [] };
  }
};

// ---------------------------------------------------------------- the template list

export type TemplateSource = 'saved' | 'pack' | 'workspace' | 'builtin' | 'style';
export type Purpose = 'carousel' | 'post' | 'story' | 'slides' | 'other';
export const SOURCES: TemplateSource[] = ['saved', 'pack', 'workspace', 'builtin', 'style'];
const PURPOSES: Purpose[] = ['carousel', 'post', 'story', 'slides'];

export interface TemplateEntry {
  id: string;
  source: TemplateSource;
  name: string;
  collection: string;
  description?: string;
  purpose: Purpose;
  width: number;
  height: number;
  aspect: string;
  pages: number;
  imageSlots: number;
  use: string;
}

const ASPECTS: [string, number][] = [
  ['4:5', 4 / 5],
  ['3:4', 3 / 4],
  ['9:16', 9 / 16],
  ['1:1', 1],
  ['16:9', 16 / 9],
  ['16:10', 16 / 10],
];

export function aspectName(width: number, height: number): string {
  const ratio = width / height;
  return ASPECTS.find(([, r]) => Math.abs(ratio - r) <= 0.01)?.[0] ?? `${width}×${height}`;
}

const isStory = (width: number, height: number) => Math.abs(width / height - 9 / 16) <= 0.01;
const ownPurpose = (pages: number, width: number, height: number): Purpose => (pages > 1 ? 'carousel' : isStory(width, height) ? 'story' : 'post');

export const CAROUSEL_STYLE_IDS = [
  ...CAROUSEL_STYLES.filter((s) => !s.retired).map((s) => s.id),
  ...CAROUSEL_STYLES.filter((s) => s.retired).map((s) => s.id),
];

const WORKSPACE_PRIVATE = "The person's own private template from her other device (only she sees it).";
const WORKSPACE_SHARED = "The person's own template from her other device, through her Kestro workspace.";
const workspaceCollection = (name: string) => (name ? `Arbetsytan ${name}` : 'Arbetsytan');

function builtinPurpose(t: BuiltInTemplate): Purpose {
  const pages = t.pages?.length ?? 1;
  if (t.kind === 'presentation') return 'slides';
  if (t.collection === 'Karusellserier' || pages > 1) return 'carousel';
  if (t.collection === 'Reels & stories' || isStory(t.w, t.h)) return 'story';
  if (t.collection === 'Instagraminlägg' || t.kind === 'social') return 'post';
  return 'other';
}

export function styleEntries(): TemplateEntry[] {
  return CAROUSEL_STYLES.filter((s) => !s.retired).map((style) => {
    const photos = PHOTO_LOOKS.includes(style.id);
    const note = styleNote(style).replace(/\.\s*$/u, '');
    return {
      id: style.id,
      source: 'style',
      name: styleName(style),
      collection: 'Karusellkompositioner',
      description: `${note}.${photos ? ' Built around photos.' : ' Typographic; photos optional.'}`,
      purpose: 'carousel',
      width: 1080,
      height: 1350,
      aspect: '4:5',
      pages: 0,
      imageSlots: photos ? 1 : 0,
      use: 'create_instagram_carousel (style)',
    };
  });
}

export interface TemplateSources {
  user: UserTemplateSummary[];
  workspace: WorkspaceTemplateEntry[];
}

async function readSources(context: AppContext): Promise<TemplateSources> {
  const [user, workspace] = await Promise.all([
    context.data.userTemplates().catch(() => [] as UserTemplateSummary[]),
    context.data.workspaceTemplates().catch(() => [] as WorkspaceTemplateEntry[]),
  ]);
  return { user, workspace };
}

/** Every template in listing order: own ones, the workspace's, the built-in catalogue, the carousel compositions. */
export function templateEntries(sources: TemplateSources): TemplateEntry[] {
  const own: TemplateEntry[] = sources.user.map((t) => ({
    id: t.id,
    source: t.id.startsWith('pack:') ? 'pack' : 'saved',
    name: t.name,
    collection: t.packName || 'Dina mallar',
    purpose: ownPurpose(t.pageCount, t.width, t.height),
    width: t.width,
    height: t.height,
    aspect: aspectName(t.width, t.height),
    pages: t.pageCount,
    imageSlots: t.imageSlots,
    use: 'create_from_template',
  }));
  const workspace: TemplateEntry[] = sources.workspace.map((t) => ({
    id: t.id,
    source: 'workspace',
    name: t.name,
    collection: workspaceCollection(t.workspaceName),
    description: t.private ? WORKSPACE_PRIVATE : WORKSPACE_SHARED,
    purpose: ownPurpose(t.pageCount, t.width, t.height),
    width: t.width,
    height: t.height,
    aspect: aspectName(t.width, t.height),
    pages: t.pageCount,
    imageSlots: 0,
    use: 'create_from_template',
  }));
  const builtin: TemplateEntry[] = builtInTemplates.map((t) => ({
    id: t.id,
    source: 'builtin',
    name: t.name,
    collection: t.collection ?? 'Startmallar',
    ...(t.description ? { description: t.description } : {}),
    purpose: builtinPurpose(t),
    width: t.w,
    height: t.h,
    aspect: aspectName(t.w, t.h),
    pages: t.pages?.length ?? 1,
    imageSlots: t.imageSlots ?? 0,
    use: 'create_from_template',
  }));
  return [...own, ...workspace, ...builtin, ...styleEntries()];
}

const sourceArgument = () => enumOf(SOURCES, 'Only templates from this source.');
const purposeArgument = () => enumOf(PURPOSES, 'Only templates for this purpose.');

export const listTemplates: ToolDefinition = {
  name: 'list_templates',
  title: 'List templates',
  description:
    "Lists everything a design can be started from: the person's saved templates and private packs, her Kestro workspace's templates, Pixmora's built-in templates and the carousel compositions (styles for create_instagram_carousel). Each entry says which tool takes its id. Filter by source or purpose; to search, use find_templates.",
  inputSchema: object({ source: sourceArgument(), purpose: purposeArgument() }),
  annotations: { ...READ, title: 'List templates' },
  async run(args, context) {
    const templates = templateEntries(await readSources(context)).filter(
      (t) => (!args.source || t.source === args.source) && (!args.purpose || t.purpose === args.purpose),
    );
    return { result: { count: templates.length, templates } };
  },
};

// ---------------------------------------------------------------- find_templates

const SWEDISH_ENDINGS = ['erna', 'arna', 'orna', 'en', 'et', 'na', 'er', 'ar', 'or'];
export const SCORE_THRESHOLD = 9;
const THUMBNAILS_SHOWN = 6;
const THUMB_SIDE = 360;
const STYLE_SAMPLE = 'Liten rubrik som bär\n\nEn kort tanke som får plats\n\nOch en till som landar';

export function queryWords(query: string): string[] {
  return query
    .toLocaleLowerCase('sv')
    .split(/[^\p{L}\p{N}]+/u)
    .filter((w) => [...w].length > 1);
}

function wordHits(word: string, text: string): boolean {
  if (text.includes(word)) return true;
  const length = [...word].length;
  if (length >= 5 && text.includes(word.slice(1))) return true;
  if (length >= 6) {
    const ending = SWEDISH_ENDINGS.find((e) => word.endsWith(e));
    if (ending && text.includes(word.slice(0, -ending.length))) return true;
  }
  return false;
}

export interface FindOptions {
  query?: string;
  purpose?: string;
  aspect?: string;
  photos?: number;
  source?: string;
  limit?: number;
}

/** An entry's score for the query words and photo count, at its listing position. */
export function scoreTemplate(entry: TemplateEntry, position: number, words: readonly string[], photos?: number): number {
  const text = [entry.name, entry.collection, entry.description ?? '', entry.id].join(' ').toLocaleLowerCase('sv');
  let score = 10 * words.filter((w) => wordHits(w, text)).length;
  if (photos !== undefined) {
    if (entry.imageSlots === photos) score += 4;
    else if ((entry.imageSlots === 0) === (photos === 0)) score += 1;
    else score -= 2;
  }
  if (entry.source === 'saved' || entry.source === 'pack' || entry.source === 'workspace') score += 2;
  return score - 0.001 * position;
}

/** The entries that match, best first. */
export function rankTemplates(entries: readonly TemplateEntry[], options: FindOptions): TemplateEntry[] {
  const words = queryWords(options.query ?? '');
  const scored = entries.flatMap((entry, position) => {
    if (options.source && entry.source !== options.source) return [];
    if (options.purpose && entry.purpose !== options.purpose) return [];
    if (options.aspect && entry.aspect !== options.aspect) return [];
    const score = scoreTemplate(entry, position, words, options.photos);
    if (words.length > 0 && score < SCORE_THRESHOLD) return [];
    return [{ entry, score }];
  });
  scored.sort((a, b) => b.score - a.score);
  return scored.slice(0, options.limit ?? 8).map((s) => s.entry);
}

const DATA_URL = /^data:(image\/(?:png|jpeg));base64,(.+)$/su;

async function thumbnailOf(context: AppContext, entry: TemplateEntry, sources: TemplateSources): Promise<ToolImage | null> {
  if (entry.source === 'builtin') {
    const template = findBuiltInTemplate(entry.id);
    if (!template) return null;
    const document = parseDesignDocument(builtInTemplateDocument(template), template.name);
    const [image] = await context.render.pages([document.pages[0]], { maxEdge: THUMB_SIDE });
    return image ? toImage(image) : null;
  }
  if (entry.source === 'style') {
    let ids = 0;
    const built = buildCarouselDocument({ text: STYLE_SAMPLE, style: entry.id, swipeHints: false, createId: () => `style-${++ids}` });
    const [image] = await context.render.pages([built.document.pages[0]], { maxEdge: THUMB_SIDE });
    return image ? toImage(image) : null;
  }
  const stored =
    entry.source === 'workspace'
      ? sources.workspace.find((t) => t.id === entry.id)?.thumbnail
      : sources.user.find((t) => t.id === entry.id)?.thumbnail;
  const match = typeof stored === 'string' ? DATA_URL.exec(stored) : null;
  return match ? { data: match[2], mimeType: match[1] as ToolImage['mimeType'] } : null;
}

export const findTemplates: ToolDefinition = {
  name: 'find_templates',
  title: 'Find a template',
  description:
    "Searches every template and carousel composition by words (Swedish or English, e.g. \"citat\", \"tips\", \"story\") and ranks them; the person's own templates come first on a tie. Filter by purpose, aspect (e.g. \"4:5\"), source, and the number of photos you have. Thumbnails of the first six follow as images.",
  inputSchema: object({
    query: string('Words to search for.', { maxLength: 200 }),
    purpose: purposeArgument(),
    aspect: string('Only this aspect, e.g. "4:5", "9:16" or "1:1".', { maxLength: 10 }),
    photos: integer('How many photos you have for it.', { minimum: 0, maximum: 24 }),
    source: sourceArgument(),
    limit: integer('At most this many (default 8).', { minimum: 1, maximum: 24 }),
    thumbnails: boolean('Thumbnails of the first six (default true).'),
  }),
  annotations: { ...READ, title: 'Find a template' },
  async run(args, context) {
    const sources = await readSources(context);
    const templates = rankTemplates(templateEntries(sources), args as FindOptions);
    const images: ToolImage[] = [];
    const shown: string[] = [];
    if (args.thumbnails !== false) {
      for (const entry of templates.slice(0, THUMBNAILS_SHOWN)) {
        const image = await thumbnailOf(context, entry, sources).catch(() => null);
        if (!image) continue;
        images.push(image);
        shown.push(entry.id);
      }
    }
    const result: Json = { templates };
    if (shown.length > 0) result.thumbnails = `Thumbnails follow in order for: ${shown.join(', ')}.`;
    if (templates.length === 0) result.message = 'Nothing matched. Try fewer words, or list_templates for everything.';
    return { result, ...(images.length > 0 ? { images } : {}) };
  },
};

// ---------------------------------------------------------------- create_instagram_carousel

export const MAX_CAROUSEL_PAGES = 20;
const HEADING_UNITS = 120;

const CAROUSEL_NEXT =
  'It is open in Pixmora. Look at the contact sheet; fix copy with write_copy, placement with arrange_page_text, photos with set_image; add alt text with set_social_post; then export_images or publish_to_quarn.';

function profileArgument(context: AppContext, id: string | undefined): { profile: CarouselProfile | null; name?: string } {
  const kit = context.data.brandKit();
  if (id !== undefined) {
    const found = kit.profiles.find((p) => p.id === id);
    if (!found) throw new ToolError(`No brand profile has id "${id}". Call list_brand_profiles for the ids.`);
    return { profile: found, name: found.name };
  }
  if (kit.profiles.length === 0) return { profile: null };
  const active = activeBrandProfile(kit);
  return { profile: active, name: active.name };
}

const headingOf = (text: string) => {
  const flat = text.replace(/\s+/gu, ' ').trim();
  return flat.length > HEADING_UNITS ? `${flat.slice(0, HEADING_UNITS)}…` : flat;
};

export const createInstagramCarousel: ToolDefinition = {
  name: 'create_instagram_carousel',
  title: 'Create an Instagram carousel',
  description:
    "The fastest way to a finished, on-brand carousel from the person's own words. text becomes the pages: paragraphs, numbered blocks (\"1. Heading\" or a number alone on a line), \"---\" separators, or a JSON array of strings or {heading, body}; the first page is the cover. Photos go on the pages in order and repeat when there are fewer than pages; without photos Pixmora picks media-bank photos only for pages whose words match their tags or name (media \"none\": no photos). aspect 4:5 (1080×1350) works everywhere; 3:4 (1080×1440) is for manual posting only. For 1:1 or 9:16 use create_from_template, for video carousel_to_reel. Instagram takes 2–10 pages for direct publishing (20 in the app). The open design is saved first.",
  inputSchema: object(
    {
      text: string("The person's own words for the pages.", { minLength: 1, maxLength: 40_000 }),
      title: string('The design title (default: from the first page).', { maxLength: TITLE_UNITS }),
      photos: array(photo(), 'Photos in page order.', { maxItems: 20 }),
      media: enumOf(['auto', 'none'], 'auto (default): match media-bank photos to pages without explicit photos; none: no photos.'),
      style: enumOf(CAROUSEL_STYLE_IDS, 'The carousel composition (default soft-photo with photos, magazine without).'),
      aspect: enumOf(['4:5', '3:4'], 'Page format (default 4:5).'),
      brandProfileId: string('Brand profile id (default: the active profile).', { maxLength: 120 }),
      caption: string('The post caption.', { maxLength: 2_200 }),
      hashtags: array(string('A hashtag.', { maxLength: 100 }), 'Hashtags for the post.', { maxItems: 30 }),
      firstComment: string('The first comment.', { maxLength: 2_200 }),
      altTexts: array(string('Alt text of one page.', { maxLength: 1_000 }), 'Alt texts per page, in page order.', { maxItems: 20 }),
      footer: string('A sender line on every page.', { maxLength: 120 }),
      swipeHints: boolean('Swipe hints on the pages (default false).'),
      preview: boolean('A contact sheet of the pages (default true).'),
    },
    { required: ['text'] },
  ),
  annotations: { ...ADDITIVE_EDIT, title: 'Create an Instagram carousel' },
  async run(args, context): Promise<ToolOutput> {
    const text = args.text as string;
    const copy = pageCopiesOf(text);
    if (copy.length === 0) throw new ToolError("The text produced no pages. Pass at least one sentence of the person's own words.");
    if (copy.length > MAX_CAROUSEL_PAGES) {
      throw new ToolError(
        `The text makes ${copy.length} pages; Instagram takes at most 20 (10 for direct publishing). Split it into two carousels or join pages.`,
      );
    }
    const { profile, name: profileName } = profileArgument(context, args.brandProfileId as string | undefined);
    const title = cutTitle(args.title);
    const explicit = (await resolvePhotos(context, args.photos as PhotoArgument[] | undefined)) ?? [];
    const candidates =
      explicit.length === 0 && args.media !== 'none' ? context.data.mediaLibrary().filter((e) => e.kind === 'image') : [];
    const choice = chooseCarouselPhotos<MediaLibraryEntry>({
      explicit: explicit.map((p) => ({ key: p.entry.id, asset: p.entry })),
      copy,
      ...(args.style ? { style: args.style as string } : {}),
      media: (args.media as string | undefined) ?? 'auto',
      candidates,
      text,
      title: title ?? '',
    });

    const loaded = new Map<string, CanvasImage | null>();
    const unreadable: string[] = [];
    for (const chosen of choice.chosen) {
      if (!chosen || loaded.has(chosen.key)) continue;
      const entry = chosen.asset as MediaLibraryEntry;
      try {
        loaded.set(chosen.key, await context.data.imageForAsset(entry));
      } catch (error) {
        if (explicit.length > 0) {
          const reason = error instanceof Error ? error.message : String(error);
          throw new ToolError(`The photo "${entry.name}" could not be read (${reason}). Pick another one.`);
        }
        loaded.set(chosen.key, null);
        unreadable.push(entry.name);
      }
    }
    const pageImages: (WorkImage | null)[] = choice.chosen.map((chosen) => {
      const image = chosen ? loaded.get(chosen.key) : null;
      return image ? { src: image.src, width: image.width, height: image.height, name: image.name, assetId: chosen!.key } : null;
    });

    const built = buildCarouselDocument({
      text,
      ...(args.style ? { style: args.style as string } : {}),
      aspect: args.aspect === '3:4' ? '3:4' : '4:5',
      pageImages,
      profile,
      swipeHints: args.swipeHints === true,
      ...(args.footer !== undefined ? { footer: args.footer as string } : {}),
      ...(args.caption !== undefined ? { caption: args.caption as string } : {}),
      ...(args.hashtags !== undefined ? { hashtags: args.hashtags as string[] } : {}),
      ...(args.firstComment !== undefined ? { firstComment: args.firstComment as string } : {}),
      ...(title ? { title } : {}),
      createId: () => context.createId(),
    });
    const document = built.document;
    const altTexts = ((args.altTexts as string[] | undefined) ?? []).map((t) => t.trim()).filter((t) => t !== '');
    const perPage: Record<string, string> = {};
    altTexts.forEach((alt, i) => {
      const page = document.pages[i];
      if (page) perPage[page.id] = alt;
    });
    if (Object.keys(perPage).length > 0 && document.social) document.social = { ...document.social, altTexts: perPage };

    const opened = await openNew(context, document);
    const n = opened.pages.length;
    const warnings = [
      ...readableSizeWarnings(opened),
      ...built.warnings.filter((w) => !w.startsWith('Sida ')).map(translateForAgent),
      ...photoWarnings(choice, candidates.length).map(translateForAgent),
      ...unreadable.map((name) => `The media-bank photo "${name}" could not be read; its pages have no photo.`),
      ...(n > 10 ? [`${n} pages: fine for posting manually, but direct publishing via Kestro takes at most 10.`] : []),
      ...(n > CONTACT_SHEET_MAX ? [`The contact sheet shows pages 1–12 of ${n}; use render_preview for the rest.`] : []),
    ];
    const images = args.preview === false ? [] : [await contactSheet(context, opened)];
    return {
      result: {
        designId: opened.id,
        title: opened.title,
        style: built.style,
        aspect: built.aspect,
        pageSize: { width: built.size.w, height: built.size.h },
        brandProfile: profile?.id && profileName !== undefined ? { id: profile.id, name: profileName } : null,
        pageCount: n,
        pages: opened.pages.map((page, i) => {
          const chosen = choice.chosen[i];
          const image = chosen ? loaded.get(chosen.key) : null;
          return {
            page: i + 1,
            pageId: page.id,
            name: page.name,
            heading: headingOf(copy[i]?.heading ?? ''),
            photo:
              chosen && image
                ? {
                    mediaAssetId: chosen.key,
                    name: (chosen.asset as MediaLibraryEntry).name,
                    ...(chosen.matches.length > 0 ? { matches: chosen.matches } : {}),
                  }
                : null,
          };
        }),
        social: socialState(opened),
        warnings,
        next: CAROUSEL_NEXT,
      },
      ...(images.length > 0 ? { images } : {}),
    };
  },
};

// ---------------------------------------------------------------- create_from_template

const num = (v: unknown, fallback = 0) => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);
const slotOf = (o: Json) => Math.max(1, Math.floor(num(o.pxmImageSlot, 1)));

export interface SlotFilling {
  canvas: string;
  filled: number[];
  placeholders: number[];
}

function slotImage(o: Json, photo: CanvasImage, slot: number): Json {
  const box = {
    x: num(o.left),
    y: num(o.top),
    w: num(o.width) * Math.abs(num(o.scaleX, 1)),
    h: num(o.height) * Math.abs(num(o.scaleY, 1)),
  };
  const name =
    typeof o.pxmName === 'string' && o.pxmName
      ? o.pxmName
      : slot === 1
        ? translate('editor.layer.mainImage')
        : translate('editor.layer.imageN', { n: slot });
  const image: Json = { ...coverImage({ src: photo.src, width: photo.width, height: photo.height }, box), pxmImageSlot: slot, pxmName: name };
  for (const key of ['pxmId', 'angle', 'opacity']) if (o[key] !== undefined) image[key] = o[key];
  if (o.pxmImageEffect === 'monochrome') {
    image.pxmImageEffect = 'monochrome';
    image.filters = [{ type: 'Grayscale', mode: 'luminosity' }];
  }
  return image;
}

/**
 * The photo for slot n (the n-th photo) in the objects of that slot, walking into
 * groups: placeholders always, image objects with a slot number of their own
 * unless only placeholders are asked for.
 */
export function fillSlots(
  canvasJson: string,
  photos: readonly CanvasImage[],
  options: { placeholdersOnly: boolean; freshIds: boolean; createId: () => string },
): SlotFilling {
  const canvas = readJson(canvasJson);
  const filled = new Set<number>();
  const placeholders = new Set<number>();
  const replace = (list: unknown): unknown => {
    if (!Array.isArray(list)) return list;
    return list.map((item) => {
      if (!item || typeof item !== 'object') return item;
      const o = item as Json;
      if (options.freshIds || typeof o.pxmId !== 'string' || !o.pxmId) o.pxmId = options.createId();
      if (Array.isArray(o.objects)) o.objects = replace(o.objects);
      const slot = slotOf(o);
      const placeholder = o.pxmRole === 'image-placeholder';
      if (placeholder) placeholders.add(slot);
      const photo = photos[slot - 1];
      const fits = placeholder || (!options.placeholdersOnly && o.pxmRole === 'image' && Number.isInteger(o.pxmImageSlot));
      if (!photo || !fits) return o;
      filled.add(slot);
      return slotImage(o, photo, slot);
    });
  };
  canvas.objects = replace(canvas.objects);
  return { canvas: JSON.stringify(canvas), filled: [...filled].sort((a, b) => a - b), placeholders: [...placeholders].sort((a, b) => a - b) };
}

/** The distinct photo-slot numbers of a canvas (image and placeholder objects, into groups). */
export function slotNumbers(canvasJson: string): number[] {
  const slots = new Set<number>();
  walk(readJson(canvasJson).objects, (o) => {
    if (o.pxmRole === 'image' || o.pxmRole === 'image-placeholder') slots.add(slotOf(o));
  });
  return [...slots].sort((a, b) => a - b);
}

function selectPages(pages: DesignPage[], wanted: number[] | undefined): DesignPage[] {
  if (!wanted) return pages;
  const n = pages.length;
  for (const p of wanted) {
    if (p > n) {
      throw new ToolError(`The template has ${n} ${n === 1 ? 'page' : 'pages'}; page ${p} does not exist. Pass pages between 1 and ${n}.`);
    }
  }
  return wanted.map((p) => pages[p - 1]);
}

function withMarker(page: DesignPage, marker: { id: string; name: string; collection: string }): DesignPage {
  const canvas = readJson(page.canvas);
  canvas.pxmTemplate = marker;
  return { ...page, canvas: JSON.stringify(canvas) };
}

function writeFirstPage(page: DesignPage, copy: Record<string, string>): DesignPage {
  const canvas = readJson(page.canvas);
  walk(canvas.objects, (o) => {
    const role = o.pxmRole as string;
    if (typeof copy[role] !== 'string' || typeof o.text !== 'string') return;
    if (o.text !== copy[role]) delete o.pxmSampleCopy;
    o.text = copy[role];
    const size = refitFontSize(o);
    if (size !== undefined) o.fontSize = size;
  });
  return { ...page, canvas: JSON.stringify(canvas) };
}

/** Fresh object ids and a new page id, as a template page becomes a page of a new design. */
function freshPage(page: DesignPage, createId: () => string): DesignPage {
  return { ...page, id: createId(), canvas: fillSlots(page.canvas, [], { placeholdersOnly: true, freshIds: true, createId }).canvas };
}

interface Made {
  document: DesignDocument;
  template: { id: string; name: string; collection: string };
  slots: number;
  filled: number;
  pack: boolean;
  note?: string | null;
}

const FROM_TEMPLATE_NEXT =
  'The design is open in Pixmora. Look at the contact sheet, write the person\'s copy with write_copy or set_page_content, then set_social_post.';

async function fromBuiltIn(template: BuiltInTemplate, photos: CanvasImage[], wanted: number[] | undefined, createId: () => string): Promise<Made> {
  const document = parseDesignDocument(builtInTemplateDocument(template), template.documentTitle ?? template.name);
  document.title = template.documentTitle ?? template.name;
  const marker = { id: template.id, name: template.name, collection: template.collection ?? 'Startmallar' };
  const filled = new Set<number>();
  const slots = new Set<number>();
  document.pages = selectPages(document.pages, wanted).map((page) => {
    const result = fillSlots(withMarker(page, marker).canvas, photos, { placeholdersOnly: true, freshIds: false, createId });
    result.filled.forEach((s) => filled.add(s));
    result.placeholders.forEach((s) => slots.add(s));
    return { ...page, canvas: result.canvas };
  });
  return { document, template: marker, slots: slots.size, filled: filled.size, pack: false };
}

/** Slots and image objects, for workspace and saved templates. */
function fillAll(pages: DesignPage[], photos: CanvasImage[], marker: Made['template'], createId: () => string) {
  const filled = new Set<number>();
  const slots = new Set<number>();
  const out = pages.map((page) => {
    slotNumbers(page.canvas).forEach((s) => slots.add(s));
    const result = fillSlots(withMarker(page, marker).canvas, photos, { placeholdersOnly: false, freshIds: false, createId });
    result.filled.forEach((s) => filled.add(s));
    return { ...page, canvas: result.canvas };
  });
  return { pages: out, slots: slots.size, filled: filled.size };
}

async function fromWorkspace(context: AppContext, id: string, photos: CanvasImage[], wanted: number[] | undefined): Promise<Made> {
  const listed = await context.data.workspaceTemplates();
  const summary = listed.find((t) => t.id === id);
  if (!summary) {
    throw new ToolError(
      `No workspace template has id "${id}". Use list_templates with source "workspace" for valid ids (the person must be signed in to Kestro).`,
    );
  }
  const read = await context.data.readWorkspaceTemplate(id);
  const createId = () => context.createId();
  const document = read.document;
  const marker = { id, name: summary.name, collection: workspaceCollection(summary.workspaceName) };
  const pages = selectPages(document.pages.map((p) => freshPage(p, createId)), wanted);
  const result = fillAll(pages, photos, marker, createId);
  document.pages = result.pages;
  return { document, template: marker, slots: result.slots, filled: result.filled, pack: false, note: read.note };
}

async function fromUserTemplate(
  context: AppContext,
  summary: UserTemplateSummary,
  photos: CanvasImage[],
  wanted: number[] | undefined,
  hasCopy: boolean,
): Promise<Made> {
  const pack = summary.id.startsWith('pack:');
  if (pack && hasCopy) {
    throw new ToolError(
      'Private pack originals keep their own text. Create the design without copy, then change text with set_page_text or update_object.',
    );
  }
  const text = await context.data.readUserTemplate(summary.id);
  const createId = () => context.createId();
  const marker = { id: summary.id, name: summary.name, collection: summary.packName || 'Dina mallar' };
  if (pack) {
    const workspaceName = context.account.signedIn() ? context.account.workspaceName() : undefined;
    if (workspaceName && !(await context.ui.confirmPrivateCopy(summary.name, workspaceName))) {
      throw new ToolError(
        'The person declined to copy this private original into the current Kestro workspace. Ask which workspace is right, or use another template.',
      );
    }
    const document = privateCopy(text, summary.name, 0);
    const pages = selectPages(document.pages, wanted);
    let next = 0;
    const slots = new Set<number>();
    document.pages = pages.map((page) => {
      let canvas = page.canvas;
      for (const slot of slotNumbers(page.canvas)) {
        slots.add(slot);
        const photo = photos[next];
        if (!photo) continue;
        next++;
        canvas = putPhotoInSlots(canvas, { src: photo.src, width: photo.width, height: photo.height, name: photo.name }, slot, false);
      }
      if (canvas === page.canvas) return page;
      const { thumbnail: _thumbnail, ...rest } = page;
      return { ...rest, canvas };
    });
    if (next < photos.length) {
      throw new ToolError(`The template has room for ${next} of the ${photos.length} photos. Pass fewer photos or more pages.`);
    }
    return { document, template: marker, slots: slots.size, filled: next, pack: true };
  }
  const document = parseDesignDocument(text, summary.name);
  delete document.social;
  document.id = createId();
  const pages = selectPages(document.pages.map((p) => freshPage(p, createId)), wanted);
  const result = fillAll(pages, photos, marker, createId);
  document.pages = result.pages;
  return { document, template: marker, slots: result.slots, filled: result.filled, pack: false };
}

export const createFromTemplate: ToolDefinition = {
  name: 'create_from_template',
  title: 'Create a design from a template',
  description:
    "Starts a new design from a template id of list_templates or find_templates: a built-in template, one of the person's saved templates (\"template-…\"), a private pack original (\"pack:<pack>:<template>\", opened as a private copy that keeps its own text) or a workspace template (\"tpl-…\"). Photos fill the photo slots in slot order; copy writes the first page's eyebrow, heading, body and footer; pages keeps only those template pages, in that order. The open design is saved first.",
  inputSchema: object(
    {
      templateId: string('The template id.', { minLength: 1, maxLength: 200 }),
      title: string('The design title (shown in Senaste).', { maxLength: TITLE_UNITS }),
      photos: array(photo(), 'Photos in slot order.', { maxItems: 40 }),
      copy: object(
        {
          eyebrow: string('A small label above the heading.', { maxLength: 300 }),
          heading: string('The heading.', { maxLength: 4_000 }),
          body: string('The body text.', { maxLength: 12_000 }),
          footer: string('The footer or sender line.', { maxLength: 300 }),
        },
        { description: 'Text for the first page.' },
      ),
      pages: array(integer('A template page, 1-based.', { minimum: 1, maximum: 200 }), 'Keep only these template pages, in this order.', {
        minItems: 1,
        maxItems: 200,
        uniqueItems: true,
      }),
    },
    { required: ['templateId'] },
  ),
  annotations: { ...ADDITIVE_EDIT, title: 'Create a design from a template' },
  async run(args, context): Promise<ToolOutput> {
    const id = args.templateId as string;
    if (CAROUSEL_STYLE_IDS.includes(id)) {
      throw new ToolError(`"${id}" is a carousel composition. Use create_instagram_carousel with style "${id}" and the person's text.`);
    }
    const resolved = (await resolvePhotos(context, args.photos as PhotoArgument[] | undefined, { load: true })) ?? [];
    const photos = resolved.map((p) => p.image!);
    const wanted = args.pages as number[] | undefined;
    const copy = (args.copy as Record<string, string> | undefined) ?? {};
    const hasCopy = Object.values(copy).some((v) => typeof v === 'string');
    const createId = () => context.createId();

    let made: Made;
    const builtIn = findBuiltInTemplate(id);
    if (builtIn) made = await fromBuiltIn(builtIn, photos, wanted, createId);
    else if (id.startsWith('tpl-') || id.startsWith('tplp-')) made = await fromWorkspace(context, id, photos, wanted);
    else {
      const summary = (await context.data.userTemplates()).find((t) => t.id === id);
      if (!summary) throw new ToolError(`No template has id "${id}". Use list_templates or find_templates for valid ids.`);
      made = await fromUserTemplate(context, summary, photos, wanted, hasCopy);
    }

    const document = made.document;
    if (hasCopy) document.pages[0] = writeFirstPage(document.pages[0], copy);
    document.pages = document.pages.map(({ thumbnail: _thumbnail, ...page }) => page);
    if (!document.pages.some((p) => p.id === document.activePageId)) document.activePageId = document.pages[0].id;
    const title = cutTitle(args.title);
    if (title) document.title = title;
    delete document.social;

    const opened = await openNew(context, document);
    const image = await contactSheet(context, opened);
    const warnings: string[] = [];
    if (made.slots > made.filled && photos.length < made.slots) {
      warnings.push(`${made.slots - made.filled} photo slot(s) still show the template's placeholder or original photo. Fill them with set_image.`);
    }
    if (made.note) warnings.push(`Font fallback: ${made.note}`);
    if (!made.pack && photos.length > made.slots) {
      warnings.push(`The template has ${made.slots} photo slot(s); ${photos.length - made.slots} photo(s) were not used.`);
    }
    return {
      result: {
        designId: opened.id,
        title: opened.title,
        template: made.template,
        pageCount: opened.pages.length,
        pages: opened.pages.map((p, i) => ({ page: i + 1, pageId: p.id, name: p.name, width: p.doc.w, height: p.doc.h })),
        photoSlots: made.slots,
        photosPlaced: made.filled,
        warnings,
        next: FROM_TEMPLATE_NEXT,
      },
      images: [image],
    };
  },
};

// ---------------------------------------------------------------- import_pdf_design

const PDF_NOT_ABSOLUTE = (path: string) =>
  `"${path}" is not an absolute path. Ask the person for the full path of the PDF (e.g. /home/name/Downloads/design.pdf); do not guess.`;

/** The checks on a PDF path an agent names, then the place rule; answers the canonical path. */
export async function checkPdfPath(given: string): Promise<string> {
  const path = given.trim();
  if (!path.startsWith('/')) throw new ToolError(PDF_NOT_ABSOLUTE(path));
  if (path.split('/').includes('..')) throw new ToolError(`"${path}" contains "..". Give the file's full, direct path.`);
  if (!/\.pdf$/iu.test(path)) throw new ToolError(`"${path}" is not a .pdf file. In Canva: Share → Download → PDF Standard.`);
  return placedPath(path);
}

export const importPdfDesign: ToolDefinition = {
  name: 'import_pdf_design',
  title: 'Import a PDF as an editable design',
  description:
    'Imports a PDF the person named (typically a Canva design downloaded as PDF) as a new editable design. Pages keep their size (1080×1350, 1080×1440 and 1080×1920 map exactly); text becomes editable text boxes with roles, so set_page_content and write_copy work; photos become replaceable photo slots; shapes and backgrounds stay as locked artwork layers. Fonts: installed or bundled ones by name, else the PDF\'s embedded font (this device only), else the nearest bundled font (such layers end with "ersatt typsnitt"). At most 150 MB and 60 pages; password-protected PDFs fail. The open design is saved first.',
  inputSchema: object(
    {
      path: string('Absolute path of the PDF the person named.', { minLength: 5, maxLength: 1_024 }),
      title: string('The design title (default: the file name).', { maxLength: TITLE_UNITS }),
    },
    { required: ['path'] },
  ),
  annotations: { ...ADDITIVE_EDIT, title: 'Import a PDF as an editable design' },
  async run(args, context): Promise<ToolOutput> {
    const path = await checkPdfPath(args.path as string);
    const title = cutTitle(args.title);
    let imported;
    try {
      imported = await context.data.importPdf(path, title);
    } catch (error) {
      throw new ToolError(pdfErrorMessageEn(error));
    }
    const { report } = imported;
    const opened = await openNew(context, imported.document);
    const image = await contactSheet(context, opened);
    const notes = report.notes.map(pdfNoteMessageEn).filter((note) => note !== '');
    const substituted = report.fonts.filter((f) => f.source === 'substitute').length;
    const next =
      'The design is open in Pixmora. Compare the contact sheet with the person\'s original.' +
      (substituted > 0 ? ` ${substituted} font(s) were substituted; tell the person which (they can install the font and import again).` : '') +
      ' Edit copy with set_page_content/write_copy, swap photos with set_image; the person can keep it as a template with "Spara som mall".';
    return {
      result: {
        designId: opened.id,
        title: opened.title,
        pageCount: opened.pages.length,
        pages: report.pages.map((p) => {
          const roles = Object.keys(p.roles ?? {});
          return {
            page: p.page,
            width: p.width,
            height: p.height,
            textBoxes: p.texts,
            photoSlots: p.photos,
            graphics: p.graphics,
            ...(roles.length > 0 ? { text: roles } : {}),
          };
        }),
        fonts: report.fonts.map((f) => ({ requested: f.requested, weight: f.weight, style: f.style, source: f.source, drawnWith: f.drawnWith })),
        notes,
        next,
      },
      images: [image],
    };
  },
};

export const creatingTools: ToolDefinition[] = [createInstagramCarousel, listTemplates, findTemplates, createFromTemplate, importPdfDesign];

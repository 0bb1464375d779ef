// The media tools: the local media bank (list_media, suggest_media,
// import_media) and the Kestro workspace's library (list_kestro_media,
// import_kestro_media).
import type { AppContext } from '../../appContext';
import {
  importKestroMedia as importFromKestro,
  listKestroMedia as listFromKestro,
  suggestMedia as rankMedia,
  type KestroMediaItem,
  type MediaLibraryEntry,
} from '../../library/mediaLibrary';
import type { ToolDefinition, ToolImage } from '../registry';
import { checkAgentPath } from '../photos';
import { ADDITIVE_EDIT, array, boolean, enumOf, integer, object, READ, string } from '../schema';
import { ToolError } from '../toolError';

export const PREVIEW_EDGE = 320;
const SUGGESTION_PREVIEWS = 6;
const IMPORT_PREVIEWS = 4;

export interface MediaSummary {
  mediaAssetId: string;
  name: string;
  kind: MediaLibraryEntry['kind'];
  tags: string[];
  addedAt: string;
}

export function mediaSummary(entry: MediaLibraryEntry): MediaSummary {
  const at = Number.isFinite(entry.addedAt) ? entry.addedAt : 0;
  return { mediaAssetId: entry.id, name: entry.name, kind: entry.kind, tags: [...entry.tags], addedAt: new Date(at).toISOString() };
}

/** Previews of the first `count` image entries; entries without one are left out. */
async function previewsOf(context: AppContext, entries: readonly MediaLibraryEntry[], count: number, imagesOnly: boolean): Promise<ToolImage[]> {
  const images: ToolImage[] = [];
  const chosen = (imagesOnly ? entries.filter((e) => e.kind === 'image') : entries).slice(0, count);
  for (const entry of chosen) {
    const preview = await context.data.assetPreview(entry, PREVIEW_EDGE).catch(() => null);
    if (preview) images.push({ data: preview.data, mimeType: preview.mimeType });
  }
  return images;
}

// ---------------------------------------------------------------- list_media

const swedishLower = (text: string) => text.toLocaleLowerCase('sv');

/** The library filtered by kind and query, newest first, one slice of it. */
export function mediaPage(
  library: readonly MediaLibraryEntry[],
  options: { kind?: string; query?: string; offset: number; limit: number },
): { total: number; entries: MediaLibraryEntry[] } {
  const query = swedishLower(options.query ?? '').trim();
  const matching = library
    .filter((e) => !options.kind || e.kind === options.kind)
    .filter((e) => query === '' || swedishLower(`${e.name} ${e.tags.join(' ')}`).includes(query))
    .sort((a, b) => (b.addedAt || 0) - (a.addedAt || 0));
  return { total: matching.length, entries: matching.slice(options.offset, options.offset + options.limit) };
}

export const listMedia: ToolDefinition = {
  name: 'list_media',
  title: 'Browse the media bank',
  description:
    "Lists the photos and videos in Pixmora's media bank, newest first, with their ids, names and tags; filter by kind or a word in the name or tags, page with offset and limit. To choose photos for copy, suggest_media ranks them for you.",
  inputSchema: object({
    kind: enumOf(['image', 'video'], 'Only photos or only videos.'),
    query: string('A word to find in names and tags.', { maxLength: 200 }),
    limit: integer('How many to list (default 40).', { minimum: 1, maximum: 100 }),
    offset: integer('How many to skip (default 0).', { minimum: 0, maximum: 10_000 }),
  }),
  annotations: { ...READ, title: 'Browse the media bank' },
  async run(args, context) {
    const offset = (args.offset as number | undefined) ?? 0;
    const { total, entries } = mediaPage(context.data.mediaLibrary(), {
      kind: args.kind as string | undefined,
      query: args.query as string | undefined,
      offset,
      limit: (args.limit as number | undefined) ?? 40,
    });
    return { result: { total, offset, assets: entries.map(mediaSummary) } };
  },
};

// ---------------------------------------------------------------- suggest_media

export const NO_PHOTOS_YET =
  'The media bank has no photos yet. Ask the person to add photos in Pixmora (Bilder), or to name files you can import_media.';

export const suggestMediaTool: ToolDefinition = {
  name: 'suggest_media',
  title: 'Suggest photos for copy',
  description:
    "Ranks the media bank's photos for a text, locally and without any AI service: words of the copy matched against tags and names, with a bonus for favourites and recent photos. Answers ids for create_instagram_carousel, set_image and add_object, with small previews.",
  inputSchema: object(
    {
      text: string('The copy to find photos for.', { minLength: 1, maxLength: 40_000 }),
      limit: integer('How many suggestions (default 6).', { minimum: 1, maximum: 12 }),
      thumbnails: boolean('Previews of the first six (default true).'),
    },
    { required: ['text'] },
  ),
  annotations: { ...READ, title: 'Suggest photos for copy' },
  async run(args, context) {
    const ranked = rankMedia(context.data.mediaLibrary(), args.text as string, (args.limit as number | undefined) ?? 6, context.now());
    const result: Record<string, unknown> = {
      suggestions: ranked.map((s) => ({ ...mediaSummary(s.asset), score: Math.round(s.score * 100) / 100, matches: s.matches })),
    };
    if (ranked.length === 0) result.message = NO_PHOTOS_YET;
    const images = args.thumbnails === false ? [] : await previewsOf(context, ranked.map((s) => s.asset), SUGGESTION_PREVIEWS, false);
    return { result, ...(images.length > 0 ? { images } : {}) };
  },
};

// ---------------------------------------------------------------- import_media

/** The media import's failure as the agent reads it. */
export function importFailure(error: unknown): Error {
  const message = error instanceof Error ? error.message : String(error);
  if (/filemissing|finns inte|not found/iu.test(message)) {
    return new ToolError(`One of the files does not exist: ${message}. Check the exact path with the person.`);
  }
  if (/unsupported/iu.test(message)) return new ToolError('One of the files is not a supported image or video.');
  if (/toolarge/iu.test(message)) return new ToolError('One of the files is too large (max 2 GB) or not a regular file.');
  return error instanceof Error ? error : new Error(message);
}

export const importMedia: ToolDefinition = {
  name: 'import_media',
  title: 'Add files the person named to the media bank',
  description:
    "Copies image or video files into Pixmora's media bank and answers their ids. Only paths the person gave you in this conversation: never guess, list folders or search for files. A file already in the bank is reused, not copied again. Optional tags make them easier to find.",
  inputSchema: object(
    {
      paths: array(string('An absolute path the person named.', { minLength: 2, maxLength: 1024 }), 'The files to add.', {
        minItems: 1,
        maxItems: 50,
        uniqueItems: true,
      }),
      tags: array(string('A tag.', { minLength: 1, maxLength: 60 }), 'Tags to give every imported file.', { maxItems: 24 }),
    },
    { required: ['paths'] },
  ),
  annotations: { ...ADDITIVE_EDIT, title: 'Add files to the media bank' },
  async run(args, context) {
    const placed: string[] = [];
    for (const path of args.paths as string[]) placed.push(await checkAgentPath(path));
    let imported: MediaLibraryEntry[];
    try {
      imported = await context.data.importMedia(placed);
    } catch (error) {
      throw importFailure(error);
    }
    const tags = args.tags as string[] | undefined;
    if (tags && tags.length > 0) imported = await context.data.tagMedia([...new Set(imported.map((e) => e.id))], tags);
    const images = await previewsOf(context, imported, IMPORT_PREVIEWS, true);
    return { result: { imported: imported.map(mediaSummary) }, ...(images.length > 0 ? { images } : {}) };
  },
};

// ---------------------------------------------------------------- Kestro media

export const NOT_SIGNED_IN = 'Pixmora is not signed in to Kestro. Ask the person to sign in (Inställningar → Konto), then try again.';

function needSignIn(context: AppContext): void {
  if (!context.account.signedIn()) throw new ToolError(NOT_SIGNED_IN);
}

const kestroItem = (item: KestroMediaItem) => ({
  kestroMediaId: item.id,
  name: item.name,
  kind: item.kind,
  width: item.width,
  height: item.height,
  tags: item.tags,
  folder: item.folder,
  altText: item.altText,
  createdAt: item.createdAt,
});

export const listKestroMedia: ToolDefinition = {
  name: 'list_kestro_media',
  title: 'List the Kestro media library',
  description:
    "Lists the media library of the person's Kestro workspace (the person must be signed in to Kestro in Pixmora). Pass the kestroMediaIds you want to import_kestro_media, which brings them into the local media bank.",
  inputSchema: object({
    query: string('Words to search for.', { maxLength: 200 }),
    kind: enumOf(['image', 'video'], 'Photos or videos (default image).'),
    page: integer('Page of results, 1-based (default 1).', { minimum: 1, maximum: 10_000 }),
    limit: integer('Items per page (default 40).', { minimum: 1, maximum: 100 }),
  }),
  annotations: { ...READ, title: 'List the Kestro media library' },
  async run(args, context) {
    needSignIn(context);
    const page = (args.page as number | undefined) ?? 1;
    const limit = (args.limit as number | undefined) ?? 40;
    const query = args.query as string | undefined;
    const answer = await listFromKestro(context.account.workspaceId(), {
      kind: (args.kind as string | undefined) ?? 'image',
      ...(query ? { q: query } : {}),
      page,
      limit,
    });
    return {
      result: {
        total: answer.total,
        page,
        items: answer.items.map(kestroItem),
        ...(page * limit < answer.total ? { next: 'More items: call again with page + 1.' } : {}),
      },
    };
  },
};

// Ids are looked up page by page: at most this many pages of this many items per kind.
export const KESTRO_SEARCH_PAGES = 25;
export const KESTRO_SEARCH_PAGE_SIZE = 200;

/** The items with the wanted ids, in the wanted order; ids not found are left out. */
export async function findKestroItems(
  workspace: string,
  ids: readonly string[],
  list: typeof listFromKestro = listFromKestro,
): Promise<Map<string, KestroMediaItem>> {
  const wanted = new Set(ids);
  const found = new Map<string, KestroMediaItem>();
  for (const kind of ['image', 'video']) {
    for (let page = 1; page <= KESTRO_SEARCH_PAGES && found.size < wanted.size; page++) {
      const answer = await list(workspace, { kind, page, limit: KESTRO_SEARCH_PAGE_SIZE });
      for (const item of answer.items) if (wanted.has(item.id) && !found.has(item.id)) found.set(item.id, item);
      if (answer.items.length < KESTRO_SEARCH_PAGE_SIZE) break;
    }
    if (found.size === wanted.size) break;
  }
  return found;
}

export const importKestroMedia: ToolDefinition = {
  name: 'import_kestro_media',
  title: 'Bring Kestro media into the media bank',
  description:
    "Brings items of the Kestro workspace's media library (ids from list_kestro_media) into the local media bank; an item imported before is reused. The person must be signed in. The answered mediaAssetIds serve create_instagram_carousel, set_image and carousel_to_reel.",
  inputSchema: object(
    {
      ids: array(string('A kestroMediaId from list_kestro_media.', { minLength: 1, maxLength: 120 }), 'The items to bring in.', {
        minItems: 1,
        maxItems: 20,
        uniqueItems: true,
      }),
    },
    { required: ['ids'] },
  ),
  annotations: { ...ADDITIVE_EDIT, title: 'Bring Kestro media into the media bank' },
  async run(args, context) {
    needSignIn(context);
    const ids = args.ids as string[];
    const workspace = context.account.workspaceId();
    const found = await findKestroItems(workspace, ids);
    const missing = ids.filter((id) => !found.has(id));
    if (missing.length > 0) {
      throw new ToolError(`Not found in the Kestro media library: ${missing.join(', ')}. Call list_kestro_media for current ids.`);
    }
    const imported = await importFromKestro(workspace, ids.map((id) => found.get(id)!));
    const images = await previewsOf(context, imported, IMPORT_PREVIEWS, true);
    return { result: { imported: imported.map(mediaSummary) }, ...(images.length > 0 ? { images } : {}) };
  },
};

export const mediaTools: ToolDefinition[] = [listMedia, suggestMediaTool, importMedia, listKestroMedia, importKestroMedia];

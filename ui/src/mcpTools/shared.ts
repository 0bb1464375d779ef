// What the tool families share: argument types, page resolution, the contact
// sheet rule, readable-size warnings and the edit envelope.
import type { AppContext, LiveEditor } from '../appContext';
import { smallTextPages } from '../carousel/instagramCarousel';
import type { DesignDocument } from '../project';
import { changeReport, type ChangeReport } from './changeReport';
import { integer, object, string } from './schema';
import { ToolError } from './toolError';

export const MAX_PAGE = 200;

export const optionalPage = () =>
  integer('Page number, 1-based (page 1 is the cover). Omit for the page that is open in the editor.', { minimum: 1, maximum: MAX_PAGE });
export const requiredPage = () => integer('Page number, 1-based (page 1 is the cover).', { minimum: 1, maximum: MAX_PAGE });
export const objectId = () => string('The object\'s stable id from get_design (pages[].objects[].id).', { minLength: 1, maxLength: 120 });
export const colour = () =>
  string('A CSS colour: #rrggbb, #rgb or rgba(r,g,b,a).', {
    maxLength: 64,
    pattern: '^(#[0-9a-fA-F]{3}|#[0-9a-fA-F]{6}|rgba?\\([0-9., ]+\\)|transparent)$',
  });
export const photo = () =>
  object(
    {
      mediaAssetId: string("Id of a photo in Pixmora's media bank (from suggest_media or list_media).", { minLength: 1, maxLength: 120 }),
      path: string(
        'Absolute path to an image file the person named in this conversation. It is copied into the media bank first. Never guess or search for paths.',
        { minLength: 2, maxLength: 1024 },
      ),
    },
    { minProperties: 1, description: 'One photo: a media-bank id, or a file the person gave you.' },
  );

/** A 1-based page (or none: the fallback index) as a 0-based index within the design. */
export function resolvePage(page: number | undefined, fallback: number, pageCount: number): number {
  const index = page === undefined ? fallback : page - 1;
  if (!Number.isInteger(index) || index < 0 || index >= pageCount) {
    const shown = page === undefined ? index + 1 : page;
    throw new ToolError(
      `Page ${shown} does not exist; the design has ${pageCount} ${pageCount === 1 ? 'page' : 'pages'} (1–${pageCount}).`,
    );
  }
  return index;
}

export const CONTACT_SHEET_MAX = 12;
export const DEFAULT_SHEET_WIDTH = 1600;

export function sheetColumns(count: number): number {
  if (count <= 4) return count;
  if (count <= 6) return 3;
  return 4;
}

/** The pages a sheet shows (at most the first 12) and the longer side each is rendered at. */
export function contactSheetPlan(pages: readonly number[], sheetWidth = DEFAULT_SHEET_WIDTH): { pages: number[]; longSide: number } {
  const shown = pages.slice(0, CONTACT_SHEET_MAX);
  const columns = Math.max(1, sheetColumns(shown.length));
  return { pages: shown, longSide: Math.max(240, Math.min(900, Math.round(sheetWidth / columns))) };
}

export const READABLE_PX = 28;

/** Pages (1-based, or all) whose smallest heading or body text is below the readable size. */
export function readableSizeWarnings(document: DesignDocument, pages?: readonly number[]): string[] {
  // Only the asked pages are read: a one-page edit of a long design reads one canvas.
  const small = pages
    ? pages.flatMap((n) => (document.pages[n - 1] ? smallTextPages([document.pages[n - 1]], READABLE_PX).map((p) => ({ ...p, page: n })) : []))
    : smallTextPages(document.pages, READABLE_PX);
  return small.map((p) => `Page ${p.page}: text is ${p.px} px, below the readable ${READABLE_PX} px. Shorten it or split it over two pages.`);
}

/** How tools read the design when they only look at it. */
export const READ_ONLY = { thumbnails: false } as const;

export const UNDO_HINT = 'Call undo to revert this whole change (one step).';

export interface EditEnvelope extends Record<string, unknown> {
  changed: boolean;
  diff: ChangeReport;
  activePage: number;
  pageCount: number;
  undo: string;
  next?: string;
}

/**
 * Runs one editing tool's change against the live editor and answers the
 * envelope: the tool's own fields, then the change report of before vs after.
 * The change itself goes through the live editor (apply or commit), so it is
 * one undo step in the history the person shares.
 */
export async function editDesign<T extends Record<string, unknown>>(
  context: AppContext,
  change: (live: LiveEditor, before: DesignDocument) => Promise<{ fields: T; next?: string; committed?: DesignDocument }>,
): Promise<T & EditEnvelope> {
  const live = await context.editor.ensure();
  // Read without drawing thumbnails: the editor redraws its own after a change.
  const before = live.document(READ_ONLY);
  const { fields, next, committed } = await change(live, before);
  // A whole document committed is what the editor now holds; a live command's outcome is read back.
  const after = committed ?? live.document(READ_ONLY);
  const diff = changeReport(before, after);
  return {
    ...fields,
    changed: diff.changed,
    diff,
    activePage: live.activePage() + 1,
    pageCount: after.pages.length,
    undo: UNDO_HINT,
    ...(next ? { next } : {}),
  };
}

/** editDesign as a tool's whole output. */
export async function editResult<T extends Record<string, unknown>>(
  context: AppContext,
  change: (live: LiveEditor, before: DesignDocument) => Promise<{ fields: T; next?: string; committed?: DesignDocument }>,
): Promise<{ result: T & EditEnvelope }> {
  return { result: await editDesign(context, change) };
}

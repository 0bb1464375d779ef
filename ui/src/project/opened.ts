// Opening a design for editing: the text comes with the small images as bytes
// beside it, never as base64 inside it; the large ones stay in the file, which
// the native side keeps open, and the canvas loads them by URL when a page
// draws. Large images of page canvases are then URLs (held ones, or object
// URLs over bytes that came along), the rest data URLs, as when the images
// came inline; saves write the same file again.
import { openProjectHeld } from '../ipc/commands';
import { OBJECT_URL_MIN_CHARS, blobToDataUrl, heldImageUrl, objectUrlForBlob } from './images';

export interface OpenedDesign {
  /** The document text, its images as the editor holds them. */
  json: string;
  /** The length of the same text with every image inline (what the file's text measures). */
  size: number;
}

const READ_ERROR = 'projErr.read';
// "<header length>\n" comes first; no header length has more digits than this.
const LENGTH_LINE_MAX = 24;
const ASSET_REF = /pxm-asset:([0-9a-f]{64}\.[A-Za-z0-9]+)/g;

interface PartsAsset {
  name: string;
  type: string;
  size: number;
  /** Left in the file: no bytes in the answer, loaded by URL. */
  held?: boolean;
}

interface PartsHeader {
  text: number;
  /** The opened design whose file holds the held assets. */
  held?: string;
  assets: PartsAsset[];
}

const DESIGN_NAME = /^[0-9a-f]{32}$/;

function isHeader(value: unknown): value is PartsHeader {
  if (typeof value !== 'object' || value === null) return false;
  const { text, held, assets } = value as Partial<PartsHeader>;
  return (
    Number.isSafeInteger(text) &&
    (held === undefined || (typeof held === 'string' && DESIGN_NAME.test(held))) &&
    Array.isArray(assets) &&
    assets.every(
      (a) =>
        typeof a?.name === 'string' &&
        typeof a.type === 'string' &&
        Number.isSafeInteger(a.size) &&
        a.size >= 0 &&
        (a.held === undefined || typeof a.held === 'boolean') &&
        (!a.held || held !== undefined),
    )
  );
}

/** An image of the answer: its bytes, or the URL they are loaded from. */
interface Stored {
  type: string;
  size: number;
  blob?: Blob;
  url?: string;
}

function dataUrlLength(image: Stored): number {
  return 'data:'.length + image.type.length + ';base64,'.length + 4 * Math.ceil(image.size / 3);
}

/** The text with its references to `images` replaced; others stay as they are. */
function replaceRefs(text: string, images: ReadonlyMap<string, Stored>, replacement: (name: string, image: Stored) => string): string {
  return text.replace(ASSET_REF, (ref, name: string) => {
    const image = images.get(name);
    return image ? replacement(name, image) : ref;
  });
}

function namesIn(text: string, images: ReadonlyMap<string, Stored>): Set<string> {
  const names = new Set<string>();
  for (const match of text.matchAll(ASSET_REF)) if (images.has(match[1])) names.add(match[1]);
  return names;
}

async function bytesOf(image: Stored): Promise<Blob | null> {
  if (image.blob) return image.blob;
  try {
    const response = await fetch(image.url!);
    return response.ok ? new Blob([await response.arrayBuffer()], { type: image.type }) : null;
  } catch {
    return null;
  }
}

// A held image that cannot be read keeps its reference, as a damaged stored image does.
async function withDataUrls(text: string, images: ReadonlyMap<string, Stored>): Promise<string> {
  const names = [...namesIn(text, images)];
  if (names.length === 0) return text;
  const urls = new Map<string, string>();
  await Promise.all(
    names.map(async (name) => {
      const blob = await bytesOf(images.get(name)!);
      if (blob) urls.set(name, await blobToDataUrl(blob));
    }),
  );
  return text.replace(ASSET_REF, (ref, name: string) => urls.get(name) ?? ref);
}

function pagesOf(doc: unknown): { canvas?: unknown }[] | null {
  if (typeof doc !== 'object' || doc === null) return null;
  const pages = (doc as { pages?: unknown }).pages;
  return Array.isArray(pages) ? (pages as { canvas?: unknown }[]) : null;
}

/** Reads the parts answer of `open_project` into the text the editor opens. */
export async function designFromParts(parts: Blob): Promise<OpenedDesign> {
  const head = await parts.slice(0, LENGTH_LINE_MAX).text();
  const line = head.indexOf('\n');
  const headerSize = Number(head.slice(0, line));
  if (line < 1 || !Number.isSafeInteger(headerSize)) throw READ_ERROR;
  let at = line + 1;
  let header: unknown;
  try {
    header = JSON.parse(await parts.slice(at, at + headerSize).text());
  } catch {
    throw READ_ERROR;
  }
  if (!isHeader(header)) throw READ_ERROR;
  at += headerSize;
  const text = await parts.slice(at, at + header.text).text();
  at += header.text;
  const images = new Map<string, Stored>();
  for (const asset of header.assets) {
    if (asset.held) {
      images.set(asset.name, { type: asset.type, size: asset.size, url: heldImageUrl(header.held!, asset.name, asset.type) });
      continue;
    }
    images.set(asset.name, { type: asset.type, size: asset.size, blob: parts.slice(at, at + asset.size, asset.type) });
    at += asset.size;
  }
  if (at !== parts.size) throw READ_ERROR;
  if (images.size === 0) return { json: text, size: text.length };

  let size = text.length;
  for (const match of text.matchAll(ASSET_REF)) {
    const image = images.get(match[1]);
    if (image) size += dataUrlLength(image) - match[0].length;
  }

  let doc: unknown;
  try {
    doc = JSON.parse(text);
  } catch {
    doc = undefined;
  }
  const pages = pagesOf(doc);
  if (!pages) return { json: await withDataUrls(text, images), size };
  for (const page of pages) {
    if (typeof page?.canvas !== 'string') continue;
    page.canvas = replaceRefs(page.canvas, images, (name, image) =>
      dataUrlLength(image) < OBJECT_URL_MIN_CHARS ? `pxm-asset:${name}` : (image.url ?? objectUrlForBlob(`pxm-asset:${name}`, image.blob!)),
    );
  }
  // Small images and those outside the pages' canvases (thumbnails) stay inline.
  return { json: await withDataUrls(JSON.stringify(doc), images), size };
}

/** The design at `path` for editing. */
export async function openDesignFile(path: string): Promise<OpenedDesign> {
  return designFromParts(await openProjectHeld(path));
}

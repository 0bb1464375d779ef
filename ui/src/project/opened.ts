// Opening a design for editing: the images come as bytes beside the document
// text, never as base64 inside it, and become object URLs the canvas loads
// when a page draws. What the editor then holds is what it held when the
// images came inline (large images of page canvases as object URLs, the rest
// as data URLs), so saves embed the same bytes again.
import { openProjectParts } from '../ipc/commands';
import { OBJECT_URL_MIN_CHARS, blobToDataUrl, objectUrlForBlob } from './images';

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

interface PartsHeader {
  text: number;
  assets: { name: string; type: string; size: number }[];
}

function isHeader(value: unknown): value is PartsHeader {
  if (typeof value !== 'object' || value === null) return false;
  const { text, assets } = value as Partial<PartsHeader>;
  return (
    Number.isSafeInteger(text) &&
    Array.isArray(assets) &&
    assets.every((a) => typeof a?.name === 'string' && typeof a.type === 'string' && Number.isSafeInteger(a.size) && a.size >= 0)
  );
}

function dataUrlLength(blob: Blob): number {
  return 'data:'.length + blob.type.length + ';base64,'.length + 4 * Math.ceil(blob.size / 3);
}

/** The text with its references to `assets` replaced; others stay as they are. */
function replaceRefs(text: string, assets: ReadonlyMap<string, Blob>, replacement: (name: string, blob: Blob) => string): string {
  return text.replace(ASSET_REF, (ref, name: string) => {
    const blob = assets.get(name);
    return blob ? replacement(name, blob) : ref;
  });
}

function namesIn(text: string, assets: ReadonlyMap<string, Blob>): Set<string> {
  const names = new Set<string>();
  for (const match of text.matchAll(ASSET_REF)) if (assets.has(match[1])) names.add(match[1]);
  return names;
}

async function withDataUrls(text: string, assets: ReadonlyMap<string, Blob>): Promise<string> {
  const names = [...namesIn(text, assets)];
  if (names.length === 0) return text;
  const urls = new Map(await Promise.all(names.map(async (name) => [name, await blobToDataUrl(assets.get(name)!)] as const)));
  return replaceRefs(text, assets, (name) => urls.get(name)!);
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
  const assets = new Map<string, Blob>();
  for (const asset of header.assets) {
    assets.set(asset.name, parts.slice(at, at + asset.size, asset.type));
    at += asset.size;
  }
  if (at !== parts.size) throw READ_ERROR;
  if (assets.size === 0) return { json: text, size: text.length };

  let size = text.length;
  for (const match of text.matchAll(ASSET_REF)) {
    const blob = assets.get(match[1]);
    if (blob) size += dataUrlLength(blob) - match[0].length;
  }

  let doc: unknown;
  try {
    doc = JSON.parse(text);
  } catch {
    doc = undefined;
  }
  const pages = pagesOf(doc);
  if (!pages) return { json: await withDataUrls(text, assets), size };
  for (const page of pages) {
    if (typeof page?.canvas !== 'string') continue;
    page.canvas = replaceRefs(page.canvas, assets, (name, blob) =>
      dataUrlLength(blob) >= OBJECT_URL_MIN_CHARS ? objectUrlForBlob(`pxm-asset:${name}`, blob) : `pxm-asset:${name}`,
    );
  }
  // Small images and those outside the pages' canvases (thumbnails) stay inline.
  return { json: await withDataUrls(JSON.stringify(doc), assets), size };
}

/** The design at `path` for editing. */
export async function openDesignFile(path: string): Promise<OpenedDesign> {
  return designFromParts(await openProjectParts(path));
}

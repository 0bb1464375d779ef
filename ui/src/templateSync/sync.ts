// Template sync with the Kestro workspace: pushing the templates the person
// chose (with the fonts they agreed to upload), listing what other devices
// pushed, thumbnails, opening a workspace template with its fonts, and the
// web view's font faces of workspace and pack fonts.
import {
  ksFontDownload,
  ksFontUpload,
  ksTemplateGet,
  ksTemplatePush,
  ksTemplates,
  privateTemplateFonts,
  templateList,
  templateRead,
  workspaceFonts,
} from '../ipc/commands';
import type { PrivateTemplateFont } from '../ipc/types';
import { availableFontFamilies, collectCanvasFaces } from '../fonts';
import { translate } from '../i18n';
import { loadDocumentFonts } from '../pdfImport/documentFonts';
import { loadPackFonts } from '../templates/packFonts';
import { newDesignId, parseDesignDocument, type DesignDocument } from '../project/model';
import {
  BUILT_IN_FAMILIES,
  consentedKeys,
  deviceId,
  fontKey,
  isPackTemplate,
  readPrefs,
  readThumbs,
  syncKey,
  templateSyncs,
  updatePrefs,
  writeThumbs,
  type TemplateFont,
  type ThumbEntry,
} from './prefs';

export interface ActiveWorkspace {
  id: string;
  name: string;
  role: string;
}

export interface SyncOutcome {
  pushed: string[];
  held: { id: string; reason: string }[];
}

export const MAX_THUMB_FETCHES = 8;
export const MAX_THUMB_CHARS = 300_000;

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

/** The fonts a template's pages use, built-in families left out, one per font key, sorted by key. */
export function templateFonts(documentText: string): TemplateFont[] {
  let doc: unknown;
  try {
    doc = JSON.parse(documentText);
  } catch {
    return [];
  }
  const pages = (doc as { pages?: unknown })?.pages;
  const byKey = new Map<string, TemplateFont>();
  for (const page of Array.isArray(pages) ? pages : []) {
    const canvas = (page as { canvas?: unknown })?.canvas;
    if (typeof canvas !== 'string' && (typeof canvas !== 'object' || canvas === null)) continue;
    let faces;
    try {
      faces = collectCanvasFaces(canvas);
    } catch {
      continue;
    }
    for (const f of faces) {
      if (BUILT_IN_FAMILIES.has(f.family)) continue;
      const font: TemplateFont = { family: f.family, weight: f.weight || '400', style: f.style === 'italic' ? 'italic' : 'normal' };
      byKey.set(fontKey(font), font);
    }
  }
  return [...byKey.entries()].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)).map(([, f]) => f);
}

/** The label of a font for the person: the family, the weight unless 400, "italic". */
export function fontLabel(font: Pick<TemplateFont, 'family' | 'weight' | 'style'>): string {
  let label = font.family;
  if (font.weight !== '400') label += ` ${font.weight}`;
  if (font.style === 'italic') label += ` ${translate('start.sync.italic')}`;
  return label;
}

/** One push run over the templates that sync; failures are held per template. */
export async function pushTemplates(workspace: ActiveWorkspace): Promise<SyncOutcome> {
  const out: SyncOutcome = { pushed: [], held: [] };
  const all = await templateList();
  const chosen = all.filter((t) => templateSyncs(t, readPrefs()));
  if (chosen.length === 0) return out;
  // Asked once per run.
  let uploadable: Promise<Set<string>> | null = null;
  const uploadableKeys = () => (uploadable ??= uploadableFontKeys());
  const device = deviceId();

  for (const t of chosen) {
    // Each template sees the prefs as they are now: a change during the run counts.
    const prefs = readPrefs();
    const consented = consentedKeys(prefs, t.id);
    const fontsJoined = consented.join(',');
    const record = prefs.synced[syncKey(workspace.id, t.id)];
    if (record && !(record.updatedAt < t.updatedAt) && record.fonts === fontsJoined) continue;
    const pack = isPackTemplate(t);
    if (pack && workspace.role !== 'owner') {
      out.held.push({ id: t.id, reason: 'templateErr.privateWorkspace' });
      continue;
    }
    try {
      const text = await templateRead(t.id);
      const fonts: TemplateFont[] = [];
      for (const font of templateFonts(text)) {
        const key = fontKey(font);
        if (!consented.includes(key) || !(await uploadableKeys()).has(key)) {
          fonts.push(font);
          continue;
        }
        const refKey = `${workspace.id}|${key}`;
        let fontId = readPrefs().fontRefs[refKey];
        if (!fontId) {
          const ref = await ksFontUpload<{ id: string }>(font, workspace.id, true);
          fontId = ref.id;
          updatePrefs((p) => {
            p.fontRefs[refKey] = fontId!;
          });
        }
        fonts.push({ ...font, fontId });
      }
      const doc = JSON.parse(text) as Record<string, unknown>;
      delete doc.social;
      if (typeof doc.title !== 'string' || !doc.title.trim()) doc.title = t.name;
      doc.template = { source: pack ? 'pack' : 'saved', name: t.name, fonts };
      const answer = await ksTemplatePush(t.id, JSON.stringify(doc), device, workspace.id, pack);
      updatePrefs((p) => {
        p.synced[syncKey(workspace.id, t.id)] = {
          remoteId: answer.remoteId,
          revision: answer.project.revision,
          syncedAt: Date.now(),
          updatedAt: t.updatedAt,
          fonts: fontsJoined,
        };
      });
      out.pushed.push(t.id);
    } catch (e) {
      out.held.push({ id: t.id, reason: errorText(e) });
    }
  }
  return out;
}

let chain: Promise<unknown> = Promise.resolve();

/** Runs `pushTemplates` after the run before it; runs never overlap and a failure does not stop the next. */
export function syncTemplates(workspace: ActiveWorkspace): Promise<SyncOutcome> {
  const run = chain.then(() => pushTemplates(workspace));
  chain = run.catch(() => undefined);
  return run;
}

// ---- workspace templates on this device ----------------------------------------------

export interface WorkspaceTemplate {
  id: string;
  title: string;
  revision: number;
  pageCount: number;
  width: number;
  height: number;
  private: boolean;
  thumbnail: string | null;
  fonts: TemplateFont[];
}

interface Summary {
  id: string;
  title: string;
  revision: number;
  pageCount: number;
  width: number;
  height: number;
  private?: boolean;
}

/** The workspace's templates without the ones this device pushed there, with what the cache knows. */
export async function listWorkspaceTemplates(workspaceId: string): Promise<WorkspaceTemplate[]> {
  const list = (await ksTemplates(workspaceId)) as unknown as Summary[];
  const own = new Set(
    Object.entries(readPrefs().synced)
      .filter(([key]) => key.startsWith(`${workspaceId}|`))
      .map(([, r]) => r.remoteId),
  );
  const cache = readThumbs();
  return list
    .filter((s) => !own.has(s.id))
    .map((s) => {
      const cached = cache[s.id];
      const fresh = cached && cached.revision === s.revision;
      return {
        id: s.id,
        title: s.title,
        revision: s.revision,
        pageCount: s.pageCount,
        width: s.width,
        height: s.height,
        private: s.private === true,
        thumbnail: fresh ? cached.thumbnail : null,
        fonts: fresh && Array.isArray(cached.fonts) ? cached.fonts : [],
      };
    });
}

export interface TemplateMeta {
  fonts: TemplateFont[];
  private: boolean;
  thumbnail: string | null;
}

/** What a fetched template document says about itself. */
export function templateMeta(documentText: string): TemplateMeta {
  let doc: Record<string, unknown>;
  try {
    doc = JSON.parse(documentText) as Record<string, unknown>;
  } catch {
    return { fonts: [], private: false, thumbnail: null };
  }
  const meta = (doc?.template ?? {}) as Record<string, unknown>;
  const fonts: TemplateFont[] = [];
  for (const f of Array.isArray(meta.fonts) ? meta.fonts : []) {
    const e = (f ?? {}) as Record<string, unknown>;
    if (typeof e.family !== 'string' || !e.family) continue;
    const font: TemplateFont = {
      family: e.family,
      weight: typeof e.weight === 'string' ? e.weight : '400',
      style: e.style === 'italic' ? 'italic' : 'normal',
    };
    if (typeof e.fontId === 'string' && e.fontId) font.fontId = e.fontId;
    fonts.push(font);
  }
  const pages = Array.isArray(doc?.pages) ? (doc.pages as Record<string, unknown>[]) : [];
  const page = pages.find((p) => p?.id === doc.activePageId) ?? pages[0];
  const thumb = page?.thumbnail;
  return {
    fonts,
    private: meta.private === true,
    thumbnail: typeof thumb === 'string' && thumb.startsWith('data:image/') ? thumb : null,
  };
}

/** Thumbnails and fonts: from the cache when its revision matches, else fetched (at most 8 per call). */
export async function loadTemplateThumbnails(workspaceId: string, list: readonly WorkspaceTemplate[]): Promise<WorkspaceTemplate[]> {
  const cache: Record<string, ThumbEntry> = readThumbs();
  let fetched = 0;
  const out: WorkspaceTemplate[] = [];
  for (const t of list) {
    const cached = cache[t.id];
    if ((cached && cached.revision === t.revision) || fetched >= MAX_THUMB_FETCHES) {
      const fresh = cached && cached.revision === t.revision;
      out.push({ ...t, thumbnail: fresh ? cached.thumbnail : t.thumbnail, fonts: fresh ? cached.fonts : t.fonts });
      continue;
    }
    fetched++;
    try {
      const got = await ksTemplateGet<{ document: string }>(t.id, workspaceId);
      const meta = templateMeta(got.document);
      const thumbnail = meta.thumbnail && meta.thumbnail.length <= MAX_THUMB_CHARS ? meta.thumbnail : null;
      cache[t.id] = { revision: t.revision, thumbnail, fonts: meta.fonts };
      out.push({ ...t, thumbnail, fonts: meta.fonts });
    } catch {
      out.push({ ...t, thumbnail: null, fonts: [] });
    }
  }
  writeThumbs(cache);
  return out;
}

// ---- font faces ----------------------------------------------------------------------------

const loadedFaces = new Set<string>();
const loadedWorkspaceFamilies = new Set<string>();
let privateFamilies: Promise<Set<string>> | null = null;
const privateFamilyNames = () =>
  (privateFamilies ??= privateTemplateFonts().then(
    (fonts) => new Set(fonts.map((f) => f.family)),
    () => new Set<string>(),
  ));

interface FaceSource {
  family: string;
  weight: string;
  style: string;
  src: string;
}

/** Adds one face to the document's fonts, once per key in this run of the UI. */
async function loadFace(face: FaceSource, key = `${face.family}:${face.weight}:${face.style}`): Promise<boolean> {
  if (loadedFaces.has(key)) return true;
  if (typeof FontFace === 'undefined' || typeof document === 'undefined') return false;
  const font = new FontFace(face.family, `url(${JSON.stringify(face.src)})`, { weight: String(face.weight), style: face.style });
  document.fonts.add(await font.load());
  loadedFaces.add(key);
  return true;
}

/** Every stored workspace font as a face; failures are skipped. Run once when the UI starts. */
export async function loadWorkspaceFonts(): Promise<void> {
  const fonts = await workspaceFonts();
  await Promise.all(
    fonts.map(async (f) => {
      try {
        if (await loadFace({ ...f, weight: String(f.weight) })) loadedWorkspaceFamilies.add(f.family);
      } catch {
        // the family falls back to a substitute
      }
    }),
  );
}

/** The document fonts, then every pack font not yet loaded; each pack face gets 15 s. */
export async function loadPrivateTemplateFonts(): Promise<void> {
  await loadDocumentFonts().catch(() => {});
  // Each pack face once per family, weight, style and source, within its time limit.
  await loadPackFonts(async () => {
    const fonts = await privateTemplateFonts();
    privateFamilies = Promise.resolve(new Set(fonts.map((f) => f.family)));
    return fonts;
  });
}

/** Whether text in this family shows in its own face here. */
export async function familyAvailable(family: string): Promise<boolean> {
  if (loadedWorkspaceFamilies.has(family) || (await privateFamilyNames()).has(family)) return true;
  return (await availableFontFamilies()).includes(family);
}

function namesText(names: string[]): string {
  if (names.length === 1) return names[0];
  return translate('start.home.both', { a: names.slice(0, -1).join(', '), b: names[names.length - 1] });
}

export interface PulledTemplate {
  document: DesignDocument;
  json: string;
  note: string | null;
}

/** Fetches a workspace template as a new design, with the workspace fonts it names. */
export async function pullTemplate(
  workspaceId: string,
  summary: Pick<WorkspaceTemplate, 'id' | 'title'>,
  isAvailable: (family: string) => Promise<boolean> = familyAvailable,
): Promise<PulledTemplate> {
  const got = await ksTemplateGet<{ document: string }>(summary.id, workspaceId);
  const meta = templateMeta(got.document);
  const downloaded = new Set<string>();
  for (const font of meta.fonts) {
    if (!font.fontId || (await isAvailable(font.family))) continue;
    try {
      const face = await ksFontDownload(font.fontId, font, workspaceId);
      if (await loadFace({ ...face, weight: String(face.weight) })) {
        loadedWorkspaceFamilies.add(face.family);
        downloaded.add(fontKey(font));
      }
    } catch {
      // left to the substitute note
    }
  }
  const missing: string[] = [];
  for (const font of meta.fonts) {
    if (downloaded.has(fontKey(font)) || missing.includes(font.family)) continue;
    if (!(await isAvailable(font.family))) missing.push(font.family);
  }
  const raw = JSON.parse(got.document) as Record<string, unknown>;
  const of = raw.templateOf;
  raw.kind = of === 'image' || of === 'social' || of === 'presentation' || of === 'document' ? of : 'social';
  delete raw.template;
  delete raw.templateOf;
  const document = parseDesignDocument(JSON.stringify(raw), summary.title);
  delete document.social;
  document.id = newDesignId();
  return {
    document,
    json: JSON.stringify(document),
    note: missing.length === 0 ? null : translate('start.sync.fallbackNote', { names: namesText(missing) }),
  };
}

/** For tests: forget the faces loaded in this run. */
export function resetLoadedFacesForTests(): void {
  loadedFaces.clear();
  loadedWorkspaceFamilies.clear();
  privateFamilies = null;
}

/** The fonts of installed packs this computer can upload, by font key; none when the packs cannot be read. */
export async function uploadableFontKeys(): Promise<Set<string>> {
  const fonts = await privateTemplateFonts().catch(() => [] as PrivateTemplateFont[]);
  return new Set(fonts.map((f) => fontKey({ family: f.family, weight: String(f.weight), style: f.style === 'italic' ? 'italic' : 'normal' })));
}

// A PDF becomes an editable design: one page per PDF page with the text as
// text boxes, large opaque pictures as photo slots, transparent ones as
// graphics and everything else flattened into locked artwork layers, plus a
// report of what became what.
import type { PDFDocumentLoadingTask, PDFDocumentProxy, PDFPageProxy } from 'pdfjs-dist';
import { translate } from '../i18n';
import { NEUTRAL_ADJUST, newDesignId, newPageId, type DesignDocument, type DesignPage } from '../project';
import { analysePdfPage, type Matrix, type OperatorList, type PdfFontInfo } from './analyse';
import { PdfImportError, messageOf } from './errors';
import { DEFAULT_MAX_RASTER_SCALE, buildLayers, planLayers, type PageRasterizer } from './layers';
import { pdfPageSize, type PdfPageSize } from './pageSize';
import { operationsOf, pdfjsDataUrls, type PdfJsModule } from './pdfjs';
import type { OperationTable } from './operators';
import { createPageRasterizer, imageHasTransparency, imageObjectOf } from './rasterizer';
import { choosePdfFont, cssFontList, parsePdfFontName, type ParsedFontName, type PdfFontChoice } from './text/fontNames';
import { rebuildEmbeddedFont } from './text/rebuildFont';
import { buildTextBoxes, type Measure } from './text/textBoxes';
import { MAX_PDF_BYTES, MAX_PDF_PAGES, MIN_PDF_BYTES } from './limits';
import type { PdfFontReport, PdfImportProgress, PdfImportReport, PdfPageReport, PdfTextRun } from './types';

export { MAX_PDF_BYTES, MIN_PDF_BYTES, MAX_PDF_PAGES } from './limits';
/** Images above this many pixels are not decoded (the native image guard). */
export const MAX_IMAGE_PIXELS = 134_217_728;
const MAX_TITLE_CHARS = 120;
const ROLE_TEXT_CHARS = 200;

export interface RegisterFont {
  (font: { family: string; bytes: Uint8Array; weight: number; style: string }): Promise<boolean>;
}

export interface PdfImportOptions {
  pdfjs: PdfJsModule;
  title?: string;
  signal?: AbortSignal;
  onProgress?: (progress: PdfImportProgress) => void;
  installedFamilies?: readonly string[];
  registerFont?: RegisterFont;
  prepareFonts?: (choices: readonly PdfFontChoice[]) => Promise<unknown>;
  measure?: Measure;
  rasterize?: boolean;
  maxRasterScale?: number;
}

export interface PdfImportResult {
  document: DesignDocument;
  report: PdfImportReport;
}

let measureContext: CanvasRenderingContext2D | null | undefined;

/** The width of a text in a canvas font; characters × size × 0.52 without a canvas. */
export const defaultMeasure: Measure = (text, font) => {
  if (measureContext === undefined) {
    measureContext = typeof document !== 'undefined' ? document.createElement('canvas').getContext('2d') : null;
  }
  if (measureContext) {
    measureContext.font = `${font.style} ${font.weight} ${font.size}px ${cssFontList(font.family)}`;
    const width = measureContext.measureText(text).width;
    if (width > 0) return width;
  }
  return [...text].length * font.size * 0.52;
};

interface FontRecord {
  id: string;
  info: PdfFontInfo | null;
  parsed: ParsedFontName;
  pairs: Map<string, string>;
}

function openError(err: unknown, aborted: boolean, passwordAsked: boolean): PdfImportError {
  if (aborted) return new PdfImportError('cancelled');
  const name = (err as { name?: string } | null)?.name ?? '';
  const message = messageOf(err);
  if (name === 'PasswordException' || /password/i.test(message)) return new PdfImportError('encrypted');
  if (name === 'InvalidPDFException' || /invalid pdf|worker was destroyed/i.test(message)) {
    // A destroyed worker means an encrypted file only when the reader asked for its password.
    if (/destroyed/i.test(message)) return passwordAsked ? new PdfImportError('encrypted') : new PdfImportError('failed', message);
    return new PdfImportError('invalid');
  }
  return new PdfImportError('invalid', message);
}

function lookupFont(page: PDFPageProxy) {
  return (id: string): PdfFontInfo | null => {
    try {
      return page.commonObjs.has(id) ? (page.commonObjs.get(id) as PdfFontInfo) : null;
    } catch {
      return null;
    }
  };
}

const FONT_WAIT_MS = 5000;

/**
 * The fonts an operator list sets arrive in the page's common objects only once
 * the web view has loaded them, which may be after the list itself: waits for
 * each (a font that never comes is looked up as unknown).
 */
export async function fontsOf(page: PDFPageProxy, list: OperatorList, table: OperationTable): Promise<void> {
  const setFont = table.codeOf('setFont');
  const setGState = table.codeOf('setGState');
  const ids = new Set<string>();
  for (let i = 0; i < list.fnArray.length; i++) {
    const args = list.argsArray[i] as unknown[] | null;
    if (list.fnArray[i] === setFont && typeof args?.[0] === 'string') ids.add(args[0]);
    if (list.fnArray[i] === setGState && Array.isArray(args?.[0])) {
      for (const entry of args[0] as unknown[]) {
        if (Array.isArray(entry) && entry[0] === 'Font' && Array.isArray(entry[1]) && typeof entry[1][0] === 'string') ids.add(entry[1][0]);
      }
    }
  }
  await Promise.all(
    [...ids].map(
      (id) =>
        new Promise<void>((resolve) => {
          const timer = setTimeout(resolve, FONT_WAIT_MS);
          const done = () => {
            clearTimeout(timer);
            resolve();
          };
          try {
            page.commonObjs.get(id, done, done);
          } catch {
            done();
          }
        }),
    ),
  );
}

const yieldToWindow = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

export async function pdfImportCore(bytes: Uint8Array, options: PdfImportOptions): Promise<PdfImportResult> {
  const { pdfjs, signal } = options;
  const checkpoint = () => {
    if (signal?.aborted) throw new PdfImportError('cancelled');
  };
  const progress = (p: PdfImportProgress) => options.onProgress?.(p);
  let loadingTask: PDFDocumentLoadingTask | null = null;
  const destroy = () => void loadingTask?.destroy();
  try {
    if (bytes.length > MAX_PDF_BYTES) throw new PdfImportError('tooLarge');
    if (bytes.length < MIN_PDF_BYTES) throw new PdfImportError('invalid');
    checkpoint();
    progress({ stage: 'open', page: 0, total: 0 });

    let passwordAsked = false;
    loadingTask = pdfjs.getDocument({
      data: bytes.slice(),
      fontExtraProperties: true,
      useSystemFonts: true,
      verbosity: pdfjs.VerbosityLevel.ERRORS,
      stopAtErrors: false,
      maxImageSize: MAX_IMAGE_PIXELS,
      enableXfa: false,
      cMapPacked: true,
      ...pdfjsDataUrls(),
    });
    loadingTask.onPassword = () => {
      passwordAsked = true;
      destroy();
    };
    signal?.addEventListener('abort', destroy, { once: true });
    let doc: PDFDocumentProxy;
    try {
      doc = await loadingTask.promise;
    } catch (err) {
      throw openError(err, !!signal?.aborted, passwordAsked);
    }
    const total = doc.numPages;
    if (total === 0) throw new PdfImportError('empty');
    if (total > MAX_PDF_PAGES) throw new PdfImportError('tooManyPages', String(total));

    const table = operationsOf(pdfjs);
    const annotationMode = pdfjs.AnnotationMode.DISABLE;
    const sizes: PdfPageSize[] = [];
    const fonts = new Map<string, FontRecord>();

    for (let n = 1; n <= total; n++) {
      checkpoint();
      progress({ stage: 'read', page: n, total });
      const page = await doc.getPage(n);
      const base = page.getViewport({ scale: 1 });
      const size = pdfPageSize(base.width, base.height);
      sizes.push(size);
      const viewport = page.getViewport({ scale: size.scale });
      const list = await page.getOperatorList({ annotationMode });
      await fontsOf(page, list, table);
      const lookup = lookupFont(page);
      const { runs } = analysePdfPage(list, viewport.transform as Matrix, lookup, table);
      for (const run of runs) {
        if (run.fontId === null) continue;
        let record = fonts.get(run.fontId);
        if (!record) {
          const info = lookup(run.fontId);
          const parsed = parsePdfFontName(info?.name ?? run.fontId, { bold: info?.bold, black: info?.black, italic: info?.italic });
          record = { id: run.fontId, info, parsed, pairs: new Map() };
          fonts.set(run.fontId, record);
        }
        for (const [unicode, fontChar] of run.glyphs) record.pairs.set(unicode, fontChar);
      }
      page.cleanup();
      await yieldToWindow();
    }

    progress({ stage: 'fonts', page: total, total });
    const installed = options.installedFamilies ?? [];
    const choices = new Map<string, PdfFontChoice>();
    for (const record of fonts.values()) {
      checkpoint();
      const { info, parsed } = record;
      const request = { parsed, installed, serif: !!info?.isSerifFont, mono: !!info?.isMonospace };
      let choice = choosePdfFont(request);
      if (choice.source === 'substitute' && options.registerFont && info?.data && !info.isType3Font && !info.missingFile) {
        const rebuilt = rebuildEmbeddedFont(info.data, record.pairs);
        if (rebuilt) {
          const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', rebuilt.bytes));
          const hex = [...digest.slice(0, 3)].map((b) => b.toString(16).padStart(2, '0')).join('');
          const family = `${parsed.family} PDF ${hex}`;
          checkpoint();
          const kept = await options.registerFont({ family, bytes: rebuilt.bytes, weight: parsed.weight, style: parsed.style });
          if (kept) choice = choosePdfFont({ ...request, embeddedAvailable: true, embeddedFamily: family });
        }
      }
      choices.set(record.id, choice);
    }
    const fallback = choosePdfFont({ parsed: parsePdfFontName('Sans'), installed: [] });
    if (options.prepareFonts) {
      await options.prepareFonts([fallback, ...choices.values()]).catch(() => {});
    }
    checkpoint();

    const rasterizer: PageRasterizer<PDFPageProxy> | undefined =
      options.rasterize === false ? undefined : createPageRasterizer(pdfjs, signal);
    const maxRasterScale = options.maxRasterScale ?? DEFAULT_MAX_RASTER_SCALE;
    const measure = options.measure ?? defaultMeasure;
    const fontOf = (run: PdfTextRun) => (run.fontId !== null ? choices.get(run.fontId) : undefined) ?? fallback;
    const notes = new Map<string, Set<number>>();
    const note = (code: string, n: number) => {
      const pages = notes.get(code) ?? new Set<number>();
      pages.add(n);
      notes.set(code, pages);
    };
    let slot = 0;
    const pages: DesignPage[] = [];
    const pageReports: PdfPageReport[] = [];

    for (let n = 1; n <= total; n++) {
      checkpoint();
      progress({ stage: 'build', page: n, total });
      const size = sizes[n - 1];
      const page = await doc.getPage(n);
      const viewport = page.getViewport({ scale: size.scale });
      // The same operations the renderer will draw, so their indices match.
      const list: OperatorList = await page.getOperatorList({ annotationMode });
      await fontsOf(page, list, table);
      const analysis = analysePdfPage(list, viewport.transform as Matrix, lookupFont(page), table);
      const idPrefix = `pdf-${n}`;
      const { texts, collapsed } = buildTextBoxes(analysis.runs, {
        pageWidth: size.width,
        pageHeight: size.height,
        fontOf,
        measure,
        idPrefix,
      });
      if (collapsed > 0) note('effects', n);
      for (const reason of analysis.reasons) note(`kept:${reason}`, n);
      if (texts.some((t) => t.substituted.length > 0)) note('substitutedFonts', n);
      if (analysis.runs.some((r) => fontOf(r).source === 'embedded')) note('embeddedFonts', n);

      const rgba = pdfjs.ImageKind.RGBA_32BPP;
      const items = planLayers(analysis.paints, size.width, size.height, (paint) => {
        const image = imageObjectOf(page, paint, list);
        return { ...(image?.width ? { pixelWidth: image.width } : {}), transparent: imageHasTransparency(image, rgba) };
      });
      const layers = await buildLayers(items, analysis.paints, {
        page,
        size,
        idPrefix,
        rasterizer,
        maxRasterScale,
        nextSlot: () => ++slot,
        checkpoint,
      });
      checkpoint();
      const thumbnail = rasterizer ? await rasterizer.thumbnail(page, size) : null;
      page.cleanup();

      const objects = [...layers.objects, ...texts.map((t) => t.object)];
      pages.push({
        id: newPageId(),
        name: translate('common.pageN', { n }),
        doc: { w: size.width, h: size.height },
        adjust: { ...NEUTRAL_ADJUST },
        canvas: JSON.stringify({ version: '7.4.0', objects, background: '#ffffff' }),
        ...(thumbnail ? { thumbnail } : {}),
      });
      const roles: Record<string, string> = {};
      for (const t of texts) {
        if (t.role !== 'note' && !(t.role in roles)) roles[t.role] = [...t.text].slice(0, ROLE_TEXT_CHARS).join('');
      }
      pageReports.push({ page: n, width: size.width, height: size.height, texts: texts.length, photos: layers.photos, graphics: layers.graphics, roles });
      await yieldToWindow();
    }

    const fontLines: PdfFontReport[] = [];
    const seen = new Set<string>();
    for (const record of fonts.values()) {
      const choice = choices.get(record.id)!;
      const key = `${record.parsed.postScriptName}\u0000${choice.source}`;
      if (seen.has(key)) continue;
      seen.add(key);
      fontLines.push({
        requested: choice.requested,
        postScriptName: record.parsed.postScriptName,
        source: choice.source,
        drawnWith: choice.drawnWith,
        weight: choice.fontWeight,
        style: choice.fontStyle,
      });
    }

    const title = [...(options.title ?? '').trim()].slice(0, MAX_TITLE_CHARS).join('') || translate('start.pdf.untitled');
    const document: DesignDocument = { v: 2, id: newDesignId(), title, kind: 'social', pages, activePageId: pages[0].id };
    const report: PdfImportReport = {
      pageCount: total,
      knownSize: sizes.every((s) => s.known),
      pages: pageReports,
      fonts: fontLines,
      notes: [...notes].map(([code, set]) => ({ code, pages: [...set].sort((a, b) => a - b) })),
    };
    return { document, report };
  } catch (err) {
    if (signal?.aborted) throw new PdfImportError('cancelled');
    if (err instanceof PdfImportError) throw err;
    throw new PdfImportError('failed', messageOf(err));
  } finally {
    signal?.removeEventListener('abort', destroy);
    destroy();
  }
}

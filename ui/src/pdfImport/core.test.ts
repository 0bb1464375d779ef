import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLanguage } from '../i18n';
import { MAX_PDF_BYTES, pdfImportCore, type PdfImportOptions } from './core';
import { PdfImportError } from './errors';
import type { PdfJsModule } from './pdfjs';
import { installedPdfJsOps } from './testOps';

const OPS = installedPdfJsOps();
const BYTES = new TextEncoder().encode('%PDF-1.7 a stand-in; the reader below is a fake');

type Op = [string, ...unknown[]];
interface FakePage {
  width: number;
  height: number;
  ops: Op[];
  fonts?: Record<string, unknown>;
  /** The fonts reach the common objects a moment after the operator list, as the web view loads them. */
  lateFonts?: boolean;
  objs?: Record<string, unknown>;
}

const glyphs = (text: string) => [...text].map((c) => ({ unicode: c, fontChar: c, width: 500, isSpace: c === ' ' }));
const heading = (text: string, size = 60, y = 300): Op[] => [
  ['beginText'],
  ['setFont', 'f1', size],
  ['setTextMatrix', [1, 0, 0, 1, 100, 1012.5 - y]],
  ['showText', glyphs(text)],
];

/** A stand-in for pdf.js: pages in points, their operator lists, fonts and images. */
function fakePdfJs(pages: FakePage[], open: (task: { onPassword?: () => void }) => Promise<void> = async () => {}) {
  const calls = { getPage: 0, destroyed: 0 };
  const arrived = new Set<string>();
  const proxy = (p: FakePage) => ({
    getViewport: ({ scale }: { scale: number }) => ({ width: p.width * scale, height: p.height * scale, transform: [scale, 0, 0, -scale, 0, p.height * scale] }),
    getOperatorList: async () => ({ fnArray: p.ops.map(([n]) => OPS[n]), argsArray: p.ops.map(([, ...a]) => a) }),
    commonObjs: {
      has: (id: string) => !!p.fonts?.[id] && (!p.lateFonts || arrived.has(id)),
      get: (id: string, callback?: (font: unknown) => void) => {
        if (!callback) return p.fonts?.[id];
        setTimeout(() => {
          arrived.add(id);
          callback(p.fonts?.[id]);
        }, p.lateFonts ? 20 : 0);
      },
    },
    objs: { has: (id: string) => !!p.objs?.[id], get: (id: string) => p.objs?.[id] },
    cleanup: () => true,
  });
  const pdfjs = {
    OPS,
    AnnotationMode: { DISABLE: 0 },
    VerbosityLevel: { ERRORS: 0 },
    ImageKind: { RGBA_32BPP: 3 },
    getDocument: vi.fn(() => {
      const task: { promise?: Promise<unknown>; onPassword?: () => void; destroy: () => Promise<void> } = {
        destroy: async () => {
          calls.destroyed++;
        },
      };
      task.promise = Promise.resolve().then(() => open(task)).then(() => ({
        numPages: pages.length,
        getPage: async (n: number) => {
          calls.getPage++;
          return proxy(pages[n - 1]);
        },
      }));
      return task;
    }),
  };
  return { pdfjs: pdfjs as unknown as PdfJsModule, calls };
}

const run = (pdfjs: PdfJsModule, extra: Partial<PdfImportOptions> = {}) =>
  pdfImportCore(BYTES, { pdfjs, title: 'Inlägg', rasterize: false, measure: (t, f) => [...t].length * f.size * 0.5, ...extra });

async function failure(promise: Promise<unknown>): Promise<PdfImportError> {
  const err = await promise.then(() => null, (e: unknown) => e);
  expect(err).toBeInstanceOf(PdfImportError);
  return err as PdfImportError;
}

const POST = { width: 810, height: 1012.5 };
const FONT = { name: 'ABCDEF+SchibstedGrotesk-Bold', fontMatrix: [0.001, 0, 0, 0.001, 0, 0], bold: true };

beforeEach(() => setLanguage('sv'));
afterEach(() => setLanguage('en'));

describe('pdfImportCore refuses', () => {
  it.each<[string, () => Promise<void>, string, string]>([
    ['a password', async () => Promise.reject(Object.assign(new Error('No password given'), { name: 'PasswordException' })), 'encrypted', ''],
    ['a broken file', async () => Promise.reject(Object.assign(new Error('Invalid PDF structure.'), { name: 'InvalidPDFException' })), 'invalid', ''],
    ['a destroyed worker', async () => Promise.reject(new Error('Worker was destroyed')), 'failed', 'Worker was destroyed'],
    ['anything else', async () => Promise.reject(new Error('Unexpected token')), 'invalid', 'Unexpected token'],
  ])('%s', async (_name, open, code, detail) => {
    const { pdfjs } = fakePdfJs([POST as FakePage], open);
    const err = await failure(run(pdfjs));
    expect([err.code, err.detail]).toEqual([code, detail]);
  });

  it('a destroyed worker after the reader asked for a password as encrypted', async () => {
    const { pdfjs } = fakePdfJs([], async (task) => {
      task.onPassword?.();
      throw new Error('Worker was destroyed');
    });
    expect((await failure(run(pdfjs))).code).toBe('encrypted');
  });

  it('files over 150 MiB and under 8 bytes before reading them', async () => {
    const { pdfjs } = fakePdfJs([]);
    const huge = { length: MAX_PDF_BYTES + 1 } as Uint8Array;
    expect((await failure(pdfImportCore(huge, { pdfjs }))).code).toBe('tooLarge');
    expect((await failure(pdfImportCore(new Uint8Array(7), { pdfjs }))).code).toBe('invalid');
    expect(pdfjs.getDocument).not.toHaveBeenCalled();
  });

  it('a page tree that claims a million pages before any page is read, and one without pages', async () => {
    const million = fakePdfJs(new Array(1_000_000).fill(POST));
    const err = await failure(run(million.pdfjs));
    expect([err.code, err.detail]).toEqual(['tooManyPages', '1000000']);
    expect(million.calls.getPage).toBe(0);
    expect(million.calls.destroyed).toBeGreaterThan(0);
    expect((await failure(run(fakePdfJs([]).pdfjs))).code).toBe('empty');
  });

  it('a page that fails to read as failed, and everything after an abort as cancelled', async () => {
    const broken = fakePdfJs([{ ...POST, ops: [] }]);
    const getDocument = broken.pdfjs.getDocument as unknown as ReturnType<typeof vi.fn>;
    getDocument.mockImplementationOnce(() => ({
      promise: Promise.resolve({ numPages: 1, getPage: async () => Promise.reject(new Error('bad xref')) }),
      destroy: async () => {},
    }));
    const err = await failure(run(broken.pdfjs));
    expect([err.code, err.detail]).toEqual(['failed', 'bad xref']);

    const controller = new AbortController();
    const pages = [{ ...POST, ops: heading('Ett') }, { ...POST, ops: heading('Två') }];
    const { pdfjs, calls } = fakePdfJs(pages);
    const cancelled = run(pdfjs, {
      signal: controller.signal,
      onProgress: (p) => p.stage === 'read' && p.page === 1 && controller.abort(),
    });
    expect((await failure(cancelled)).code).toBe('cancelled');
    expect(calls.destroyed).toBeGreaterThan(0);
  });
});

describe('pdfImportCore builds', () => {
  it('a gradient, a full-bleed photo and a heading as a background, a photo slot and a text box', async () => {
    const page: FakePage = {
      ...POST,
      fonts: { f1: FONT },
      objs: { photo: { width: 2160, height: 2700, kind: 2, data: new Uint8Array(4) } },
      ops: [
        ['setFillColorN', 'Shading'],
        ['constructPath', OPS.fill, [], null],
        ['save'],
        ['transform', 810, 0, 0, 1012.5, 0, 0],
        ['paintImageXObject', 'photo', 2160, 2700],
        ['restore'],
        ['setFillRGBColor', '#ffffff'],
        ...heading('Höstens nyheter'),
      ],
    };
    const progress: string[] = [];
    const { pdfjs } = fakePdfJs([page]);
    const { document, report } = await run(pdfjs, { onProgress: (p) => progress.push(`${p.stage} ${p.page}/${p.total}`) });
    expect(progress).toEqual(['open 0/0', 'read 1/1', 'fonts 1/1', 'build 1/1']);
    expect(document).toMatchObject({ v: 2, title: 'Inlägg', kind: 'social', activePageId: document.pages[0].id });
    const p = document.pages[0];
    expect([p.name, p.doc]).toEqual(['Sida 1', { w: 1080, h: 1350 }]);
    const objects = JSON.parse(p.canvas).objects;
    expect(objects.map((o: Record<string, unknown>) => [o.type, o.pxmName, o.pxmId])).toEqual([
      ['Image', 'Bakgrund', 'pdf-1-artwork-1'],
      ['Image', 'Foto 1', 'pdf-1-photo-1'],
      ['Textbox', 'Rubrik · Höstens nyheter', 'pdf-1-text-1'],
    ]);
    expect(objects[0]).toMatchObject({ selectable: false, evented: false, pxmLocked: true, scaleX: 1080, scaleY: 1350 });
    expect(objects[1]).toMatchObject({ pxmRole: 'image', pxmImageSlot: 1, pxmImageMode: 'private-original', pxmOriginalFrame: { x: 0, y: 0, w: 1, h: 1 } });
    expect(objects[2]).toMatchObject({ fontFamily: 'Schibsted Grotesk', fontWeight: 700, fontSize: 80 });
    expect(report).toEqual({
      pageCount: 1,
      knownSize: true,
      pages: [{ page: 1, width: 1080, height: 1350, texts: 1, photos: 1, graphics: 0, roles: { heading: 'Höstens nyheter' } }],
      fonts: [{ requested: 'Schibsted Grotesk', postScriptName: 'SchibstedGrotesk-Bold', source: 'bundled', drawnWith: 'Schibsted Grotesk', weight: 700, style: 'normal' }],
      notes: [],
    });
  });

  it('knows a font that the web view loads only after the operator list arrived', async () => {
    const { pdfjs } = fakePdfJs([{ ...POST, fonts: { f1: FONT }, lateFonts: true, ops: heading('Höstens nyheter') }]);
    const { document, report } = await run(pdfjs);
    expect(JSON.parse(document.pages[0].canvas).objects[0]).toMatchObject({ fontFamily: 'Schibsted Grotesk', fontWeight: 700 });
    expect(report.fonts.map((f) => f.postScriptName)).toEqual(['SchibstedGrotesk-Bold']);
  });

  it('a transparent logo as a graphic, a tiny image into the artwork, and photo slots counted across pages', async () => {
    const alpha = new Uint8Array(400 * 4).fill(255);
    for (let i = 3; i < alpha.length; i += 8) alpha[i] = 0;
    const image = (id: string, x: number, y: number, w: number, h: number): Op[] => [
      ['save'], ['transform', w, 0, 0, h, x, y], ['paintImageXObject', id, 10, 10], ['restore'],
    ];
    const first: FakePage = {
      ...POST,
      objs: { logo: { width: 20, height: 20, kind: 3, data: alpha }, dot: { width: 4, height: 4, kind: 2 }, photo: { width: 500, height: 500, kind: 2 } },
      ops: [...image('logo', 100, 100, 200, 200), ...image('dot', 600, 600, 40, 40), ...image('photo', 300, 300, 400, 400)],
    };
    const second: FakePage = { ...POST, objs: { photo: { width: 500, height: 500, kind: 2 } }, ops: image('photo', 0, 0, 400, 400) };
    const { document, report } = await run(fakePdfJs([first, second]).pdfjs);
    const names = document.pages.map((p) => JSON.parse(p.canvas).objects.map((o: Record<string, unknown>) => [o.pxmName, o.pxmImageSlot ?? null]));
    expect(names).toEqual([
      [['Grafik 1', null], ['Bakgrund', null], ['Foto 1', 1]],
      [['Foto 1', 2]],
    ]);
    expect(report.pages.map((p) => [p.photos, p.graphics])).toEqual([[1, 1], [1, 0]]);
  });

  it('a font that is neither carried nor installed from the PDF, rebuilt and kept, with a note', async () => {
    const require = createRequire(import.meta.url);
    const data = new Uint8Array(readFileSync(join(dirname(require.resolve('@expo-google-fonts/eb-garamond/package.json')), '400Regular/EBGaramond_400Regular.ttf')));
    const font = { name: 'ABCDEF+Brandon-Bold', fontMatrix: [0.001, 0, 0, 0.001, 0, 0], data };
    const page: FakePage = { ...POST, fonts: { f1: font }, ops: heading('Brandon') };
    const registerFont = vi.fn(async () => true);
    const prepareFonts = vi.fn(async () => {});
    const { document, report } = await run(fakePdfJs([page]).pdfjs, { registerFont, prepareFonts });
    const kept = registerFont.mock.calls[0] as unknown as [{ family: string; weight: number; style: string; bytes: Uint8Array }];
    expect(kept[0]).toMatchObject({ weight: 700, style: 'normal' });
    expect(kept[0].family).toMatch(/^Brandon PDF [0-9a-f]{6}$/);
    const [text] = JSON.parse(document.pages[0].canvas).objects;
    expect(text.fontFamily).toBe(`'${kept[0].family}', 'Schibsted Grotesk'`);
    expect(report.fonts[0]).toMatchObject({ source: 'embedded', drawnWith: kept[0].family });
    expect(report.notes).toEqual([{ code: 'embeddedFonts', pages: [1] }]);
    expect((prepareFonts.mock.calls[0] as unknown as [unknown[]])[0]).toHaveLength(2);

    // Refused by the web view: the substitute stays, and says so.
    const refused = await run(fakePdfJs([page]).pdfjs, { registerFont: async () => false });
    expect(refused.report.fonts[0]).toMatchObject({ source: 'substitute', drawnWith: 'Schibsted Grotesk' });
    expect(refused.report.notes).toEqual([{ code: 'substitutedFonts', pages: [1] }]);
  });

  it('notes collapsed shadows and kept text on the pages they happen, and cuts a long title', async () => {
    const shadow: Op[] = [...heading('Skugga'), ['setTextMatrix', [1, 0, 0, 1, 101, 711.5]], ['showText', glyphs('Skugga')]];
    const clipText: Op[] = [['setTextRenderingMode', 7], ['showText', glyphs('Mask')]];
    const pages = [{ ...POST, ops: shadow }, { ...POST, ops: [] }, { ...POST, ops: [...heading('x'), ...clipText] }];
    const { document, report } = await run(fakePdfJs(pages).pdfjs, { title: ` ${'å'.repeat(130)} ` });
    expect(report.notes).toEqual([
      { code: 'effects', pages: [1] },
      { code: 'substitutedFonts', pages: [1, 3] },
      { code: 'kept:clip', pages: [3] },
    ]);
    expect(document.title).toBe('å'.repeat(120));
  });
});

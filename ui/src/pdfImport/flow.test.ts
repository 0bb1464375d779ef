import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLanguage } from '../i18n';
import type { DesignDocument } from '../project';
import { useStore } from '../store';
import type { PdfImportResult } from './core';
import { PdfImportError } from './errors';
import type { PdfImportProgress } from './types';

const mocks = vi.hoisted(() => ({
  templateSave: vi.fn(async (_name: string, _json: string) => ({})),
  guardDesignSwitch: vi.fn(async () => true),
}));
vi.mock('../ipc', async (original) => ({ ...(await original<typeof import('../ipc')>()), templateSave: mocks.templateSave }));
vi.mock('../project', async (original) => ({ ...(await original<typeof import('../project')>()), guardDesignSwitch: mocks.guardDesignSwitch }));

const { cancelPdfImport, dismissPdfImport, isPdfPath, pdfImportStore, saveImportAsTemplate, startPdfImport } = await import('./flow');

const DOC: DesignDocument = {
  v: 2,
  id: 'd1',
  title: 'Vårkampanj',
  kind: 'social',
  pages: [{ id: 'p1', name: 'Sida 1', doc: { w: 1080, h: 1350 }, adjust: {} as never, canvas: '{}' }],
  activePageId: 'p1',
  social: { caption: 'x' } as never,
};
const RESULT: PdfImportResult = { document: DOC, report: { pageCount: 1, knownSize: true, pages: [], fonts: [], notes: [] } };

/** A conversion the test finishes when it likes. */
function pending() {
  let finish!: (r: PdfImportResult) => void;
  let fail!: (e: unknown) => void;
  let options!: { signal: AbortSignal; onProgress: (p: PdfImportProgress) => void };
  const run = vi.fn((o: typeof options) => {
    options = o;
    return new Promise<PdfImportResult>((resolve, reject) => {
      finish = resolve;
      fail = reject;
    });
  });
  return { run, finish: (r = RESULT) => finish(r), fail: (e: unknown) => fail(e), options: () => options };
}

beforeEach(() => {
  setLanguage('en');
  useStore.setState({ view: 'start', editor: null, projectJson: null, projectPath: '/old.pixmora', cloudProject: { id: 'c' } as never, editorMode: null });
  mocks.guardDesignSwitch.mockResolvedValue(true);
});
afterEach(() => {
  cancelPdfImport();
  dismissPdfImport();
  vi.clearAllMocks();
});

describe('the PDF import flow', () => {
  it('runs one import at a time, with progress, and opens the design as pdf-<id>', async () => {
    const a = pending();
    const started = startPdfImport('Vårkampanj', a.run);
    const b = pending();
    void startPdfImport('Another', b.run);
    expect(b.run).not.toHaveBeenCalled();
    expect(pdfImportStore.getState()).toMatchObject({ phase: 'working', title: 'Vårkampanj', progress: null });
    a.options().onProgress({ stage: 'read', page: 1, total: 2 });
    expect(pdfImportStore.getState().progress).toEqual({ stage: 'read', page: 1, total: 2 });
    a.finish();
    await started;
    expect(pdfImportStore.getState()).toMatchObject({ phase: 'done', document: DOC, progress: null });
    const s = useStore.getState();
    expect([s.view, s.editorMode, s.projectPath, s.cloudProject]).toEqual(['editor', 'design', null, null]);
    expect(s.editor).toMatchObject({ originalPath: 'pdf-d1', previewPath: 'pdf-d1', width: 1080, height: 1350, hasAlpha: true, cacheDoc: true });
    expect(JSON.parse(s.projectJson!).id).toBe('d1');
  });

  it('returns to idle on cancel, during any stage, and drops what the cancelled run brings later', async () => {
    const a = pending();
    const started = startPdfImport('Vårkampanj', a.run);
    a.options().onProgress({ stage: 'build', page: 2, total: 3 });
    cancelPdfImport();
    expect(a.options().signal.aborted).toBe(true);
    expect(pdfImportStore.getState()).toMatchObject({ phase: 'idle', progress: null, error: '' });
    a.options().onProgress({ stage: 'build', page: 3, total: 3 });
    a.finish();
    await started;
    expect(pdfImportStore.getState()).toMatchObject({ phase: 'idle', progress: null, document: null });
    expect(useStore.getState().view).toBe('start');
  });

  it('shows a failure as its text, and a cancelled failure as nothing', async () => {
    const a = pending();
    const started = startPdfImport('Stor', a.run);
    a.fail(new PdfImportError('tooManyPages', '75'));
    await started;
    expect(pdfImportStore.getState()).toMatchObject({ phase: 'error', error: 'The PDF has 75 pages. Import at most 60 pages at a time.' });

    const b = pending();
    const again = startPdfImport('Stor', b.run);
    b.fail(new PdfImportError('cancelled'));
    await again;
    expect(pdfImportStore.getState()).toMatchObject({ phase: 'idle', error: '' });
  });

  it('stays done with the report when the open design may not be left', async () => {
    mocks.guardDesignSwitch.mockResolvedValue(false);
    const a = pending();
    const started = startPdfImport('Vårkampanj', a.run);
    a.finish();
    await started;
    expect(pdfImportStore.getState().phase).toBe('done');
    expect(useStore.getState().view).toBe('start');
    expect(useStore.getState().projectPath).toBe('/old.pixmora');
  });

  it('saves the imported design as a template without its social record, once', async () => {
    const a = pending();
    const started = startPdfImport('Vårkampanj', a.run);
    a.finish();
    await started;
    const saving = saveImportAsTemplate();
    void saveImportAsTemplate();
    await saving;
    expect(mocks.templateSave).toHaveBeenCalledTimes(1);
    const [name, json] = mocks.templateSave.mock.calls[0];
    expect(name).toBe('Vårkampanj');
    expect(JSON.parse(json)).not.toHaveProperty('social');
    expect(JSON.parse(json)).toMatchObject({ id: 'd1', pages: DOC.pages });
    expect(pdfImportStore.getState()).toMatchObject({ templateSaved: true, savingTemplate: false });
    expect(useStore.getState().toast).toBe('"Vårkampanj" is now among your templates.');
  });

  it.each([
    ['/a/Inlägg.PDF', true],
    ['/a/b.pdf', true],
    ['/a/b.pdf.zip', false],
    ['/a/pdf', false],
  ])('isPdfPath(%s) is %s', (path, expected) => expect(isPdfPath(path)).toBe(expected));
});

// The PDF reader, loaded on first use with its worker and the data it
// fetches (character maps, standard fonts, decoders) from the asset table.
import type * as PdfJs from 'pdfjs-dist';
import { operationTable, type OperationTable } from './operators';

export type PdfJsModule = typeof PdfJs;

let loading: Promise<PdfJsModule> | null = null;

/** Loaded once; a failed load is forgotten so that the next call tries again. */
export function loadPdfJs(): Promise<PdfJsModule> {
  loading ??= (async () => {
    const [pdfjs, worker] = await Promise.all([import('pdfjs-dist'), import('pdfjs-dist/build/pdf.worker.min.mjs?url')]);
    pdfjs.GlobalWorkerOptions.workerSrc = worker.default;
    return pdfjs;
  })().catch((err: unknown) => {
    loading = null;
    throw err;
  });
  return loading;
}

const tables = new WeakMap<object, OperationTable>();

export function operationsOf(pdfjs: Pick<PdfJsModule, 'OPS'>): OperationTable {
  let table = tables.get(pdfjs.OPS);
  if (!table) {
    table = operationTable(pdfjs.OPS);
    tables.set(pdfjs.OPS, table);
  }
  return table;
}

/** Where the reader's data lives: "/pdfjs/…" beside the page. */
export function pdfjsDataUrls(base = typeof location !== 'undefined' ? location.href : 'http://localhost/') {
  const at = (folder: string) => new URL(`/pdfjs/${folder}/`, base).href;
  return { cMapUrl: at('cmaps'), standardFontDataUrl: at('standard_fonts'), wasmUrl: at('wasm'), iccUrl: at('iccs') };
}

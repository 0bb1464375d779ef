// The one error type of PDF import; its code decides the texts people and
// agents are shown.

export type PdfImportErrorCode = 'encrypted' | 'invalid' | 'tooLarge' | 'empty' | 'cancelled' | 'tooManyPages' | 'failed';

export class PdfImportError extends Error {
  readonly code: PdfImportErrorCode;
  readonly detail: string;

  constructor(code: PdfImportErrorCode, detail = '') {
    super(`pdfImport.${code}${detail ? `: ${detail}` : ''}`);
    this.name = 'PdfImportError';
    this.code = code;
    this.detail = detail;
  }
}

export function isPdfImportError(err: unknown): err is PdfImportError {
  return err instanceof PdfImportError;
}

export function messageOf(err: unknown): string {
  if (err instanceof Error) return err.message;
  return typeof err === 'string' ? err : String(err);
}

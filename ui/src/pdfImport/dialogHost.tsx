// The PDF import's dialog in the root view, its code read when an import first begins.
import { Suspense } from 'react';
import { lazyView } from '../shell/lazyView';
import { pdfImportStore } from './flow';

const Dialog = lazyView(() => import('./PdfImportDialog'), (m) => m.PdfImportDialog);

export function PdfImportDialogHost() {
  const shown = pdfImportStore((s) => s.phase !== 'idle');
  return shown ? (
    <Suspense fallback={null}>
      <Dialog />
    </Suspense>
  ) : null;
}

// The hand-off sheet's texts: what will be sent, notes about what stays
// behind, and what the outcome of opening Clipvane means for the person.
import { translate } from '../i18n';
import type { HandoffMode, HandoffSummary } from './plan';
import type { OpenOutcome } from './run';

export interface OutcomeMessage {
  title: string;
  body: string;
}

export function outcomeMessage(outcome: OpenOutcome, { layers, film }: { layers: number; film: boolean }): OutcomeMessage {
  const text = (title: string, body: string, values?: Record<string, string | number>) => ({
    title: translate(title),
    body: translate(body, values),
  });
  switch (outcome.method) {
    case 'placed':
      if (layers === 0) return text('reel.clipvane.openedTitle', 'reel.clipvane.placedFilm');
      return text('reel.clipvane.openedTitle', outcome.placed === 1 ? 'reel.clipvane.placedOne' : 'reel.clipvane.placedMany', { n: outcome.placed });
    case 'library':
      return text('reel.clipvane.libraryTitle', 'reel.clipvane.libraryBody');
    case 'partial': {
      const detail = outcome.detail?.trim() ? `${outcome.detail.trim()} ` : '';
      return { title: translate('reel.clipvane.partialTitle'), body: detail + translate('reel.clipvane.partialBody') };
    }
    case 'opened':
      if (film) return text('reel.clipvane.filmOpenedTitle', layers > 0 ? 'reel.clipvane.filmOpenedLayers' : 'reel.clipvane.filmOpened');
      return text('reel.clipvane.openTitle', 'reel.clipvane.openBody');
    default:
      return text('reel.clipvane.missingTitle', 'reel.clipvane.missingBody');
  }
}

export function handoffSummaryText(plan: HandoffSummary, mode: HandoffMode): string {
  if (mode === 'film') return translate('reel.clipvane.summaryFilm');
  const n = plan.layers.length;
  const one = n === 1;
  if (plan.clip) return translate(one ? 'reel.clipvane.summaryLayersClipOne' : 'reel.clipvane.summaryLayersClipMany', { n });
  return translate(one ? 'reel.clipvane.summaryLayersOne' : 'reel.clipvane.summaryLayersMany', { n });
}

export function handoffNotes(plan: HandoffSummary, mode: HandoffMode): string[] {
  if (mode === 'film') return [];
  const notes: string[] = [];
  if (plan.skippedPages > 0)
    notes.push(translate(plan.skippedPages === 1 ? 'reel.clipvane.skippedOne' : 'reel.clipvane.skippedMany', { n: plan.skippedPages }));
  if (plan.droppedPhotos > 0) notes.push(translate('reel.clipvane.noPhotos'));
  if (plan.droppedClips > 0) notes.push(translate('reel.clipvane.manyClips'));
  return notes;
}

/** The last two components of a folder, joined as the sheet shows places. */
export function folderTail(dir: string): string {
  const parts = dir.split('/').filter(Boolean);
  return parts.slice(-2).join(' › ') || dir;
}

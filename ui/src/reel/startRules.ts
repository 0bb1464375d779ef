// What the reel start sheet offers: the carousels a reel can be made from, and
// when a step may create.
import type { LocalProjectSummary } from '../ipc/types';
import type { DesignDocument } from '../project/model';
import { isReelDocument, REEL_HEIGHT, REEL_WIDTH } from './model';

export const START_PROJECTS = 5;
export const VIDEO_TEXT_MAX = 140;
export const HEADING_MAX = 120;
export const PREVIEW_DELAY_MS = 220;

export type CarouselChoice =
  | { kind: 'work'; name: string; pages: number }
  | { kind: 'open'; title: string; pages: number }
  | { kind: 'project'; summary: LocalProjectSummary };

const isFilmSized = (w: number, h: number) => w === REEL_WIDTH && h === REEL_HEIGHT;

/** The work (when it has pages), the open design (a non-reel with pages) and up to five local carousels. */
export function carouselChoices(
  work: { name: string; pages: number } | null,
  open: DesignDocument | null,
  projects: readonly LocalProjectSummary[],
): CarouselChoice[] {
  const out: CarouselChoice[] = [];
  if (work && work.pages > 0) out.push({ kind: 'work', name: work.name, pages: work.pages });
  const openUsable = !!open && !isReelDocument(open) && open.pages.length > 0;
  if (openUsable) out.push({ kind: 'open', title: open.title, pages: open.pages.length });
  const local = projects
    .filter((p) => p.kind === 'social' && p.reel !== true && p.pageCount > 0 && !isFilmSized(p.width, p.height))
    .filter((p) => !(openUsable && p.title === open.title))
    .slice(0, START_PROJECTS);
  for (const summary of local) out.push({ kind: 'project', summary });
  return out;
}

export const canCreatePhoto = (heading: string): boolean => heading.trim() !== '';

/** The roles a photo step's heading fills for a template. */
export function hookTexts(templateId: string, line: string): Partial<Record<'eyebrow' | 'heading', string>> {
  return templateId === 'reel-paper-hook' ? { eyebrow: line } : { heading: line };
}

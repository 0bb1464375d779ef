// Small reel documents for the tests.
import { NEUTRAL_ADJUST, type DesignDocument, type DesignPage } from '../project/model';
import type { PageMotion } from './model';

export function page(id: string, motion?: PageMotion, canvas = '{"objects":[]}', size = { w: 1080, h: 1350 }): DesignPage {
  return { id, name: id, doc: size, adjust: { ...NEUTRAL_ADJUST }, canvas, ...(motion ? { motion } : {}) };
}

export function reel(pages: DesignPage[], settings: Record<string, unknown> = {}): DesignDocument {
  return { v: 2, id: 'r', title: 'R', kind: 'social', pages, activePageId: pages[0]?.id ?? '', reel: { ...settings } as DesignDocument['reel'] };
}

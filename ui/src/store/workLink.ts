// The one work-to-design link of the page: set when a design is made from the
// carousel work, carried through undo by the work history; null means none.
import type { WorkEditorLink } from '../carousel/design';

export type { WorkEditorLink };

let link: WorkEditorLink | null = null;

export interface WorkLinkHolder {
  get(): unknown;
  set(next: unknown): void;
}

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

function isWorkEditorLink(value: unknown): value is WorkEditorLink {
  return (
    isRecord(value) &&
    typeof value.previewPath === 'string' &&
    typeof value.inputKey === 'string' &&
    typeof value.documentId === 'string' &&
    isRecord(value.pages)
  );
}

// Undo entries hand back what they were given; anything that is not a link clears it.
export const workEditorLink: WorkLinkHolder = {
  get: () => link,
  set: (next) => {
    link = isWorkEditorLink(next) ? next : null;
  },
};

export const currentWorkLink = (): WorkEditorLink | null => link;
export const setWorkLink = (next: WorkEditorLink | null): void => workEditorLink.set(next);

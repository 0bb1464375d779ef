// The one work-to-design link of the page: set when a design is made from the
// carousel work, carried through undo by the work history. Its shape belongs to
// the carousel-to-editor hand-off; null means none.
let link: unknown = null;

export interface WorkLinkHolder {
  get(): unknown;
  set(next: unknown): void;
}

export const workEditorLink: WorkLinkHolder = {
  get: () => link,
  set: (next) => {
    link = next;
  },
};

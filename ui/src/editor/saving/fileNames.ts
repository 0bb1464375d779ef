// File names made from a design's title: what the save dialogs propose.
import { translate } from '../../i18n';

export const TITLE_NAME_MAX = 120;
export const PROJECT_EXTENSION = 'pixmora';

// Characters no file name may hold here or on the systems files travel to, and control characters.
// eslint-disable-next-line no-control-regex
const RESERVED_RUN = /[\\/:*?"<>|\u0000-\u001f]+/g;

/** The title as a file name stem: reserved and control characters become a space, at most 120 characters. */
export function sanitisedTitle(title: string): string {
  const cleaned = title.replace(RESERVED_RUN, ' ').replace(/\s+/g, ' ').trim();
  const cut = Array.from(cleaned).slice(0, TITLE_NAME_MAX).join('').trim();
  return cut || translate('editor.file.untitledDesign');
}

export const projectFileName = (title: string) => `${sanitisedTitle(title)}.${PROJECT_EXTENSION}`;

/** The name a conflict copy is offered under: "<title> (copy).pixmora". */
export const copyFileName = (title: string) => `${sanitisedTitle(title)} ${translate('editor.autosave.copySuffix')}.${PROJECT_EXTENSION}`;

export const projectFilter = () => [{ name: translate('editor.file.projectFilter'), extensions: [PROJECT_EXTENSION] }];

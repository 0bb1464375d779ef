// Both languages at once, for the checks over the whole catalogue; the page itself reads only
// the settled language's table (see ../index.ts).
import { namespaces as sv } from './sv';
import { namespaces as en } from './en';
import { texts as svTexts } from './sv/texts';
import { texts as enTexts } from './en/texts';
import type { Catalogues } from './types';

export type { Catalogues, Texts } from './types';
export { svTexts, enTexts };
export const catalogues: Catalogues = { sv: svTexts, en: enTexts };
export const namespaceTables = { sv, en };

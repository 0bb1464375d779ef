import { namespaces as sv } from './sv';
import { namespaces as en } from './en';

export type Texts = Readonly<Record<string, string>>;

export interface Catalogues {
  sv: Texts;
  en: Texts;
}

const merge = (tables: Record<string, Texts>): Texts => Object.freeze(Object.assign({}, ...Object.values(tables)));

export const svTexts: Texts = merge(sv);
export const enTexts: Texts = merge(en);
export const catalogues: Catalogues = { sv: svTexts, en: enTexts };
export const namespaceTables = { sv, en };

export type Texts = Readonly<Record<string, string>>;

export interface Catalogues {
  sv: Texts;
  en: Texts;
}

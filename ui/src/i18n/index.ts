import { invoke } from '../ipc/client';
import { insideShell } from '../platform';
import { catalogues, type Catalogues } from './catalog';

export type Language = 'sv' | 'en';
export type Values = Record<string, unknown>;

interface LanguageState {
  language: Language;
}

const hasOwn = (table: object, key: string) => Object.prototype.hasOwnProperty.call(table, key);

// Same rule as the native side: the first recognised tag wins, English otherwise.
export function languageFromTags(tags: readonly unknown[]): Language {
  for (const tag of tags) {
    const t = (typeof tag === 'string' ? tag : '').trim().replace(/[A-Z]/g, (c) => c.toLowerCase());
    if (t === 'sv' || t.startsWith('sv-') || t.startsWith('sv_')) return 'sv';
    if (t === 'en' || t.startsWith('en-') || t.startsWith('en_')) return 'en';
  }
  return 'en';
}

export interface PageEnvironment {
  insideShell: boolean;
  search: string;
  languages: readonly string[];
  language: string | undefined;
}

function currentPage(): PageEnvironment {
  const nav = typeof navigator !== 'undefined' ? navigator : undefined;
  return {
    insideShell: insideShell(),
    search: typeof location !== 'undefined' ? location.search : '',
    languages: nav?.languages ?? [],
    language: nav?.language,
  };
}

// The "lang" query parameter is a development aid: the shell ignores it.
export function preferredLanguageTags(page: PageEnvironment = currentPage()): string[] {
  if (!page.insideShell) {
    const lang = new URLSearchParams(page.search).get('lang');
    if (lang) return [lang];
  }
  const tags = [...page.languages];
  if (page.language) tags.push(page.language);
  return tags;
}

const state: LanguageState = { language: languageFromTags(preferredLanguageTags()) };

export function setLanguage(language: Language): void {
  state.language = language;
  if (typeof document !== 'undefined') document.documentElement.lang = language;
}

export interface LanguageSource {
  insideShell: boolean;
  /** The language the shell wrote into the page's boot facts, when it did. */
  told?: unknown;
  askNative: () => Promise<unknown>;
}

function bootLanguage(): unknown {
  const boot = (globalThis as { __PIXMORA_BOOT__?: unknown }).__PIXMORA_BOOT__;
  return typeof boot === 'object' && boot !== null ? (boot as { language?: unknown }).language : undefined;
}

// Settles the language once before the first render; a failed question keeps the
// provisional choice, so the UI always starts. The shell's boot facts carry the
// process's settled language, which spares the start a round trip to the native side.
export async function initLanguage(
  source: LanguageSource = { insideShell: insideShell(), told: bootLanguage(), askNative: () => invoke<unknown>('app_language') },
): Promise<Language> {
  let language = state.language;
  if (source.insideShell) {
    if (source.told === 'sv' || source.told === 'en') {
      language = source.told;
    } else {
      try {
        language = languageFromTags([await source.askNative()]);
      } catch {
        // keep the provisional language
      }
    }
  }
  setLanguage(language);
  return language;
}

export function currentLanguage(): Language {
  return state.language;
}

export function localeTag(): 'sv-SE' | 'en-US' {
  return state.language === 'sv' ? 'sv-SE' : 'en-US';
}

export function pickByLanguage<T>(swedish: T, english: T): T {
  return state.language === 'sv' ? swedish : english;
}

// One pass from left to right, so braces inside an inserted value stay as they are.
export function fillPlaceholders(text: string, values: Values): string {
  return text.replace(/\{([A-Za-z0-9_]+)\}/g, (whole, name: string) =>
    hasOwn(values, name) ? String(values[name]) : whole,
  );
}

// Current language, then Swedish, then the key itself.
export function textOf(key: string, language: Language, tables: Catalogues = catalogues): string {
  const own = tables[language];
  if (hasOwn(own, key)) return own[key];
  if (hasOwn(tables.sv, key)) return tables.sv[key];
  return key;
}

// Swedish decides whether a text exists.
export function hasText(key: string, tables: Catalogues = catalogues): boolean {
  return hasOwn(tables.sv, key);
}

export function translate(key: string, values?: Values): string {
  const text = textOf(key, state.language);
  return values ? fillPlaceholders(text, values) : text;
}

export function translatePlural(count: number, oneKey: string, manyKey: string, extra?: Values): string {
  return translate(count === 1 ? oneKey : manyKey, { n: count, ...extra });
}

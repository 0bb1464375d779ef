import { invoke } from '../ipc/client';
import { insideShell } from '../platform';
import type { Catalogues, Texts } from './catalog/types';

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

// The texts of the languages read so far. The page reads only its settled language's table, its own
// chunk; the other language's texts are never parsed. Every language has the same keys (the catalogue's
// test holds them to it).
const loaded: Partial<Catalogues> = {};
const loading: Partial<Record<Language, Promise<void>>> = {};

/** Makes a language's texts known at once (the checks that run without the page's chunks). */
export function provideTexts(language: Language, texts: Texts): void {
  loaded[language] = texts;
}

/** Reads a language's texts (once); resolves when they are known. */
export function loadTexts(language: Language): Promise<void> {
  if (loaded[language]) return Promise.resolve();
  return (loading[language] ??= (language === 'sv' ? import('./catalog/sv/texts') : import('./catalog/en/texts')).then(
    (m) => provideTexts(language, m.texts),
    (error: unknown) => {
      delete loading[language];
      throw error;
    },
  ));
}

export function setLanguage(language: Language): void {
  state.language = language;
  if (typeof document !== 'undefined') document.documentElement.lang = language;
}

export interface LanguageSource {
  insideShell: boolean;
  /** The language the shell wrote into the page's boot facts, when it did. */
  told?: unknown;
  askNative: () => Promise<unknown>;
  /** Reads the settled language's texts. */
  loadTexts?: (language: Language) => Promise<void>;
}

function bootLanguage(): unknown {
  const boot = (globalThis as { __PIXMORA_BOOT__?: unknown }).__PIXMORA_BOOT__;
  return typeof boot === 'object' && boot !== null ? (boot as { language?: unknown }).language : undefined;
}

// With the language in the boot facts, its texts are asked for as this module runs, while the rest
// of the entry script is still being evaluated.
{
  const told = insideShell() ? bootLanguage() : undefined;
  if (told === 'sv' || told === 'en') loadTexts(told).catch(() => {});
}

// Settles the language once before the first render and reads its texts; a failed question keeps the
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
  try {
    await (source.loadTexts ?? loadTexts)(language);
  } catch (error) {
    // The UI still starts; its texts then show their keys.
    console.error('the interface texts could not be read', error);
  }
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

// A number with a fixed count of decimals, with the language's decimal sign: "6,0" in Swedish, "6.0" in English.
export function decimalText(value: number, digits = 1): string {
  const text = value.toFixed(digits);
  return state.language === 'sv' ? text.replace('.', ',') : text;
}

// One pass from left to right, so braces inside an inserted value stay as they are.
export function fillPlaceholders(text: string, values: Values): string {
  return text.replace(/\{([A-Za-z0-9_]+)\}/g, (whole, name: string) =>
    hasOwn(values, name) ? String(values[name]) : whole,
  );
}

// The language's own text, then the Swedish one, then the key itself.
export function textOf(key: string, language: Language, tables: Partial<Catalogues> = loaded): string {
  const own = tables[language];
  if (own && hasOwn(own, key)) return own[key];
  if (tables.sv && hasOwn(tables.sv, key)) return tables.sv[key];
  return key;
}

// Both languages have the same keys, so the settled language's table tells whether a text exists.
export function hasText(key: string, tables: Partial<Catalogues> = loaded): boolean {
  const own = tables[state.language] ?? tables.sv;
  return !!own && hasOwn(own, key);
}

export function translate(key: string, values?: Values): string {
  const text = textOf(key, state.language);
  return values ? fillPlaceholders(text, values) : text;
}

export function translatePlural(count: number, oneKey: string, manyKey: string, extra?: Values): string {
  return translate(count === 1 ? oneKey : manyKey, { n: count, ...extra });
}

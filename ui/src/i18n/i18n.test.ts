import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  currentLanguage,
  decimalText,
  fillPlaceholders,
  hasText,
  initLanguage,
  languageFromTags,
  localeTag,
  pickByLanguage,
  preferredLanguageTags,
  setLanguage,
  textOf,
  translate,
  translatePlural,
  type Language,
} from '.';

afterEach(() => setLanguage('en'));

describe('languageFromTags', () => {
  it.each<[string, unknown[], Language]>([
    ['the first recognised tag wins', ['de-DE', 'en-GB', 'sv-SE'], 'en'],
    ['an unknown tag is skipped', ['de-DE', 'sv-SE', 'en-US'], 'sv'],
    ['trimmed and case-insensitive', ['  SV-se  '], 'sv'],
    ['underscore regions', ['SV_se'], 'sv'],
    ['bare en', ['en'], 'en'],
    ['words are not tags', ['svenska', 'swe'], 'en'],
    ['no tags', [], 'en'],
    ['missing and non-text candidates count as empty', [undefined, null, 42, 'sv'], 'sv'],
    ['only nordic neighbours', ['nb-NO', 'fi-FI'], 'en'],
  ])('%s', (_name, tags, expected) => {
    expect(languageFromTags(tags)).toBe(expected);
  });
});

describe('preferredLanguageTags', () => {
  const page = { languages: ['de-DE', 'en-US'], language: 'de-DE' };

  it('takes the lang query outside the shell, and only that', () => {
    expect(preferredLanguageTags({ ...page, insideShell: false, search: '?lang=sv' })).toEqual(['sv']);
    expect(languageFromTags(preferredLanguageTags({ ...page, insideShell: false, search: '?lang=de' }))).toBe('en');
  });

  it('ignores the query inside the shell and lists the preferred languages, then the primary one', () => {
    expect(preferredLanguageTags({ ...page, insideShell: true, search: '?lang=sv' })).toEqual([
      'de-DE',
      'en-US',
      'de-DE',
    ]);
    expect(preferredLanguageTags({ ...page, insideShell: false, search: '?lang=' })).toHaveLength(3);
    expect(preferredLanguageTags({ insideShell: true, search: '', languages: [], language: undefined })).toEqual([]);
  });
});

describe('initLanguage', () => {
  it.each<[string, () => Promise<unknown>, Language]>([
    ['takes the native answer', async () => 'sv', 'sv'],
    ['an unrecognised answer gives English, not the provisional language', async () => 'de', 'en'],
    ['a failed question keeps the provisional language', async () => Promise.reject('err.internal'), 'sv'],
  ])('inside the shell %s', async (_name, askNative, expected) => {
    setLanguage('sv');
    await expect(initLanguage({ insideShell: true, askNative })).resolves.toBe(expected);
    expect(currentLanguage()).toBe(expected);
  });

  it.each<[string, unknown, Language, boolean]>([
    ['the language the shell wrote into the boot facts, without asking', 'sv', 'sv', false],
    ['the boot facts in English, without asking', 'en', 'en', false],
    ['no language in the boot facts: the native answer', undefined, 'en', true],
    ['an unknown boot language: the native answer', 'de', 'en', true],
    ['a boot language that is no text: the native answer', 42, 'en', true],
  ])('inside the shell takes %s, and reads only its texts', async (_name, told, expected, asks) => {
    setLanguage('sv');
    let asked = false;
    const askNative = async () => {
      asked = true;
      return 'en';
    };
    const read: Language[] = [];
    const loadTexts = async (language: Language) => void read.push(language);
    await expect(initLanguage({ insideShell: true, told, askNative, loadTexts })).resolves.toBe(expected);
    expect([currentLanguage(), asked, read]).toEqual([expected, asks, [expected]]);
  });

  it('starts when the texts cannot be read', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    try {
      const loadTexts = () => Promise.reject(new Error('chunk missing'));
      await expect(initLanguage({ insideShell: true, told: 'sv', askNative: async () => 'en', loadTexts })).resolves.toBe('sv');
      expect(logged).toHaveBeenCalledOnce();
    } finally {
      logged.mockRestore();
    }
  });

  it('sets the lang attribute of the root element to the settled language', async () => {
    const root = { lang: 'en' };
    vi.stubGlobal('document', { documentElement: root });
    try {
      await initLanguage({ insideShell: true, askNative: async () => 'sv' });
      expect(root.lang).toBe('sv');
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('does not ask outside the shell', async () => {
    setLanguage('sv');
    let asked = false;
    const settled = await initLanguage({
      insideShell: false,
      askNative: async () => {
        asked = true;
        return 'en';
      },
    });
    expect([settled, asked]).toEqual(['sv', false]);
  });
});

describe('lookup', () => {
  const tables = {
    sv: { 'common.pageN': 'Sida {n}', 'common.onlySv': 'Bara svenska' },
    en: { 'common.pageN': 'Page {n}' },
  };

  it('falls back from the current language to Swedish to the key', () => {
    expect(textOf('common.pageN', 'en', tables)).toBe('Page {n}');
    expect(textOf('common.onlySv', 'en', tables)).toBe('Bara svenska');
    expect(textOf('common.nowhere', 'en', tables)).toBe('common.nowhere');
    expect(textOf('common.pageN', 'en', {})).toBe('common.pageN');
  });

  it('asks the settled language whether a text exists', () => {
    expect(hasText('common.pageN', tables)).toBe(true);
    expect(hasText('common.onlySv', tables)).toBe(false);
    expect(hasText('common.pageN', {})).toBe(false);
    setLanguage('sv');
    expect(hasText('common.onlySv', tables)).toBe(true);
  });

  it('never reads inherited members as texts', () => {
    for (const key of ['toString', 'constructor', '__proto__', 'hasOwnProperty']) {
      expect(textOf(key, 'en', tables)).toBe(key);
      expect(translate(key)).toBe(key);
    }
  });

  it.each<[string, Record<string, unknown>, string]>([
    ['no values leaves placeholders visible', {}, 'Sida {n} av {total}'],
    ['a number in its plain form', { n: 2.5, total: 1000 }, 'Sida 2.5 av 1000'],
    ['a missing name stays as written', { n: 3 }, 'Sida 3 av {total}'],
    ['an inserted value is never read again', { n: '{total}', total: 'X' }, 'Sida {total} av X'],
  ])('fillPlaceholders: %s', (_name, values, expected) => {
    expect(fillPlaceholders('Sida {n} av {total}', values)).toBe(expected);
  });

  it('leaves braces around other characters alone', () => {
    expect(fillPlaceholders('{a-b} { n } {n}', { n: 1, 'a-b': 'x' })).toBe('{a-b} { n } 1');
  });

  it('translates in the current language with values', () => {
    setLanguage('sv');
    expect(translate('account.update.downloading')).toBe('Hämtar version {version} …');
    expect(translate('account.update.downloading', { version: '1.2.0' })).toBe('Hämtar version 1.2.0 …');
    setLanguage('en');
    expect(translate('account.update.downloading', { version: '1.2.0' })).toBe('Downloading version 1.2.0 …');
  });
});

describe('translatePlural', () => {
  it.each([
    [1, 'One approved post'],
    [0, '0 approved posts'],
    [2, '2 approved posts'],
    [1.5, '1.5 approved posts'],
    [-1, '-1 approved posts'],
  ])('count %s', (count, start) => {
    expect(translatePlural(count, 'account.unsent.one', 'account.unsent.many')).toMatch(new RegExp(`^${start}`));
  });

  it('lets an extra value named n replace the count', () => {
    expect(translatePlural(3, 'account.unsent.one', 'account.unsent.many', { n: 'Three' })).toMatch(/^Three approved/);
  });
});

describe('language literals', () => {
  it('picks by language and gives the locale tag', () => {
    setLanguage('sv');
    expect([pickByLanguage(',', '.'), localeTag()]).toEqual([',', 'sv-SE']);
    setLanguage('en');
    expect([pickByLanguage(',', '.'), localeTag()]).toEqual(['.', 'en-US']);
  });

  it.each([
    ['sv', 6, 1, '6,0'],
    ['sv', -1.25, 2, '-1,25'],
    ['en', 6, 1, '6.0'],
    ['en', 1.349, 1, '1.3'],
  ] as const)('writes a decimal in %s: %d with %d decimals is %s', (language, value, digits, text) => {
    setLanguage(language);
    expect(decimalText(value, digits)).toBe(text);
  });
});

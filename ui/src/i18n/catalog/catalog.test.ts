import { describe, expect, it } from 'vitest';
import { enTexts, namespaceTables, svTexts } from '.';

// The rules every text obeys, checked over the whole catalogue so texts added
// later are held to them too.

const placeholders = (text: string) => [...new Set([...text.matchAll(/\{([^{}]*)\}/g)].map((m) => m[1]))].sort();

const count = (text: string, mark: string) => text.split(mark).length - 1;

function violations(check: (key: string, sv: string, en: string) => string | null): string[] {
  return Object.keys(svTexts)
    .map((key) => check(key, svTexts[key], enTexts[key] ?? ''))
    .filter((v): v is string => v !== null);
}

describe('text catalogue', () => {
  it('has the same keys in both languages, in every namespace', () => {
    expect(Object.keys(enTexts).sort()).toEqual(Object.keys(svTexts).sort());
    for (const [ns, table] of Object.entries(namespaceTables.sv)) {
      const english = namespaceTables.en[ns as keyof typeof namespaceTables.en];
      expect(Object.keys(english).sort(), ns).toEqual(Object.keys(table).sort());
      const foreign = Object.keys(table).filter((key) => !key.startsWith(`${ns}.`));
      expect(foreign, `keys outside the namespace ${ns}`).toEqual([]);
    }
  });

  it('writes keys as dotted paths', () => {
    const bad = Object.keys(svTexts).filter(
      (key) => !key.split('.').every((segment) => /^[A-Za-z0-9_-]+$/.test(segment)) || key.split('.').length < 2,
    );
    expect(bad).toEqual([]);
  });

  it('gives both languages the same placeholders, named in lower camel case', () => {
    expect(
      violations((key, sv, en) =>
        placeholders(sv).join() === placeholders(en).join() ? null : `${key}: {${placeholders(sv)}} vs {${placeholders(en)}}`,
      ),
    ).toEqual([]);
    expect(
      violations((key, sv) => (placeholders(sv).every((name) => /^[a-z][A-Za-z0-9_]*$/.test(name)) ? null : key)),
    ).toEqual([]);
  });

  it('has no empty text and no stray spaces, dots or markup', () => {
    const problems = violations((key, sv, en) => {
      for (const [lang, text] of [['sv', sv], ['en', en]]) {
        if (text.trim() === '') return `${key} (${lang}) is empty`;
        if (/\s$/.test(text)) return `${key} (${lang}) ends with a space`;
        if (text.includes('...')) return `${key} (${lang}) uses three full stops`;
        if (/[\u00a0\u202f]/.test(text)) return `${key} (${lang}) has a non-breaking space`;
        if (/<\/?[a-z][^>]*>/i.test(text)) return `${key} (${lang}) carries markup`;
      }
      return null;
    });
    expect(problems).toEqual([]);
  });

  it('quotes with ”…” in Swedish and “…” in English', () => {
    expect(violations((key, sv) => (sv.includes('“') ? key : null))).toEqual([]);
    expect(violations((key, _sv, en) => (count(en, '“') === count(en, '”') ? null : key))).toEqual([]);
  });

  it('puts {n} into the many-text of every plural pair', () => {
    // Pairs that choose between one item and a list (places, refused names, a carousel's alt text, old times), not between counts.
    const places = new Set(['start.pdf.whereMany', 'finish.post.rejectedNameMany', 'finish.editor.altPlaceholderMany', 'finish.plan.oldTimeLeftMany']);
    const pairs = Object.keys(svTexts).filter((key) => {
      const one = key.replace(/Many$/, 'One').replace(/\.many$/, '.one');
      return one !== key && one in svTexts && !places.has(key);
    });
    expect(violations((key, sv, en) => (pairs.includes(key) && !(sv.includes('{n}') && en.includes('{n}')) ? key : null))).toEqual([]);
  });

  it('uses Linux wording instead of macOS names and shortcut symbols', () => {
    const macOnly = [/\bFinder\b/, /System Settings/, /Systeminställningar/, /App Store/, /\bmacOS\b/, /\bMac(en)?\b/, /\bApple\b/, /iCloud/, /[⌘⌥⇧]/];
    expect(
      violations((key, sv, en) => (macOnly.some((re) => re.test(sv) || re.test(en)) ? key : null)),
    ).toEqual([]);
  });
});

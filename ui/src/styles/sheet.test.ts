import { readdirSync, readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';

const here = new URL('.', import.meta.url);
const sheets: Record<string, string> = Object.fromEntries(
  readdirSync(here)
    .filter((name) => name.endsWith('.css'))
    .map((name) => [`./${name}`, readFileSync(new URL(name, here), 'utf8')]),
);
const tokens = sheets['./tokens.css'];
const components = Object.entries(sheets).filter(([name]) => !['./tokens.css', './fonts.css', './index.css'].includes(name));

const withoutComments = (css: string) => css.replace(/\/\*[\s\S]*?\*\//g, '');

function block(css: string, selector: string): string {
  const start = css.indexOf(`${selector} {`);
  if (start < 0) throw new Error(`no ${selector} block`);
  return css.slice(start, css.indexOf('}', start));
}

const declared = (css: string) => new Set([...css.matchAll(/(--[\w-]+)\s*:/g)].map((m) => m[1]));

// Properties a sheet registers itself (animated ones), known wherever they are used.
const registered = Object.values(sheets).flatMap((css) => [...css.matchAll(/@property\s+(--[\w-]+)/g)].map((m) => m[1]));

// Tokens declared on the frame element or set per element by the views.
const FRAME_AND_ELEMENT_TOKENS = ['--start-focus', '--start-brush', '--fill-a', '--fill-b'];

// Literal colours the component styles name themselves.
const NAMED_LITERALS = [
  '#fff', '#ffffff8c', '#1d1d1b80', '#9bbf9f66', '#f3f5f7a8', '#f3f5f7e0', '#fffffffb', '#13171b2e', '#f4f5f6',
  '#171a1d2e', 'rgba(23, 26, 29, 0.34)', 'rgba(23, 26, 29, 0.3)',
  '#ffb147', '#ff5d66', '#bb4bcc', '#5a62dc',
];

describe('the global style sheet', () => {
  it('is made of the sheets the entry imports', () => {
    // Sheets of other folders (the carousel's stand-in faces) are theirs to check.
    const imported = [...sheets['./index.css'].matchAll(/@import '(\.\/[^']+)'/g)].map((m) => m[1]).sort();
    expect(imported).toEqual(Object.keys(sheets).filter((n) => n !== './index.css').sort());
    expect(components.length).toBeGreaterThan(3);
  });

  it('refers only to tokens that exist', () => {
    const known = new Set([...declared(tokens), ...FRAME_AND_ELEMENT_TOKENS, ...registered]);
    const missing: string[] = [];
    for (const [name, css] of components) {
      for (const [, token] of withoutComments(css).matchAll(/var\((--[\w-]+)/g)) {
        if (!known.has(token)) missing.push(`${name}: ${token}`);
      }
    }
    expect(missing).toEqual([]);
  });

  it('writes colours through tokens apart from the literals the components name', () => {
    const stray: string[] = [];
    for (const [name, css] of components) {
      const literals = withoutComments(css).match(/#[0-9a-fA-F]{3,8}\b|rgba?\([^)]*\)/g) ?? [];
      for (const literal of literals) if (!NAMED_LITERALS.includes(literal)) stray.push(`${name}: ${literal}`);
    }
    expect(stray).toEqual([]);
  });

  it('lets the dark theme re-declare primitives, so the aliases follow by themselves', () => {
    const light = block(tokens, ':root');
    const dark = declared(block(tokens, ':root[data-theme="dark"]'));
    const aliases = [...light.matchAll(/(--[\w-]+):\s*var\(/g)].map((m) => m[1]);
    expect(aliases).toContain('--accent');
    expect(aliases.filter((a) => dark.has(a))).toEqual([]);
    for (const own of ['--accent-deep', '--bg-3', '--bg-hi', '--accInk']) expect(dark.has(own)).toBe(true);
    for (const same of ['--r', '--r2', '--font-ui', '--font-mono']) expect(dark.has(same)).toBe(false);
  });

  it('declares every carried face, the interface subsets latin-ext first', () => {
    const faces = [...sheets['./fonts.css'].matchAll(/@font-face\s*{([^}]*)}/g)].map((m) => m[1]);
    const families = faces.map((f) => /font-family:\s*"([^"]+)"/.exec(f)?.[1]);
    expect(new Set(families)).toEqual(
      new Set([
        'EB Garamond', 'Noto Serif Display Condensed', 'Playfair Display', 'Instrument Serif',
        'Fraunces Soft', 'Bricolage Display', 'Geist Mono', 'Schibsted Grotesk',
      ]),
    );
    expect(faces.filter((f) => f.includes('format("truetype")') && f.includes('font-display: block'))).toHaveLength(11);
    const ui = faces.filter((f) => f.includes('format("woff2")'));
    // One face per file: each variable face covers its weights, so a file is fetched and decoded once.
    expect(ui).toHaveLength(4); // Geist Mono and Schibsted Grotesk, two subsets each
    expect(ui.every((f) => f.includes('font-display: swap') && f.includes('unicode-range'))).toBe(true);
    expect(ui.map((f) => /font-weight:\s*([^;]+);/.exec(f)?.[1])).toEqual(['400 600', '400 600', '400 700', '400 700']);
    for (let i = 0; i < ui.length; i += 2) {
      expect(ui[i]).toContain('-latin-ext-');
      expect(ui[i + 1]).not.toContain('-latin-ext-');
    }
  });

  it('names only carried faces and generic families in the interface stacks', () => {
    const carried = new Set([...sheets['./fonts.css'].matchAll(/font-family:\s*"([^"]+)"/g)].map((m) => `"${m[1]}"`));
    for (const token of ['--font-ui', '--font-mono']) {
      const stack = new RegExp(`${token}:\\s*([^;]+);`).exec(withoutComments(tokens))?.[1] ?? '';
      const families = stack.split(',').map((f) => f.trim());
      expect(families.length).toBeGreaterThan(1);
      expect(families.slice(0, -1).every((f) => carried.has(f)), `${token}: ${stack}`).toBe(true);
      expect(['sans-serif', 'serif', 'monospace']).toContain(families[families.length - 1]);
    }
  });
});

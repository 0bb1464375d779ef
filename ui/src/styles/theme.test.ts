import { describe, expect, it } from 'vitest';
import { applyTheme, initialTheme, storeTheme, THEME_STORAGE_KEY } from './theme';

const storageWith = (value: string | null) => ({ getItem: (key: string) => (key === THEME_STORAGE_KEY ? value : null) });
const broken = {
  getItem: (): string | null => {
    throw new Error('SecurityError');
  },
  setItem: () => {
    throw new Error('QuotaExceededError');
  },
};
const system = (dark: boolean) => (query: string) => ({ matches: dark && query === '(prefers-color-scheme: dark)' });
const failingMedia = () => {
  throw new Error('no media queries');
};

describe('initialTheme', () => {
  it.each([
    ['a stored dark wins over a light system', storageWith('dark'), system(false), 'dark'],
    ['a stored light wins over a dark system', storageWith('light'), system(true), 'light'],
    ['no stored value: a dark system', storageWith(null), system(true), 'dark'],
    ['an empty stored value is ignored', storageWith(''), system(true), 'dark'],
    ['another stored value is ignored', storageWith('Dark'), system(false), 'light'],
    ['unreadable storage: the system decides', broken, system(true), 'dark'],
    ['no storage at all', null, system(true), 'dark'],
    ['an unreadable media query is skipped', storageWith(null), failingMedia, 'light'],
    ['both unreadable', broken, failingMedia, 'light'],
    ['neither available', null, null, 'light'],
  ] as const)('%s', (_name, storage, media, expected) => {
    expect(initialTheme(storage, media)).toBe(expected);
  });
});

describe('storeTheme and applyTheme', () => {
  it('stores the choice under the theme key', () => {
    const saved = new Map<string, string>();
    storeTheme('dark', { setItem: (k, v) => void saved.set(k, v) });
    expect([...saved]).toEqual([['pixmora.theme', 'dark']]);
  });

  it('ignores a storage that refuses the write', () => {
    expect(() => storeTheme('light', broken)).not.toThrow();
  });

  it('writes the theme into the root element', () => {
    const root = { dataset: {} as Record<string, string> } as unknown as HTMLElement;
    applyTheme('dark', root);
    expect(root.dataset.theme).toBe('dark');
    applyTheme('light', root);
    expect(root.dataset.theme).toBe('light');
  });
});

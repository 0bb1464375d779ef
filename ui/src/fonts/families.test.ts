import { afterEach, describe, expect, it, vi } from 'vitest';

const fontFamilies = vi.fn<() => Promise<string[]>>();
vi.mock('../ipc/commands', () => ({ fontFamilies: () => fontFamilies() }));

const { FIXED_FONT_FAMILIES, availableFontFamilies, orderFontFamilies, resetFontFamiliesForTests } = await import('./families');

afterEach(() => {
  resetFontFamiliesForTests();
  fontFamilies.mockReset();
});

describe('orderFontFamilies', () => {
  it('puts the fixed families first, then the rest in Swedish order, each once', () => {
    const list = orderFontFamilies(['Zapfino', 'Åbo Sans', 'Verdana', 'DejaVu Sans', 'Ängel', 'Öl', 'Zapfino', 'Arial']);
    expect(list.slice(0, FIXED_FONT_FAMILIES.length)).toEqual(FIXED_FONT_FAMILIES);
    // Å, Ä and Ö sort after Z in Swedish; Verdana and Arial keep their fixed places.
    expect(list.slice(FIXED_FONT_FAMILIES.length)).toEqual(['DejaVu Sans', 'Zapfino', 'Åbo Sans', 'Ängel', 'Öl']);
    expect(list.filter((name) => name === 'Verdana')).toHaveLength(1);
  });
});

describe('availableFontFamilies', () => {
  it('asks the native side once and shares the answer', async () => {
    fontFamilies.mockResolvedValue(['Noto Sans', 'Cantarell']);
    const [a, b] = await Promise.all([availableFontFamilies(), availableFontFamilies()]);
    expect(a).toBe(b);
    expect(await availableFontFamilies()).toBe(a);
    expect(fontFamilies).toHaveBeenCalledTimes(1);
    expect(a.slice(-2)).toEqual(['Cantarell', 'Noto Sans']);
  });

  it('counts a failed command as no installed families', async () => {
    fontFamilies.mockRejectedValue('command font_families failed');
    expect(await availableFontFamilies()).toEqual([...FIXED_FONT_FAMILIES]);
  });
});

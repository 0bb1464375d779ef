import { describe, expect, it } from 'vitest';
import { choosePdfFont, cssFamilyName, parsePdfFontName, substituteFamily } from './fontNames';

describe('parsePdfFontName', () => {
  it.each([
    ['ABCDEF+Montserrat-SemiBoldItalic', {}, 'Montserrat', 600, 'italic'],
    ['Inter_Display-Black', {}, 'Inter Display', 900, 'normal'],
    ['PlayfairDisplay-Regular', {}, 'Playfair Display', 400, 'normal'],
    ['OpenSansExtraBoldItalic', {}, 'Open Sans', 800, 'italic'],
    ['Roboto-Light-12', {}, 'Roboto', 300, 'normal'],
    ['/Lato-BoldIt', {}, 'Lato', 700, 'italic'],
    ['Arial,Bold', {}, 'Arial', 700, 'normal'],
    ['TimesNewRomanPS-ItalicMT', {}, 'Times New Roman PS', 400, 'italic'],
    ['PTSerif-Caption', {}, 'PT Serif', 400, 'normal'],
    ['Barlow-SemiCondensedMedium', {}, 'Barlow Semi Condensed', 500, 'normal'],
    ['RobotoCondensed-Bold', {}, 'Roboto Condensed', 700, 'normal'],
    ['Helvetica', { bold: true }, 'Helvetica', 700, 'normal'],
    ['Helvetica', { black: true, bold: true }, 'Helvetica', 900, 'normal'],
    ['Helvetica', { italic: true }, 'Helvetica', 400, 'italic'],
    ['Helvetica-Light', { bold: true, italic: true }, 'Helvetica', 300, 'normal'],
    ['Sans', {}, 'Sans', 400, 'normal'],
  ])('%s', (name, flags, family, weight, style) => {
    expect(parsePdfFontName(name, flags)).toMatchObject({ family, weight, style });
  });

  it('names a font without a name after the unknown-font text', () => {
    const parsed = parsePdfFontName('  ABCDEF+  ');
    expect(parsed.family).toBe(parsed.postScriptName);
    expect(parsed.family).not.toBe('');
  });

  it('keeps the cleaned name as the PostScript name', () => {
    expect(parsePdfFontName('ABCDEF+Montserrat-SemiBoldItalic').postScriptName).toBe('Montserrat-SemiBoldItalic');
  });
});

describe('substituteFamily', () => {
  const sub = (family: string, hints = {}, weight = 400, style: 'normal' | 'italic' = 'normal') =>
    substituteFamily({ family, weight, style }, hints);
  it.each([
    ['Bebas Neue', {}, 'Schibsted Grotesk', 700, 'normal'],
    ['Pacifico', {}, 'Playfair Display', 400, 'italic'],
    ['Courier', {}, 'Geist Mono', 400, 'normal'],
    ['Lora', {}, 'EB Garamond', 400, 'normal'],
    ['Bodoni Moda', {}, 'Playfair Display', 400, 'normal'],
    ['Cormorant Garamond', {}, 'EB Garamond', 400, 'normal'],
    ['Cormorant', {}, 'Playfair Display', 400, 'normal'],
    ['Noto Serif Condensed', {}, 'Noto Serif Display Condensed', 400, 'normal'],
    ['Open Sans', {}, 'Schibsted Grotesk', 400, 'normal'],
    ['Noto Sans Serif Display', {}, 'Schibsted Grotesk', 400, 'normal'],
    ['Brandon', { serif: true }, 'EB Garamond', 400, 'normal'],
    ['Brandon', { mono: true }, 'Geist Mono', 400, 'normal'],
    ['Great Vibes', { serif: true }, 'Playfair Display', 400, 'italic'],
  ])('%s → %s', (family, hints, expected, weight, style) => {
    expect(sub(family, hints)).toEqual({ family: expected, weight, style });
  });

  it('clamps the weight to the carried family and drops an italic it lacks', () => {
    expect(sub('Montserrat', {}, 900, 'italic')).toEqual({ family: 'Schibsted Grotesk', weight: 700, style: 'normal' });
    expect(sub('Lora', {}, 100, 'italic')).toEqual({ family: 'EB Garamond', weight: 400, style: 'italic' });
  });
});

describe('choosePdfFont', () => {
  const parsed = (name: string) => parsePdfFontName(name);
  it('draws a carried family with itself, in its range', () => {
    expect(choosePdfFont({ parsed: parsed('EBGaramond-ExtraBold'), installed: [] })).toMatchObject({
      fontFamily: 'EB Garamond', fontWeight: 800, source: 'bundled', drawnWith: 'EB Garamond',
    });
    expect(choosePdfFont({ parsed: parsed('SchibstedGrotesk-BlackItalic'), installed: [] })).toMatchObject({
      fontWeight: 700, fontStyle: 'normal', source: 'bundled',
    });
  });

  it('finds an installed family by its key, without "MT" and the like', () => {
    expect(choosePdfFont({ parsed: parsed('ArialMT'), installed: ['DejaVu Sans', 'Arial'] })).toMatchObject({
      fontFamily: 'Arial', source: 'installed', requested: 'Arial MT',
    });
  });

  it('puts the rebuilt font first and the substitute after it', () => {
    const choice = choosePdfFont({ parsed: parsed('Montserrat-Bold'), installed: [], embeddedAvailable: true, embeddedFamily: 'Montserrat PDF 1a2b3c' });
    expect(choice).toMatchObject({
      fontFamily: "'Montserrat PDF 1a2b3c', 'Schibsted Grotesk'", fontWeight: 700, source: 'embedded', drawnWith: 'Montserrat PDF 1a2b3c',
    });
    expect(choosePdfFont({ parsed: parsed('Montserrat-Bold'), installed: [] })).toMatchObject({ source: 'substitute', fontWeight: 700 });
  });

  it.each([
    ['Lora', 'Lora'],
    ['Geist-Mono', 'Geist-Mono'],
    ['serif', "'serif'"],
    ["Bob's Font", "'Bobs Font'"],
    ['1Font', "'1Font'"],
  ])('writes %s as %s in CSS', (name, css) => expect(cssFamilyName(name)).toBe(css));
});

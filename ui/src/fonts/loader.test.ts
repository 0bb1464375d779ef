import { afterEach, describe, expect, it, vi } from 'vitest';

vi.mock('../i18n', () => ({
  translate: (key: string, values?: Record<string, unknown>) =>
    key === 'editor.font.loadFailed' ? `The font ${String(values?.family)} could not be loaded.` : key,
}));

import { ensureCanvasFonts, FontLoadError, setCanvasMeasureReset, type FontSetLike } from './loader';
import { fontSampleText } from './faces';

type Outcome = 'match' | 'none' | 'reject';

// A font set whose loads settle when the test says so.
class FakeFontSet implements FontSetLike {
  calls: Array<{ font: string; text?: string }> = [];
  private waiting: Array<() => void> = [];
  constructor(private outcome: (font: string) => Outcome = () => 'match', private manual = false) {}

  load(font: string, text?: string): Promise<readonly unknown[]> {
    this.calls.push({ font, text });
    const settle = (): Promise<readonly unknown[]> => {
      const result = this.outcome(font);
      if (result === 'reject') return Promise.reject(new DOMException('failed', 'NetworkError'));
      return Promise.resolve(result === 'match' ? [{ font }] : []);
    };
    if (!this.manual) return settle();
    return new Promise((resolve, reject) => this.waiting.push(() => settle().then(resolve, reject)));
  }

  release() {
    for (const go of this.waiting.splice(0)) go();
  }

  fonts() {
    return this.calls.map((c) => c.font);
  }
}

const page = (...objects: object[]) => JSON.stringify({ version: '7.0.0', objects });

afterEach(() => setCanvasMeasureReset(() => {}));

describe('ensureCanvasFonts', () => {
  it('loads every weight of an interface family from one mention, with the sample text', async () => {
    const fonts = new FakeFontSet();
    await ensureCanvasFonts(page({ type: 'textbox', text: 'Hej', fontFamily: 'Schibsted Grotesk', fontWeight: 700 }), {
      fontSet: fonts,
    });
    expect(fonts.fonts()).toEqual([
      'normal 400 16px "Schibsted Grotesk"',
      'normal 500 16px "Schibsted Grotesk"',
      'normal 600 16px "Schibsted Grotesk"',
      'normal 700 16px "Schibsted Grotesk"',
    ]);
    expect(fonts.calls.every((c) => c.text === fontSampleText)).toBe(true);
  });

  it('fails only for a built-in family that matches no face', async () => {
    const doc = page({ text: 'x', fontFamily: '"Playfair Display", Georgia, serif' });
    const none = new FakeFontSet(() => 'none');
    const err = await ensureCanvasFonts(doc, { fontSet: none }).catch((e: unknown) => e);
    expect(err).toBeInstanceOf(FontLoadError);
    expect(err).toMatchObject({ name: 'FontLoadError', message: 'The font Playfair Display could not be loaded.' });
    expect(none.fonts()).toEqual([
      'normal 400 16px "Playfair Display"',
      'italic 400 16px "Playfair Display"',
      'normal 400 16px "Georgia"',
      'normal 400 16px "serif"',
    ]);

    const systemOnly = new FakeFontSet((font) => (font.includes('Playfair') ? 'match' : 'none'));
    await expect(ensureCanvasFonts(doc, { fontSet: systemOnly })).resolves.toBeUndefined();
  });

  it('accepts a text object without font settings when no face matches', async () => {
    const fonts = new FakeFontSet(() => 'none');
    await ensureCanvasFonts(page({ type: 'textbox', text: 'plain' }), { fontSet: fonts });
    expect(fonts.fonts()).toEqual(['normal 400 16px "Times New Roman"']);
  });

  it('turns a failed built-in load into FontLoadError and lets other families fall back', async () => {
    const fonts = new FakeFontSet(() => 'reject');
    const err = await ensureCanvasFonts(page({ text: 'x', fontFamily: 'Bricolage Display' }), { fontSet: fonts }).catch(
      (e: unknown) => e,
    );
    expect(err).toBeInstanceOf(FontLoadError);
    expect((err as Error).cause).toBeInstanceOf(DOMException);

    await expect(ensureCanvasFonts(page({ text: 'x', fontFamily: 'Some Workspace Font' }), { fontSet: fonts })).resolves.toBeUndefined();
    // Not kept: the next call tries again.
    await ensureCanvasFonts(page({ text: 'x', fontFamily: 'Some Workspace Font' }), { fontSet: fonts });
    expect(fonts.fonts().filter((f) => f.includes('Workspace'))).toHaveLength(2);
  });

  it('shares pending loads between callers, keeps successes and retries after a failure', async () => {
    let outcome: Outcome = 'none';
    const fonts = new FakeFontSet(() => outcome, true);
    const doc = page({ text: 'a', fontFamily: 'Instrument Serif' });

    const first = ensureCanvasFonts(doc, { fontSet: fonts }).catch((e: unknown) => e);
    const second = ensureCanvasFonts(doc, { fontSet: fonts }).catch((e: unknown) => e);
    expect(fonts.calls).toHaveLength(2); // normal and italic, once each
    fonts.release();
    expect(await first).toBeInstanceOf(FontLoadError);
    expect(await second).toBeInstanceOf(FontLoadError);

    outcome = 'match';
    const third = ensureCanvasFonts(doc, { fontSet: fonts });
    fonts.release();
    await third;
    expect(fonts.calls).toHaveLength(4);

    await ensureCanvasFonts(doc, { fontSet: fonts });
    expect(fonts.calls).toHaveLength(4);
  });

  it('keeps separate caches per font set', async () => {
    const doc = page({ text: 'a', fontFamily: 'Fraunces Soft' });
    const a = new FakeFontSet();
    const b = new FakeFontSet();
    await ensureCanvasFonts(doc, { fontSet: a });
    await ensureCanvasFonts(doc, { fontSet: b });
    expect(a.calls).toHaveLength(2);
    expect(b.calls).toHaveLength(2);
  });

  it('resets the canvas measurements of a family once its face arrives', async () => {
    const reset = vi.fn();
    setCanvasMeasureReset(reset);
    const fonts = new FakeFontSet((font) => (font.includes('Georgia') ? 'none' : 'match'));
    const doc = page({ text: 'a', fontFamily: 'EB Garamond' }, { text: 'b', fontFamily: 'Georgia' });
    await ensureCanvasFonts(doc, { fontSet: fonts });
    await ensureCanvasFonts(doc, { fontSet: fonts });
    expect(reset.mock.calls).toEqual([['EB Garamond'], ['EB Garamond']]); // one per face (normal, italic), not per call
  });

  it('refuses to start when already aborted', async () => {
    const fonts = new FakeFontSet();
    const controller = new AbortController();
    controller.abort();
    const err = await ensureCanvasFonts(page({ text: 'a' }), { fontSet: fonts, signal: controller.signal }).catch(
      (e: unknown) => e,
    );
    expect(err).toMatchObject({ name: 'AbortError', message: 'Font loading aborted' });
    expect(fonts.calls).toHaveLength(0);
  });

  it('lets running loads finish when aborted meanwhile, then fails with the abort error', async () => {
    const fonts = new FakeFontSet(() => 'match', true);
    const controller = new AbortController();
    const doc = page({ text: 'a', fontFamily: 'Geist Mono' });
    const call = ensureCanvasFonts(doc, { fontSet: fonts, signal: controller.signal }).catch((e: unknown) => e);
    controller.abort();
    fonts.release();
    expect(await call).toMatchObject({ name: 'AbortError' });
    // The loads themselves completed and stay cached.
    await ensureCanvasFonts(doc, { fontSet: fonts });
    expect(fonts.calls).toHaveLength(3);
  });

  it('does nothing without a font set', async () => {
    await expect(ensureCanvasFonts(page({ text: 'a', fontFamily: 'EB Garamond' }))).resolves.toBeUndefined();
  });

  it('passes a parse error to the caller', async () => {
    await expect(ensureCanvasFonts('{', { fontSet: new FakeFontSet() })).rejects.toThrow(SyntaxError);
  });
});

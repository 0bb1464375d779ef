import { describe, expect, it } from 'vitest';
import { setLanguage, translate } from '../i18n';
import {
  NEUTRAL_ADJUST,
  activePage,
  createDocument,
  createPage,
  emptyCanvasJson,
  newDesignId,
  newPageId,
  normaliseAdjust,
  parseDesignDocument,
} from './model';

const page = (extra: Record<string, unknown> = {}) => ({ id: 'p1', name: 'One', doc: { w: 1080, h: 1350 }, canvas: '{}', ...extra });
const doc = (extra: Record<string, unknown> = {}) => ({ v: 2, id: 'd1', title: 'T', kind: 'social', pages: [page()], activePageId: 'p1', ...extra });
const parse = (value: unknown, title?: string) => parseDesignDocument(JSON.stringify(value), title);

describe('ids and creators', () => {
  const idRule = /^[A-Za-z0-9_-]{1,80}$/;

  it('makes ids the native store accepts, with and without randomUUID', () => {
    expect(newPageId()).toMatch(idRule);
    expect(newDesignId()).toMatch(idRule);
    const saved = Object.getOwnPropertyDescriptor(globalThis, 'crypto');
    Object.defineProperty(globalThis, 'crypto', { value: undefined, configurable: true });
    try {
      expect(newPageId()).toMatch(/^page-\d+-[0-9a-z]{1,6}$/);
      expect(newDesignId()).toMatch(/^design-\d+-[0-9a-z]{1,8}$/);
      expect(newDesignId()).toMatch(idRule);
    } finally {
      if (saved) Object.defineProperty(globalThis, 'crypto', saved);
    }
  });

  it('creates a white empty page and a one-page document', () => {
    expect(emptyCanvasJson()).toBe('{"version":"7.4.0","objects":[],"background":"#ffffff"}');
    expect(emptyCanvasJson('#000000')).toBe('{"version":"7.4.0","objects":[],"background":"#000000"}');
    setLanguage('en');
    const size = { w: 1080, h: 1920 };
    const p = createPage(size);
    expect(p).toMatchObject({ name: 'Page 1', doc: size, adjust: NEUTRAL_ADJUST, canvas: emptyCanvasJson() });
    expect(p.doc).not.toBe(size);
    const d = createDocument(p);
    expect(Object.keys(d)).toEqual(['v', 'id', 'title', 'kind', 'pages', 'activePageId']);
    expect(d).toMatchObject({ v: 2, title: 'Untitled design', kind: 'image', pages: [p], activePageId: p.id });
    expect(createDocument(p, 'X', 'social', 'brand-1').brandProfileId).toBe('brand-1');
    expect('brandProfileId' in createDocument(p, 'X', 'social', '')).toBe(false);
  });

  it('lays a given adjustment over the neutral one', () => {
    expect(NEUTRAL_ADJUST.lvGamma).toBe(50);
    expect(normaliseAdjust(null)).toEqual(NEUTRAL_ADJUST);
    expect(normaliseAdjust(undefined)).toEqual(NEUTRAL_ADJUST);
    expect(normaliseAdjust({ exposure: 12, newer: 'kept' })).toEqual({ ...NEUTRAL_ADJUST, exposure: 12, newer: 'kept' });
    const polluted = normaliseAdjust(JSON.parse('{"__proto__":{"evil":1}}'));
    expect(Object.getPrototypeOf(polluted)).toBe(Object.prototype);
    expect(({} as Record<string, unknown>).evil).toBeUndefined();
  });
});

describe('parseDesignDocument', () => {
  it('keeps a valid document as it is, in the fixed key order', () => {
    const given = doc({ brandProfileId: 'b1', social: { caption: 'Hi', hashtags: [] }, reel: { custom: 1, fps: 30, width: 1080, height: 1920, layout: 'card', background: 'blur', maxDuration: 60 } });
    given.pages = [page({ adjust: { ...NEUTRAL_ADJUST, exposure: 3 }, thumbnail: 'data:image/png;base64,AA', motion: { duration: 3 } })];
    const d = parse(given);
    expect(d).toEqual(given);
    expect(Object.keys(d)).toEqual(['v', 'id', 'title', 'kind', 'brandProfileId', 'pages', 'activePageId', 'social', 'reel']);
    expect(Object.keys(d.pages[0])).toEqual(['id', 'name', 'doc', 'adjust', 'canvas', 'thumbnail', 'motion']);
  });

  it('reads the post through its own reader: an empty one is no post', () => {
    expect(parse(doc({ social: { caption: ' ', hashtags: [] } })).social).toBeUndefined();
    expect(parse(doc({ social: { caption: 'Hej', hashtags: '#a, #A b', format: 'video' } })).social).toEqual({ caption: 'Hej', hashtags: ['a', 'b'] });
  });

  it.each([
    ['fractions and negatives', { w: 0.4, h: -20 }, { w: 1, h: 1 }],
    ['halves round up', { w: 1079.5, h: 1350 }, { w: 1080, h: 1350 }],
    ['missing sides', {}, { w: 1080, h: 1080 }],
    ['null sides', { w: null, h: 500 }, { w: 1080, h: 500 }],
    ['sides that are not numbers', { w: '500', h: true }, { w: 1080, h: 1080 }],
    ['no doc at all', undefined, { w: 1080, h: 1080 }],
  ])('page size: %s', (_, size, expected) => {
    expect(parse(doc({ pages: [page({ doc: size })] })).pages[0].doc).toEqual(expected);
  });

  it('fills defaults for what is missing or malformed', () => {
    setLanguage('sv');
    const d = parse(doc({ id: '', title: '', kind: 'reel', activePageId: 'nope', brandProfileId: '', extra: 1, social: [], reel: [1] }), 'Min fil');
    expect(d.id).not.toBe('');
    expect(d.title).toBe('Min fil');
    expect(d.kind).toBe('image');
    expect(d.activePageId).toBe('p1');
    expect(Object.keys(d)).toEqual(['v', 'id', 'title', 'kind', 'pages', 'activePageId']);
    expect(parse(doc({ title: 3 })).title).toBe(translate('work.doc.untitled'));

    const [first, second] = parse(doc({ pages: [{ canvas: { objects: [] }, adjust: { lvWhite: 4, odd: true }, extra: 1 }, 7] })).pages;
    expect(first.name).toBe('Sida 1');
    expect(second.name).toBe('Sida 2');
    expect(first.canvas).toBe(emptyCanvasJson());
    expect(first.adjust).toEqual({ ...NEUTRAL_ADJUST, lvWhite: 4, odd: true });
    expect(Object.keys(first)).toEqual(['id', 'name', 'doc', 'adjust', 'canvas']);
    expect(first.id).not.toBe(second.id);
    expect(parse(doc({ pages: [page({ thumbnail: 5, motion: {} })] })).pages[0]).toEqual(page({ adjust: NEUTRAL_ADJUST }));
  });

  it.each(['social', 'presentation', 'document', 'image'])('keeps the kind %s', (kind) => {
    expect(parse(doc({ kind })).kind).toBe(kind);
  });

  it('gives new ids every time a document without ids is parsed', () => {
    const text = JSON.stringify({ v: 2, pages: [{}] });
    const a = parseDesignDocument(text);
    const b = parseDesignDocument(text);
    expect(a.id).not.toBe(b.id);
    expect(a.pages[0].id).not.toBe(b.pages[0].id);
    expect(a.activePageId).toBe(a.pages[0].id);
  });

  it('reads the older single-page form', () => {
    setLanguage('en');
    const d = parse({ doc: { w: 1080.5, h: 1350 }, canvas: '{"objects":[]}', adjust: { bw: true } }, 'old.pixmora');
    expect(d).toMatchObject({ v: 2, title: 'old.pixmora', kind: 'image' });
    expect('brandProfileId' in d).toBe(false);
    expect(d.pages).toHaveLength(1);
    expect(d.pages[0]).toMatchObject({ name: 'Page 1', doc: { w: 1080.5, h: 1350 }, canvas: '{"objects":[]}' });
    expect(d.pages[0].adjust).toEqual({ ...NEUTRAL_ADJUST, bw: true });
    expect(d.activePageId).toBe(d.pages[0].id);
  });

  it.each([
    ['a version 2 document without pages', { v: 2, pages: [] }],
    ['a version 1 document', { v: 1, pages: [page()] }],
    ['a canvas that is not text', { doc: { w: 1, h: 1 }, canvas: {} }],
    ['a null doc', { doc: null, canvas: '{}' }],
    ['an array', [1]],
    ['a number', 5],
    ['null', null],
  ])('refuses %s', (_, value) => {
    expect(() => parse(value)).toThrow(new Error('Invalid Pixmora document'));
  });

  it('passes on the JSON reader error', () => {
    expect(() => parseDesignDocument('{"v":')).toThrow(SyntaxError);
  });

  it('finds the active page', () => {
    const d = parse(doc({ pages: [page(), page({ id: 'p2' })], activePageId: 'p2' }));
    expect(activePage(d).id).toBe('p2');
    expect(activePage({ ...d, activePageId: 'gone' }).id).toBe('p1');
  });
});

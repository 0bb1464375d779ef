import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { setLanguage } from '../i18n';
import type { LocalProjectSummary } from '../ipc/types';
import { parseDesignDocument } from '../project/model';
import { memoryStorage } from '../store/storage';
import { findBuiltInTemplate } from '../templates/builtIn';
import {
  blankSide,
  builtInDesignText,
  continueRow,
  dayLabel,
  designKindLabel,
  dismissDesign,
  droppedMediaAction,
  nameWithoutPageCount,
  opensAtFeedAspect,
  readDismissed,
  readFeedAspect,
  relativeTimeLabel,
  saveFeedAspect,
  savedItemsText,
  templatesForFilter,
  unlessSame,
} from './rules';

beforeAll(() => setLanguage('en'));
afterEach(() => setLanguage('en'));

const design = (path: string, updatedAt: number, extra: Partial<LocalProjectSummary> = {}): LocalProjectSummary => ({
  id: path, title: path, kind: 'social', pageCount: 1, width: 1080, height: 1350, path, updatedAt, ...extra,
});

describe('start screen labels', () => {
  const now = new Date(2026, 5, 15, 12, 0).getTime();
  it.each([
    [now - 5 * 60_000, '5 min ago', 'för 5 min sedan'],
    [now - 10_000, '1 min ago', 'för 1 min sedan'],
    [now - 59.4 * 60_000, '59 min ago', 'för 59 min sedan'],
    [now - 90 * 60_000, '2 h ago', 'för 2 h sedan'],
    [now - 30 * 3_600_000, '1 d ago', 'för 1 d sedan'],
  ])('relative time %#', (time, en, sv) => {
    expect(relativeTimeLabel(time, now)).toBe(en);
    setLanguage('sv');
    expect(relativeTimeLabel(time, now)).toBe(sv);
  });

  it('names days by the calendar, not by 24 hours', () => {
    expect(dayLabel(new Date(2026, 5, 15, 0, 1).getTime(), now)).toBe('Today');
    expect(dayLabel(new Date(2026, 5, 14, 23, 59).getTime(), now)).toBe('Yesterday');
    expect(dayLabel(new Date(2026, 5, 3).getTime(), now)).toBe('Jun 3');
    expect(dayLabel(new Date(2025, 11, 24).getTime(), now)).toBe('Dec 24, 2025');
    expect(dayLabel(Number.NaN, now)).toBe('');
    setLanguage('sv');
    expect(dayLabel(new Date(2026, 5, 3).getTime(), now)).toBe('3 juni');
  });

  it.each([
    [{ reel: true, kind: 'social', pageCount: 3 }, 'Reel'],
    [{ kind: 'presentation' }, 'Presentation'],
    [{ kind: 'social', pageCount: 6 }, 'Carousel'],
    [{ kind: 'social', pageCount: 1 }, 'Post'],
    [{ kind: 'document' }, 'Document'],
    [{ kind: 'image' }, 'Image'],
    [{}, 'Image'],
  ])('kind of %j', (summary, label) => {
    expect(designKindLabel(summary)).toBe(label);
  });

  it('joins image and video counts of one save', () => {
    setLanguage('sv');
    expect(savedItemsText(2, 1)).toBe('2 bilder och 1 video');
    setLanguage('en');
    expect(savedItemsText(1, 0)).toBe('1 image');
    expect(savedItemsText(0, 3)).toBe('3 videos');
  });

  it('drops a trailing page count from built-in names', () => {
    expect(nameWithoutPageCount('Paper story · 6 pages')).toBe('Paper story');
    expect(nameWithoutPageCount('Pappersberättelse · 6 SIDOR')).toBe('Pappersberättelse');
    expect(nameWithoutPageCount('Story 9:16')).toBe('Story 9:16');
  });
});

describe('the continue row', () => {
  it('brings a dismissed design back once it is saved again', () => {
    const storage = memoryStorage();
    const dismissed = dismissDesign('/a.pixmora', storage, 2000);
    expect(readDismissed(storage)).toEqual({ '/a.pixmora': 2000 });
    expect(continueRow([design('/a.pixmora', 1500), design('/b.pixmora', 100)], dismissed, []).designs.map((d) => d.path)).toEqual(['/b.pixmora']);
    expect(continueRow([design('/a.pixmora', 2500)], dismissed, []).designs.map((d) => d.path)).toEqual(['/a.pixmora']);
  });

  it('shows a recent file that is also a stored design only once, as the design', () => {
    const recent = [
      { path: '/store/x.pixmora', name: 'x', at: 1 },
      { path: '/home/y.pixmora', name: 'y', at: 2 },
    ];
    const row = continueRow([design('/store/x.pixmora', 10)], {}, recent);
    expect(row.designs.map((d) => d.path)).toEqual(['/store/x.pixmora']);
    expect(row.recentFiles.map((r) => r.path)).toEqual(['/home/y.pixmora']);
    // Dismissed, the design still keeps its file out of the recent list.
    expect(continueRow([design('/store/x.pixmora', 10)], { '/store/x.pixmora': 20 }, recent).recentFiles.map((r) => r.path)).toEqual(['/home/y.pixmora']);
  });

  it('reads damaged dismissal records as none', () => {
    const storage = memoryStorage();
    for (const text of ['not json', '[1,2]', 'null', '{"a": "x", "b": 5}']) {
      storage.setItem('pixmora.dismissed-local-recents', text);
      expect(readDismissed(storage)).toEqual(text.includes('"b"') ? { b: 5 } : {});
    }
  });
});

describe('new designs and dropped media', () => {
  it.each([
    [9000, 8000], [0, 1], [-5, 1], [1234.6, 1235], ['640', 640], ['', 1080], ['abc', 1080], [Number.NaN, 1080], [Infinity, 1080],
  ])('clamps a side of %j to %j', (value, side) => {
    expect(blankSide(value)).toBe(side);
  });

  it.each([
    [['/v/clip.MOV'], { kind: 'reel', video: '/v/clip.MOV' }],
    [['/v/clip.mp4', '/p/a.jpg'], { kind: 'library', paths: ['/v/clip.mp4', '/p/a.jpg'] }],
    [['/v/clip.mp4', '/d/notes.txt'], { kind: 'reel', video: '/v/clip.mp4' }],
    [['/p/a.heic'], { kind: 'library', paths: ['/p/a.heic'] }],
  ])('routes a drop of %j', (paths, action) => {
    expect(droppedMediaAction(paths)).toEqual(action);
  });
});

describe('the template library', () => {
  it('filters built-ins by collection, and slides by kind', () => {
    expect(templatesForFilter('slides').map((t) => t.id)).toEqual(['editorial-deck', 'webinar']);
    expect(templatesForFilter('reels')).toHaveLength(9);
    expect(templatesForFilter('instagram').every((t) => t.collection === 'Instagraminlägg')).toBe(true);
    expect(templatesForFilter('carousel')[0].id).toBe('carousel-magazine');
  });

  it('keeps the feed aspect in storage, 4:5 unless 3:4 was chosen', () => {
    const storage = memoryStorage();
    expect(readFeedAspect(storage)).toBe('4:5');
    saveFeedAspect('3:4', storage);
    expect(readFeedAspect(storage)).toBe('3:4');
    storage.setItem('pixmora.template-aspect', '16:9');
    expect(readFeedAspect(storage)).toBe('4:5');
  });

  it.each([
    ['carousel-magazine', '3:4', [1080, 1440]],
    ['carousel-paper-story', '4:5', [1080, 1350]],
    ['instagram-highlight', '3:4', [1080, 1440]],
    ['ig-post', '3:4', [1080, 1350]],
    ['story-calm', '3:4', [1080, 1920]],
    ['editorial-deck', '3:4', [1920, 1080]],
  ] as const)('opens %s at the feed aspect %s as %j', (id, aspect, size) => {
    const template = findBuiltInTemplate(id)!;
    const doc = parseDesignDocument(builtInDesignText(template, aspect));
    expect(doc.pages.map((p) => [p.doc.w, p.doc.h])).toEqual(doc.pages.map(() => size));
    expect(opensAtFeedAspect(template)).toBe(template.collection !== 'Startmallar' && template.h !== 1920);
  });

  it('fills every page\'s slots with the try image, and only templates with slots', () => {
    const photo = { src: 'data:image/jpeg;base64,AAAA', width: 1200, height: 800, name: 'Beach' };
    const placed = (id: string) =>
      parseDesignDocument(builtInDesignText(findBuiltInTemplate(id)!, '4:5', photo)).pages.map((p) =>
        (JSON.parse(p.canvas) as { objects: { type: string; pxmImageSlot?: number }[] }).objects.filter((o) => o.type === 'image').map((o) => o.pxmImageSlot),
      );
    expect(placed('carousel-poetic-journey')).toEqual([[1], [2], [3], [4]]);
    expect(placed('instagram-life-collage')).toEqual([[1, 2, 3, 4]]);
    expect(placed('quote')).toEqual([[]]);
  });
});

describe('a list read again on a later showing', () => {
  const stamp = { mtimeMs: 1 };
  const shown = [design('/a', 1), { ...design('/b', 2), stamp }];
  it.each([
    ['the same entries', [design('/a', 1), { ...design('/b', 2), stamp }], true],
    ['an entry changed', [design('/a', 1), { ...design('/b', 3), stamp }], false],
    ['an entry with a field more', [design('/a', 1), { ...design('/b', 2), stamp, reel: true }], false],
    ['a field gone and another come', [design('/a', 1), { ...design('/b', 2), other: stamp }], false],
    ['a nested object that is a new one', [design('/a', 1), { ...design('/b', 2), stamp: { mtimeMs: 1 } }], false],
    ['one entry fewer', [design('/a', 1)], false],
    ['the same entries in another order', [{ ...design('/b', 2), stamp }, design('/a', 1)], false],
  ] as const)('%s: the shown list kept is %s', (_, read, kept) => {
    const answer = unlessSame<LocalProjectSummary>(shown, [...read]);
    expect(answer === shown).toBe(kept);
    expect(answer).toEqual(read);
  });
});

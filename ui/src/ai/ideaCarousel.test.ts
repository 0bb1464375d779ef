import { beforeAll, describe, expect, it, vi } from 'vitest';
import { setLanguage } from '../i18n';
import type { KestroMediaItem, MediaLibraryEntry } from '../library/mediaLibrary';
import { designWith, fakeLiveEditor, kitContext, media, pageWith } from '../mcpTools/tools/testKit';
import { carouselText, createCarouselFromIdea, pickPhotos, readAiCarousel, type CarouselAnswer } from './ideaCarousel';
import { normalizeIdea } from './logic';

beforeAll(() => setLanguage('en'));

describe('reading the answer', () => {
  it.each([
    ['a missing title takes the first heading', { pages: ['  Rest well  ', { body: 'b' }] }, { title: 'Rest well' }],
    ['an empty first heading leaves "Karusell"', { pages: [{ text: 'Only a body' }] }, { title: 'Karusell' }],
    ['the title is cut to 120', { title: 't'.repeat(130), pages: ['x'] }, { title: 't'.repeat(120) }],
    ['title and text stand in for heading and body', { pages: [{ title: 'H', text: 'B' }] }, { pages: [{ heading: 'H', body: 'B' }] }],
    ['caption and first comment are trimmed and cut', { pages: ['x'], caption: ` ${'c'.repeat(2300)}`, first_comment: ' first ' }, { caption: 'c'.repeat(2200), firstComment: 'first' }],
    ['hashtags in one string', { pages: ['x'], hashtags: '#rest, ##calm  sleep,#rest,' }, { hashtags: ['rest', 'calm', 'sleep'] }],
    ['hashtags as a list keep strings only', { pages: ['x'], hashtags: [' #a ', 3, '', 'b', 'a'] }, { hashtags: ['a', 'b'] }],
    ['voice_used wins over voice', { pages: ['x'], voice: 'used', used_voice: false }, { voiceUsed: false }],
    ['voice not granted', { pages: ['x'], voice: 'not_granted' }, { voiceUsed: false }],
    ['voice granted', { pages: ['x'], voice: 'granted' }, { voiceUsed: true }],
    ['no word of the voice', { pages: ['x'], voice: 'maybe' }, { voiceUsed: null }],
  ])('%s', (_, answer, fields) => {
    expect(readAiCarousel(answer)).toMatchObject(fields);
  });

  it('keeps at most 20 pages and skips empty ones', () => {
    const answer = readAiCarousel({ pages: ['', { heading: ' ', body: '' }, ...Array.from({ length: 25 }, (_, i) => `P${i}`)] });
    expect(answer.pages).toHaveLength(20);
    expect(answer.pages[0]).toEqual({ heading: 'P0', body: '' });
    expect(readAiCarousel({ pages: ['h'.repeat(400)] }).pages[0].heading).toHaveLength(300);
  });

  it.each([
    ['only empty pages', { pages: ['', '  ', {}, { heading: '', body: ' ' }] }],
    ['no pages', { title: 'T' }],
    ['not an object', 'pages'],
    ['null', null],
  ])('fails with aiErr.empty for %s', (_, answer) => {
    expect(() => readAiCarousel(answer)).toThrow('aiErr.empty');
  });

  it('places image hints by page, first one kept, out-of-range ones ignored', () => {
    const answer = readAiCarousel({
      pages: ['1', '2', '3', '4', '5', '6'],
      image_hints: [' beach ', { page: 9, hint: 'too far' }, { page: 1, hint: 'second for page one' }, { query: 'forest' }, { page: 5, description: 'lake' }, { page: 2.5, text: 'by position' }],
    });
    expect(answer.imageHints).toEqual(['beach', '', '', 'forest', 'lake', 'by position']);
  });

  it('gives the pages as the builder reads them', () => {
    expect(carouselText(readAiCarousel({ pages: ['Cover', { heading: 'Two', body: 'Body' }] }))).toBe(
      '[{"heading":"Cover","body":""},{"heading":"Two","body":"Body"}]',
    );
  });
});

const answerOf = (pages: [string, string][], hints: string[], title = 'Walks'): CarouselAnswer => ({
  title,
  pages: pages.map(([heading, body]) => ({ heading, body })),
  caption: '',
  hashtags: [],
  firstComment: '',
  imageHints: hints,
  voiceUsed: null,
});

const kestroItem = (id: string, kind: 'image' | 'video' = 'image'): KestroMediaItem => ({
  id,
  kind,
  name: id,
  url: `https://media.example/${id}`,
  thumbUrl: null,
  width: 100,
  height: 100,
  tags: [],
  folder: null,
  createdAt: null,
  altText: null,
});

describe('choosing photos', () => {
  const library = [media('beach', 'beach.jpg', { tags: ['beach'] }), media('forest', 'forest.jpg', { tags: ['forest', 'beach'] })];

  it('uses only the media library without a workspace, each photo once', async () => {
    const context = kitContext(null, { library });
    const answer = answerOf([['Beach day', ''], ['More beach', ''], ['Forest', '']], ['', '', '']);
    const photos = await pickPhotos(answer, { context, importKestro: vi.fn() });
    // The third page's best match is the one the second page took already.
    expect(photos.map((p) => p && [p.asset.id, p.source])).toEqual([['beach', 'bank'], ['forest', 'bank'], null]);
  });

  it('searches Kestro for at most six hinted pages and imports what it found at once', async () => {
    const context = kitContext(null, { library: [] });
    const answer = answerOf(
      Array.from({ length: 8 }, (_, i) => [`Page ${i + 1}`, ''] as [string, string]),
      Array.from({ length: 8 }, (_, i) => (i === 1 ? '' : `hint ${i + 1}`)),
    );
    const searched: string[] = [];
    const searchKestro = vi.fn(async (hint: string) => {
      searched.push(hint);
      // The third search finds only what the first took, the fourth a video.
      if (hint === 'hint 4') return [kestroItem('k1')];
      if (hint === 'hint 5') return [kestroItem('v', 'video')];
      return [kestroItem(`k${searched.length}`)];
    });
    const importKestro = vi.fn(async (items: readonly KestroMediaItem[]) => items.map((item) => media(`local-${item.id}`, item.name)));
    const photos = await pickPhotos(answer, { context, searchKestro, importKestro });
    expect(searched).toEqual(['hint 1', 'hint 3', 'hint 4', 'hint 5', 'hint 6', 'hint 7']);
    expect(importKestro).toHaveBeenCalledTimes(1);
    expect(importKestro.mock.calls[0][0].map((i) => i.id)).toEqual(['k1', 'k2', 'k5', 'k6']);
    expect(photos.map((p) => p && p.asset.id)).toEqual(['local-k1', null, 'local-k2', null, null, 'local-k5', 'local-k6', null]);
    expect(photos.every((p) => !p || p.source === 'kestro')).toBe(true);
  });

  it.each([
    ['a failing search ends the searching', async () => Promise.reject(new Error('ksErr.network')), async (items: readonly KestroMediaItem[]) => items.map((i) => media(i.id, i.id)), 1],
    ['a failing import keeps the library photos', async () => [kestroItem('k')], async () => Promise.reject(new Error('mediaErr.download')), 2],
  ])('%s', async (_, searchKestro, importKestro, searches) => {
    const context = kitContext(null, { library: [media('beach', 'beach.jpg', { tags: ['beach'] })] });
    const answer = answerOf([['Beach', ''], ['Two', ''], ['Three', '']], ['', 'hint two', 'hint three']);
    const search = vi.fn(searchKestro);
    const photos = await pickPhotos(answer, { context, searchKestro: search, importKestro });
    expect(search).toHaveBeenCalledTimes(searches);
    expect(photos.map((p) => p && p.asset.id)).toEqual(['beach', null, null]);
  });
});

describe('the carousel from an idea', () => {
  const idea = normalizeIdea('Rest', 6, '', 'en');

  function setup(answer: unknown, library: MediaLibraryEntry[] = []) {
    const live = fakeLiveEditor(designWith([pageWith(1, [])]));
    const context = kitContext(live, { library });
    const steps: string[] = [];
    const aiCarousel = vi.fn(async () => answer);
    const run = (isCancelled = () => false) =>
      createCarouselFromIdea(idea, { aiCarousel, importKestro: async () => [], context, onStep: (s) => steps.push(s), isCancelled });
    return { context, steps, aiCarousel, run };
  }

  it('builds and opens the pages with the caption, hashtags and a photo from the library', async () => {
    const pages = ['Rest is work', 'Sleep early', 'Walk by the beach', 'Say no', 'Breathe', 'Done'];
    const { context, steps, aiCarousel, run } = setup(
      { title: 'Rest', pages, caption: 'Rest well.', hashtags: ['rest', 'calm'], image_hints: [{ page: 3, hint: 'beach' }] },
      [media('beach', 'beach.jpg', { tags: ['beach'] })],
    );
    const result = await run();
    expect(aiCarousel).toHaveBeenCalledWith({ idea: 'Rest', pages: 6, language: 'en', use_voice: true });
    expect(steps).toEqual(['Writing the text…', 'Choosing images…', 'Creating the pages…']);
    expect(context.opened).toHaveLength(1);
    expect(result).toMatchObject({ title: 'Rest', pageCount: 6, caption: 'Rest well.', hashtags: ['rest', 'calm'], photos: { bank: 1, kestro: 0 } });
    expect(context.opened[0].pages[2].canvas).toContain('asset://beach');
  });

  it('builds again without the post when the builder refuses the caption, and says so', async () => {
    const { context, run } = setup({ pages: ['One', 'Two'], caption: 'c'.repeat(2200), hashtags: ['one', 'two'], first_comment: 'hi' });
    const result = await run();
    expect(result.caption).toBe('');
    expect(result.hashtags).toEqual([]);
    expect(context.opened[0].social).toMatchObject({ caption: '', hashtags: [] });
    expect(context.opened[0].social?.firstComment).toBeUndefined();
    expect(result.warnings[0]).toBe("The caption was too long for Instagram and wasn't added.");
  });

  it('a cancel while the answer is awaited builds nothing', async () => {
    const { context, steps, run } = setup({ pages: ['One', 'Two'] });
    await expect(run(() => true)).rejects.toThrow('cancelled');
    expect(steps).toEqual(['Writing the text…']);
    expect(context.opened).toHaveLength(0);
  });

  it('fails with aiErr.empty on an answer without pages', async () => {
    const { context, run } = setup({ title: 'Nothing', pages: [] });
    await expect(run()).rejects.toThrow('aiErr.empty');
    expect(context.opened).toHaveLength(0);
  });
});

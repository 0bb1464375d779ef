import { beforeAll, describe, expect, it } from 'vitest';
import { setLanguage } from '../i18n';
import {
  allHashtags,
  captionHashtags,
  finishTopic,
  fullPostText,
  hasAltTextConflict,
  isValidHashtag,
  isValidUsername,
  normalizeSocialPost,
  parseHashtags,
  parseUsernames,
  postAltText,
  reelPostFrom,
  rejectedNamesText,
  splitUsernames,
  validateSocialPost,
  withPostAltText,
  type SocialPost,
} from './post';

beforeAll(() => setLanguage('en'));

const post = (fields: Partial<SocialPost>): SocialPost => ({ caption: '', hashtags: [], ...fields });
const pages = (n: number) => Array.from({ length: n }, (_, i) => ({ id: `p${i + 1}` }));

describe('normalizeSocialPost', () => {
  it.each([
    ['an array', [1]],
    ['null', null],
    ['a number', 3],
    ['a blank caption and no tags', { caption: '   ', hashtags: [] }],
  ])('gives nothing for %s', (_, value) => {
    expect(normalizeSocialPost(value)).toBeUndefined();
  });

  it('keeps a post holding only a format, and drops formats and aspects it does not know', () => {
    expect(normalizeSocialPost({ format: 'reel' })).toEqual({ caption: '', hashtags: [], format: 'reel' });
    expect(normalizeSocialPost({ caption: 'x', format: 'video', aspect: '2:1' })).toEqual({ caption: 'x', hashtags: [] });
  });

  it('cleans every member and keeps the caption as typed', () => {
    const value = {
      caption: '  Hej ',
      hashtags: ['#Calm', 4, 'calm sea'],
      firstComment: ' ',
      altText: ' alt ',
      collaborators: '@Anna.B, anna.b',
      altTexts: { p1: 'one', '': 'no key', p2: '  ', __proto__: 'x' },
      aspect: '3:4',
    };
    expect(normalizeSocialPost(value)).toEqual({
      caption: '  Hej ',
      hashtags: ['Calm', 'sea'],
      altText: ' alt ',
      collaborators: ['anna.b'],
      altTexts: { p1: 'one' },
      aspect: '3:4',
    });
    expect(normalizeSocialPost({ caption: '', hashtags: '#a,#b' })?.hashtags).toEqual(['a', 'b']);
  });
});

describe('hashtags and usernames', () => {
  it('parses tags without repeats in any case', () => {
    expect(parseHashtags('#Calm, #calm  ##CALM sea')).toEqual(['Calm', 'sea']);
    expect(parseHashtags(['123'])).toEqual(['123']);
  });

  it.each([
    ['&#39 entity', '&#39', []],
    ['inside a word', 'x#y', []],
    ['Swedish letters and digits', 'Hej #å_1!', ['å_1']],
    ['at the start', '#Sommar sol', ['Sommar']],
  ])('finds caption tags: %s', (_, caption, tags) => {
    expect(captionHashtags(caption)).toEqual(tags);
  });

  it('writes the full text with the list tags the caption lacks', () => {
    const p = post({ caption: 'Sun #Sommar', hashtags: ['sommar', 'beach'] });
    expect(fullPostText(p)).toBe('Sun #Sommar\n\n#beach');
    expect(allHashtags(p)).toEqual(['Sommar', 'beach']);
    expect(fullPostText(post({ hashtags: ['a'] }))).toBe('#a');
  });

  it('knows valid tags and names', () => {
    expect(isValidHashtag('123')).toBe(false);
    expect(isValidHashtag('a1')).toBe(true);
    expect(isValidHashtag('no-dash')).toBe(false);
    expect(parseUsernames('@Anna.B, anna.b')).toEqual(['anna.b']);
    for (const bad of ['.anna', 'anna.', 'an..na', 'a'.repeat(31)]) expect(isValidUsername(bad)).toBe(false);
    expect(isValidUsername('a'.repeat(30))).toBe(true);
  });
});

describe('validateSocialPost', () => {
  it('counts the tags of the list into the caption length', () => {
    const check = validateSocialPost(post({ caption: 'x'.repeat(2200), hashtags: ['beach'] }));
    expect(check.errors).toEqual(['The caption comes to 2208 characters with the hashtags. Instagram allows at most 2200.']);
    expect(check.captionLength).toBe(2208);
    expect(validateSocialPost(post({ caption: 'x'.repeat(2201) })).errors[0]).toMatch(/^The caption has 2201/);
  });

  it('warns from six tags and refuses thirty-one', () => {
    const tags = (n: number) => Array.from({ length: n }, (_, i) => `t${i}`);
    const six = validateSocialPost(post({ hashtags: tags(6) }));
    expect(six.errors).toEqual([]);
    expect(six.warnings).toEqual(['6 hashtags. Instagram recommends 3–5 that really fit.']);
    const many = validateSocialPost(post({ hashtags: tags(31) }));
    expect(many.errors).toEqual(['The post has 31 hashtags. Instagram allows at most 30.']);
    expect(many.warnings).toEqual([]);
    expect(many.hashtagCount).toBe(31);
  });

  it('refuses bad tags, long comments and alt texts, and bad collaborators', () => {
    const check = validateSocialPost(
      post({
        hashtags: ['ok', '123', 'a-b'],
        firstComment: 'c'.repeat(2201),
        altText: ` ${'a'.repeat(1001)} `,
        collaborators: ['a', 'b', 'c', '.d'],
      }),
    );
    expect(check.errors).toEqual([
      "#123, #a-b doesn't work as a hashtag. Use only letters, numbers and _ (not only numbers).",
      'The first comment has 2201 characters. Instagram allows at most 2200.',
      'The alt text has 1001 characters. Instagram allows at most 1000.',
      'The post has 4 collaborators. Instagram allows at most 3.',
      "@.d isn't an Instagram username. Use letters, numbers, periods and _.",
    ]);
  });

  it('labels page alt texts by position and warns about gone pages only with a page list', () => {
    const p = post({ altTexts: { p2: 'x'.repeat(1001), gone: 'fine' } });
    const check = validateSocialPost(p, pages(2));
    expect(check.errors).toEqual(['The alt text for page 2 has 1001 characters. Instagram allows at most 1000.']);
    expect(check.warnings).toEqual(['The alt text belongs to a page that no longer exists (gone).']);
    expect(validateSocialPost(p).warnings).toEqual([]);
    expect(validateSocialPost(p).errors[0]).toMatch(/^The alt text for page p2 /);
  });

  it.each([
    [1, 'A carousel needs at least 2 pages.'],
    [2, undefined],
    [10, undefined],
    [11, '11 pages. Direct publishing takes at most 10; post manually or split it.'],
    [21, '21 pages. Instagram takes at most 20 images in a carousel. Split it.'],
  ])('a carousel of %i pages', (n, warning) => {
    const check = validateSocialPost(post({ caption: 'x', format: 'carousel' }), pages(n));
    expect(check.warnings).toEqual(warning ? [warning] : []);
  });

  it('notes that 3:4 suits manual upload', () => {
    expect(validateSocialPost(post({ format: 'post', aspect: '3:4' })).warnings).toHaveLength(1);
    expect(validateSocialPost(post({ format: 'story', aspect: '3:4' })).warnings).toEqual([]);
  });
});

describe('finishTopic', () => {
  it('leads with a real title and lists each page once', () => {
    expect(finishTopic('Vår', [['Rubrik', 'Text'], ['Rubrik', 'Text'], ['Ett', '']])).toBe('Vår\nRubrik · Text\nEtt');
    expect(finishTopic('Design', [['A']])).toBe('A');
    expect(finishTopic('', [['x'.repeat(2100)]])).toHaveLength(2000);
  });
});

describe('usernames, alt texts and reels', () => {
  it('splits valid names from rejected ones and words the rejected', () => {
    setLanguage('en');
    expect(splitUsernames('@Anna.B, anna.b .anna an..na ok_1')).toEqual({ names: ['anna.b', 'ok_1'], rejected: ['.anna', 'an..na'] });
    expect(rejectedNamesText([])).toBe('');
    expect(rejectedNamesText(['.anna'])).toBe("@.anna isn't an Instagram username. Use letters, numbers, periods and _ (at most 30 characters).");
    expect(rejectedNamesText(['.a', 'b.'])).toMatch(/^@\.a, @b\. aren't Instagram usernames\./);
  });

  it.each([
    ['different page texts conflict', { altTexts: { p1: 'Hav', p2: 'Sand' } }, undefined, undefined, true],
    ['equal page texts are one text', { altTexts: { p1: ' Hav ', p2: 'Hav' } }, undefined, 'Hav', false],
    ['the post text wins', { altText: ' Sol ', altTexts: { p1: 'Hav', p2: 'Sand' } }, undefined, 'Sol', false],
    ['only the given pages count', { altTexts: { p1: 'Hav', gone: 'Sand' } }, ['p1'], 'Hav', false],
    ['an empty page list counts nothing', { altTexts: { p1: 'Hav' } }, [], undefined, false],
  ])('%s', (_name, extra, pageIds, alt, conflict) => {
    const post = { caption: '', hashtags: [], ...extra };
    expect(postAltText(post, pageIds)).toBe(alt);
    expect(hasAltTextConflict(post, pageIds)).toBe(conflict);
  });

  it('clears every alt text with a blank one and keeps the page texts with a real one', () => {
    const post = { caption: 'x', hashtags: [], altText: 'a', altTexts: { p1: 'b' } };
    expect(withPostAltText(post, '  ')).toEqual({ caption: 'x', hashtags: [] });
    expect(withPostAltText(post, ' Ny ')).toEqual({ caption: 'x', hashtags: [], altText: ' Ny ', altTexts: { p1: 'b' } });
  });

  it('carries a post into a reel without alt texts, and nothing when only alt texts remain', () => {
    expect(reelPostFrom(undefined)).toBeUndefined();
    expect(reelPostFrom({ caption: ' ', hashtags: [], altText: 'a', altTexts: { p1: 'b' }, format: 'carousel' })).toBeUndefined();
    expect(reelPostFrom({ caption: 'Sol', hashtags: ['a'], altText: 'a', format: 'carousel', aspect: '4:5' })).toEqual({
      caption: 'Sol', hashtags: ['a'], format: 'reel', aspect: '9:16',
    });
  });
});

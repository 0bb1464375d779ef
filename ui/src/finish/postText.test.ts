import { renderToStaticMarkup } from 'react-dom/server';
import { createElement } from 'react';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { setLanguage } from '../i18n';
import type { SocialPost } from '../publishing/post';
import { PostTextEditor } from './PostTextEditor';
import {
  addHashtags,
  altStartPage,
  captionCounter,
  captionErrorText,
  captionRequest,
  captionTopic,
  counterText,
  entryKey,
  hashtagCounter,
  hashtagNotes,
  mergeSuggestion,
  pageTexts,
  pasteTakes,
  readCaptionSuggestion,
  settle,
  takeCollaborators,
} from './postText';
import { withPostAltText } from '../publishing/post';

beforeAll(() => setLanguage('en'));
afterAll(() => setLanguage('sv'));

const post = (fields: Partial<SocialPost> = {}): SocialPost => ({ caption: '', hashtags: [], ...fields });

describe('counters', () => {
  it('counts the full post text against 2,200 in the locale format and turns colour above 2,000 and 2,200', () => {
    // 2,150 characters, then the blank line and 60 characters of appended hashtags.
    const tags = ['a'.repeat(29), 'b'.repeat(28)];
    const long = post({ caption: 'x'.repeat(2150), hashtags: tags });
    const counter = captionCounter(long);
    expect(counter).toEqual({ value: 2212, max: 2200, tone: 'error' });
    expect(counterText(counter.value, counter.max, 'en-US')).toBe('2,212 / 2,200');
    expect(counterText(counter.value, counter.max, 'sv-SE')).toBe('2\u00a0212 / 2\u00a0200');
    expect(captionCounter(post({ caption: 'x'.repeat(2001) })).tone).toBe('warn');
    expect(captionCounter(post({ caption: 'x'.repeat(2000) })).tone).toBe('ok');
  });

  it('counts hashtags of caption and list together against 30, advising from 6', () => {
    const list = (n: number) => Array.from({ length: n }, (_, i) => `t${i}`);
    expect(hashtagCounter(post({ caption: '#a #b', hashtags: list(3) }))).toMatchObject({ value: 5, tone: 'ok' });
    expect(hashtagCounter(post({ caption: '#a', hashtags: list(5) }))).toMatchObject({ value: 6, tone: 'warn' });
    expect(hashtagCounter(post({ caption: '#a', hashtags: list(30) }))).toMatchObject({ value: 31, tone: 'error' });
    expect(hashtagNotes(post({ hashtags: list(6) }))).toEqual({ max: false, advice: true });
    expect(hashtagNotes(post({ hashtags: list(30) }))).toEqual({ max: true, advice: true });
    expect(hashtagNotes(post({ hashtags: list(2) }))).toEqual({ max: false, advice: false });
  });
});

describe('hashtag entry', () => {
  it.each([
    ['typed with repeats in another case', '#sun, #Sun #moon', ['sun', 'moon']],
    ['pasted with an invalid number tag', '123 sea', ['sea']],
    ['only invalid tags change nothing', '123 4', null],
    ['a tag already in the list in another case', '#OLD new', ['old', 'new']],
  ])('%s', (_name, text, tags) => {
    const next = addHashtags(post({ hashtags: text.includes('OLD') ? ['old'] : [] }), text);
    expect(next?.hashtags ?? null).toEqual(tags);
  });

  it('cuts the list at 30', () => {
    const many = Array.from({ length: 29 }, (_, i) => `t${i}`);
    expect(addHashtags(post({ hashtags: many }), 'x y z')?.hashtags).toHaveLength(30);
  });

  it.each([
    ['Enter', 'sun', 'take'],
    [',', 'sun', 'take'],
    [' ', 'sun', 'take'],
    [' ', '  ', null],
    ['Backspace', '', 'removeLast'],
    ['Backspace', 's', null],
    ['a', 'sun', null],
  ])('key %j with %j does %s', (key, text, action) => {
    expect(entryKey(key, text)).toBe(action);
  });

  it('takes a paste with white space or a comma instead of inserting it', () => {
    expect(pasteTakes('123 sea')).toBe(true);
    expect(pasteTakes('a,b')).toBe(true);
    expect(pasteTakes('single')).toBe(false);
  });
});

describe('collaborator entry', () => {
  it('adds the valid names and keeps the rejected ones in the field with the message', () => {
    const entry = takeCollaborators(post(), '@Anna.B bad..name');
    expect(entry.post.collaborators).toEqual(['anna.b']);
    expect(entry.rest).toBe('bad..name');
    expect(entry.error).toContain('@bad..name');
  });

  it('drops repeats and stops at three', () => {
    const entry = takeCollaborators(post({ collaborators: ['one', 'two'] }), 'TWO three four');
    expect(entry.post.collaborators).toEqual(['one', 'two', 'three']);
    expect(entry.error).toBe('');
  });

  it('hides the input at three collaborators', () => {
    const html = (names: string[]) =>
      renderToStaticMarkup(
        createElement(PostTextEditor, { value: post({ caption: 'Hi', collaborators: names }), pages: [], onChange: () => {}, format: 'post' }),
      );
    expect(html(['a', 'b'])).toContain('placeholder="Add"');
    expect(html(['a', 'b', 'c'])).not.toContain('placeholder="Add"');
  });
});

describe('the editor by format', () => {
  const render = (value: SocialPost, format: 'story' | 'post' | 'carousel', pages = [{ id: 'p1', label: 'Page 1' }, { id: 'p2', label: 'Page 2' }]) =>
    renderToStaticMarkup(createElement(PostTextEditor, { value, pages, onChange: () => {}, format }));

  it('only mentions the first comment and collaborators of a story and shows no alt text', () => {
    const html = render(post({ caption: 'x', firstComment: 'first!', collaborators: ['anna'], altText: 'alt' }), 'story');
    expect(html).toContain("A story has no comments, so the first comment doesn&#x27;t go with it.");
    expect(html).toContain('A story can&#x27;t have collaborators');
    expect(html).not.toContain('first!');
    expect(html).not.toContain('Alt text');
  });

  it('offers to start the one alt text from the first page that has one', () => {
    const conflicted = post({ caption: 'x', altTexts: { p2: ' Two ', p1: 'One' } });
    const html = render(conflicted, 'carousel');
    expect(html).toContain('Needs one text for the whole post');
    expect(html).toContain('Start with the text from page 1');
    expect(altStartPage(conflicted, [{ id: 'p1', label: '' }, { id: 'p2', label: '' }])).toEqual({ n: 1, text: 'One' });
    expect(altStartPage(post({ altTexts: { p2: ' Two ' } }), [{ id: 'p1', label: '' }, { id: 'p2', label: '' }])).toEqual({ n: 2, text: 'Two' });
  });

  it('clearing the alt text of a post with two different page texts removes both', () => {
    const cleared = settle(withPostAltText(post({ caption: 'x', altTexts: { p1: 'One', p2: 'Two' } }), ''));
    expect(cleared).toEqual({ caption: 'x', hashtags: [] });
  });

  it('keeps the caption exactly as typed and hands nothing for an empty post', () => {
    expect(settle(post({ caption: '  Hej  ' }))?.caption).toBe('  Hej  ');
    expect(settle(post({ caption: '   ' }))).toBeUndefined();
  });
});

describe('caption suggestions', () => {
  const canvas = JSON.stringify({
    objects: [
      { type: 'Textbox', text: '  Hello \n world ' },
      { type: 'Textbox', text: '123' },
      { type: 'Textbox', text: 'hidden', visible: false },
      { type: 'Group', objects: [{ type: 'IText', text: 'Inside' }, { type: 'Rect' }] },
      { type: 'Image', text: 'not a text object' },
    ],
  });

  it('reads the visible texts with letters, walking into groups', () => {
    expect(pageTexts(canvas)).toEqual(['Hello world', 'Inside']);
    expect(pageTexts('{not json')).toEqual([]);
  });

  it('builds the topic from the title unless it is a placeholder, then the pages', () => {
    const hello = JSON.stringify({ objects: [{ type: 'Textbox', text: 'Hello world' }] });
    expect(captionTopic('Design', [{ canvas: hello }])).toBe('Hello world');
    expect(captionTopic('Pixmora', [['A', 'B'], ['A', 'B']])).toBe('A · B');
    expect(captionTopic(' Summer ', [['Sale']])).toBe('Summer\nSale');
    const long = captionTopic('', [['x'.repeat(2500)]]);
    expect(long).toHaveLength(2000);
    expect(long.endsWith('…')).toBe(true);
  });

  it('asks for a rewrite of a written caption and a new one otherwise', () => {
    expect(captionRequest(post({ caption: ` ${'y'.repeat(4100)} ` }), 'topic', 'sv')).toEqual({
      mode: 'rewrite',
      draft: 'y'.repeat(4000),
      topic: 'topic',
      target: 'sv',
    });
    expect(captionRequest(post(), '', 'en')).toEqual({ mode: 'generate', target: 'en' });
  });

  it('reads an answer within its limits and drops what is not valid', () => {
    expect(readCaptionSuggestion({ caption: ` ${'c'.repeat(2300)}`, hashtags: ['#Sun', 'sun', '123', 5, 'moon'], first_comment: ' hi ' })).toEqual({
      caption: 'c'.repeat(2200),
      hashtags: ['Sun', 'moon'],
      firstComment: 'hi',
    });
    expect(readCaptionSuggestion(null)).toEqual({ caption: '', hashtags: [], firstComment: '' });
    expect(readCaptionSuggestion({ caption: 4, hashtags: 'a b' })).toEqual({ caption: '', hashtags: [], firstComment: '' });
  });

  it.each([
    ['ksErr.busy', 'Many suggestions in a short time. Wait a minute and try again.'],
    ['ksErr.network', 'No connection to Kestro. Check the network and try again.'],
    ['ksErr.server', "Kestro couldn't come up with a suggestion right now. Try again in a while."],
    ['social_permission', 'suggestions belong to Social'],
    ['ksErr.permission', 'suggestions belong to Social'],
  ])('explains %s', (code, text) => {
    expect(captionErrorText(new Error(code))).toContain(text);
  });

  it('explains other codes through the publishing error table', () => {
    expect(captionErrorText('caption_generation_failed')).not.toBe('caption_generation_failed');
  });

  it('merges: hashtags only replace the list and keep the caption; a written first comment stays', () => {
    const mine = post({ caption: 'Mine', hashtags: ['old'], firstComment: 'my comment' });
    expect(mergeSuggestion(mine, { caption: '', hashtags: ['new'], firstComment: 'theirs' })).toEqual({
      caption: 'Mine',
      hashtags: ['new'],
      firstComment: 'my comment',
    });
    expect(mergeSuggestion(undefined, { caption: 'New', hashtags: [], firstComment: 'c' })).toEqual({ caption: 'New', hashtags: [], firstComment: 'c' });
    expect(mergeSuggestion(post({ firstComment: '  ' }), { caption: '', hashtags: [], firstComment: 'c' }).firstComment).toBe('c');
  });
});

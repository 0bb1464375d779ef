import { renderToStaticMarkup } from 'react-dom/server';
import { beforeAll, describe, expect, it } from 'vitest';
import { setLanguage, translate } from '../i18n';
import type { LocalProjectSummary } from '../ipc/types';
import { page, reel } from './fixtures';
import { ReelMusicNote } from './ReelMusicNote';
import { canCreatePhoto, carouselChoices, hookTexts } from './startRules';
import type { DesignDocument } from '../project/model';

beforeAll(() => setLanguage('en'));

const summary = (id: string, fields: Partial<LocalProjectSummary> = {}): LocalProjectSummary => ({
  id, title: id, kind: 'social', pageCount: 3, width: 1080, height: 1350, path: `/p/${id}.pixmora`, updatedAt: 0, ...fields,
});
const carousel = (title: string): DesignDocument => ({ v: 2, id: 'c', title, kind: 'social', pages: [page('a'), page('b')], activePageId: 'a' });

describe('the carousel step', () => {
  it('never offers reels or 1080 × 1920 designs, nor the open design twice, and keeps five projects', () => {
    const projects = [
      summary('film', { width: 1080, height: 1920 }),
      summary('a reel', { reel: true }),
      summary('photo', { kind: 'image' }),
      summary('empty', { pageCount: 0 }),
      summary('Open one'),
      ...['one', 'two', 'three', 'four', 'five', 'six'].map((id) => summary(id)),
    ];
    const choices = carouselChoices({ name: 'Work', pages: 4 }, carousel('Open one'), projects);
    expect(choices.map((c) => (c.kind === 'project' ? c.summary.id : c.kind))).toEqual(['work', 'open', 'one', 'two', 'three', 'four', 'five']);
  });

  it('leaves out work without pages and an open reel', () => {
    const open = reel([page('a')]);
    expect(carouselChoices({ name: '', pages: 0 }, open, [summary('Open one')]).map((c) => c.kind)).toEqual(['project']);
    expect(carouselChoices(null, null, [])).toEqual([]);
  });
});

describe('the photo step', () => {
  it.each([
    ['', false],
    ['   ', false],
    ['\t\n', false],
    ['Stop here', true],
  ])('Create for the heading %j: %s', (heading, ok) => {
    expect(canCreatePhoto(heading)).toBe(ok);
  });

  it('puts the heading where the template wants it', () => {
    expect(hookTexts('reel-paper-hook', 'Hi')).toEqual({ eyebrow: 'Hi' });
    expect(hookTexts('reel-quiet-lower-third', 'Hi')).toEqual({ heading: 'Hi' });
  });
});

describe('the music note', () => {
  const html = (props: Parameters<typeof ReelMusicNote>[0]) => renderToStaticMarkup(<ReelMusicNote {...props} />).replace(/&#x27;/g, "'");

  it('is a note with its title and text, and an action only when given one', () => {
    const plain = html({});
    expect(plain).toContain('role="note"');
    expect(plain).toContain('class="music-note"');
    expect(plain).toContain(translate('reel.musicNote.title'));
    expect(plain).toContain(translate('reel.musicNote.body'));
    expect(plain).not.toContain('<button');
  });

  it.each([
    ['idle', false, 'reel.musicNote.manual', false],
    ['busy', false, 'reel.musicNote.saving', true],
    ['done', false, 'reel.musicNote.savedInPhotos', true],
    ['idle', true, 'reel.musicNote.manual', true],
  ] as const)('in state %s (disabled %s) reads %s', (state, disabled, key, off) => {
    const out = html({ onManual: () => {}, state, disabled });
    expect(out).toContain(translate(key));
    expect(out.includes('disabled=""')).toBe(off);
  });
});

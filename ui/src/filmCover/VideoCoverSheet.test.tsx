import { renderToStaticMarkup } from 'react-dom/server';
import { afterEach, describe, expect, it } from 'vitest';
import { setLanguage, translate } from '../i18n';
import type { IncomingFilm } from './cover';
import type { CoverSheetState } from './coverSheet';
import { CoverSheetView, type CoverSheetViewProps } from './VideoCoverSheet';

afterEach(() => setLanguage('en'));

// Texts as the markup has them.
const tr = (key: string) => translate(key).replace(/'/g, '&#x27;');

const film = (over: Partial<IncomingFilm> = {}): IncomingFilm => ({
  asset: null,
  assetId: 'incoming:/home/kim/Videos/Strand.mp4',
  path: '/home/kim/Videos/Strand.mp4',
  name: 'Strand.mp4',
  duration: 75,
  width: 1080,
  height: 1920,
  strip: Array.from({ length: 12 }, (_, i) => `data:image/jpeg;base64,${i}`),
  ...over,
});

const base: CoverSheetState = {
  film: null,
  loadError: null,
  coverTime: -1,
  look: null,
  heading: '',
  preview: null,
  drawing: false,
  making: false,
  error: null,
};

const noop = () => {};
function render(state: Partial<CoverSheetState>, request: CoverSheetViewProps['request'] = { path: '/home/kim/Videos/Strand.mp4', source: 'finder' }) {
  return renderToStaticMarkup(
    <CoverSheetView request={request} state={{ ...base, ...state }} onClose={noop} onTime={noop} onLook={noop} onHeading={noop} onPublish={noop} />,
  );
}

describe('the cover sheet view', () => {
  it('while reading shows the file name and no controls', () => {
    const html = render({});
    expect(html).toContain('data-phase="loading"');
    expect(html).toContain(tr('reel.filmCover.reading'));
    expect(html).toContain('Strand.mp4');
    expect(html).not.toContain('type="range"');
  });

  it.each([
    ['link', '/home/kim/Videos/a.mp4', 'reel.filmCover.fromClipvane'],
    ['finder', '/home/kim/Clipvane/a.mp4', 'reel.filmCover.fromClipvane'],
    ['finder', '/home/kim/Videos/a.mp4', 'reel.finishedFilm'],
    ['drop', '/home/kim/Videos/a.mp4', 'reel.finishedFilm'],
  ] as const)('from %s at %s is headed %s', (source, path, key) => {
    expect(render({}, { source, path })).toContain(`<h3 id="film-cover-title">${tr(key)}</h3>`);
  });

  it('on a load error shows the error as an alert with a close button', () => {
    const html = render({ loadError: 'The video is empty or larger than 4 GB.' });
    expect(html).toContain('data-phase="load-error"');
    expect(html).toContain(tr('reel.filmCover.openFailed'));
    expect(html).toMatch(/role="alert"[^>]*>The video is empty or larger than 4 GB\./);
    expect(html).not.toContain('film-cover-publish');
  });

  it('with a film shows the facts, the strip, the slider and the looks; publishing waits for a preview', () => {
    const html = render({ film: film(), coverTime: 1 });
    expect(html).toContain('data-phase="ready"');
    expect(html).toContain('1:15 · 1080×1920');
    expect(html.match(/<img src="data:image\/jpeg;base64,\d+" alt=""/g)).toHaveLength(12);
    expect(html).toMatch(/type="range"[^>]*min="0" max="74.4" step="0.04" value="1"/);
    expect(html).toContain('film-cover-shimmer');
    expect(html.match(/role="radio"/g)).toHaveLength(4);
    expect(html).toContain(`aria-checked="true" class="chip on"${''}`);
    expect(html).toContain(tr('reel.filmCover.noText'));
    expect(html).not.toContain(tr('reel.filmCover.placeholder')); // no heading field without a look
    expect(html).toMatch(/class="btn primary film-cover-publish" disabled=""/);
    expect(html).not.toContain(tr('reel.filmCover.landscape'));
  });

  it('with a look and a preview offers the heading field and Publish; a landscape film gets its note', () => {
    const html = render({ film: film({ width: 1920, height: 1080, duration: 8 }), coverTime: 0.8, look: 'reel-paper-hook', heading: 'Hej', preview: 'data:image/jpeg;base64,AA', drawing: true });
    expect(html).toContain(`alt="${tr('reel.filmCover.alt')}"`);
    expect(html).toContain('film-cover-preview drawing');
    expect(html).toMatch(/maxLength="90" placeholder="[^"]+" value="Hej"/);
    expect(html).toContain(tr('reel.filmCover.landscape'));
    expect(html).toMatch(/class="btn primary film-cover-publish">/);
  });

  it('while making disables closing and reads Making the cover', () => {
    const html = render({ film: film({ width: 0, height: 0 }), coverTime: 1, preview: 'data:x', making: true, error: null });
    expect(html).toContain('data-phase="making"');
    expect(html).toContain(tr('reel.filmCover.making'));
    expect(html).toMatch(/aria-label="Close" title="Close" disabled=""/);
    expect(html).not.toContain('×0'); // an unknown size is not shown
  });

  it('reads in Swedish', () => {
    setLanguage('sv');
    const html = render({ film: film(), coverTime: 1, error: 'Fel' });
    expect(html).toContain('Bild ur filmen');
    expect(html).toContain('Publicera som Reel …');
    expect(html).toMatch(/role="alert"[^>]*>Fel/);
  });
});

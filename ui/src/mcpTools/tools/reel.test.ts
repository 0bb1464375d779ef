import { beforeEach, describe, expect, it } from 'vitest';
import type { AppContext } from '../../appContext';
import { setLanguage } from '../../i18n';
import type { BrandProfiles } from '../../library/brandProfiles';
import type { DesignDocument } from '../../project';
import { carouselToReel } from '../../reel/builders';
import type { ReelIssue } from '../../reel/check';
import { issueHint, NOT_A_REEL, previewTimes, REEL_HINTS, SCENE_ONE_TRANSITION } from './reel';
import { callTool, designWith, fakeLiveEditor, heading, kitContext, media, pageWith, type FakeLive } from './testKit';

type Json = Record<string, unknown>;

beforeEach(() => setLanguage('en'));

const library = [media('song', 'Låt.mp4', { kind: 'video' }), media('photo', 'Strand.jpg')];
const kit: BrandProfiles = {
  v: 2,
  activeProfileId: 'b1',
  profiles: [{ id: 'b1', name: 'Studio', palettes: [{ id: 'p', name: 'Bas', colors: ['rgb(1,2,3)', '#2e3b36', '#ffffff'] }], headingFont: 'A', bodyFont: 'B', favoriteFonts: [], logos: [] }],
};

const carousel = (social?: Json) =>
  designWith(
    [1, 2, 3].map((n) => pageWith(n, [heading(`h${n}`, `Rubrik nummer ${n} med några ord till`)])),
    social ? { title: 'Sommar', social: social as DesignDocument['social'] } : { title: 'Sommar' },
  );
const reelOf = (document = carousel()) => carouselToReel(document, { makeId: (() => { let n = 0; return () => `r${++n}`; })() });

interface Made {
  live: FakeLive;
  context: AppContext & { opened: DesignDocument[] };
  before: DesignDocument;
  toasts: string[];
  written: { folder: string; name: string; bytes: number }[];
  frames: unknown[][];
}

function setUp(document: DesignDocument, extra: Partial<AppContext> = {}): Made {
  const live = fakeLiveEditor(document);
  const toasts: string[] = [];
  const written: Made['written'] = [];
  const frames: unknown[][] = [];
  const context = kitContext(live, {
    library,
    data: { brandKit: () => kit },
    extra: {
      ui: { toast: (t: string) => toasts.push(t), confirmPrivateCopy: async () => true },
      render: {
        pages: async () => [],
        contactSheet: async (images, labels, options) => {
          frames.push(['sheet', images.length, [...labels], options]);
          return { data: 'sheet', mimeType: 'image/png', width: 1400, height: 900 };
        },
        pageSheet: async () => {
          throw new Error('no page sheets here');
        },
        reelFrames: async (_doc, times, options) => {
          frames.push(['frames', [...times], options]);
          return times.map(() => ({ data: 'frame', mimeType: 'image/jpeg', width: 304, height: 540 }));
        },
        reelVideo: async () => ({ mp4: new Uint8Array(1234), cover: new Uint8Array(56), duration: 12.346, width: 1080, height: 1920, hasAudio: false, warnings: ['w'] }),
      },
      files: {
        exportFolder: async (title) => `/home/ann/Downloads/Pixmora/${title} 2026-12-19 1300`,
        writeImages: async () => [],
        writeFile: async (folder, name, bytes) => {
          written.push({ folder, name, bytes: bytes.length });
          return { path: `${folder}/${name}`, bytes: bytes.length };
        },
      },
      ...extra,
    },
  });
  return { live, context, before: live.document(), toasts, written, frames };
}

describe('the reel report', () => {
  it('gives every check code the agent a hint, the short reel meaning the whole film', () => {
    const issue = (code: string): ReelIssue => ({ level: 'warning', code, message: `app says ${code}` });
    expect(issueHint(issue('too-short'))).toBe('The reel is shorter than 1 s: lengthen a scene with set_reel.');
    expect(issueHint(issue('something-new'))).toBe('app says something-new');
    expect(REEL_HINTS['over-delivery-cap']).toBeUndefined();
  });
});

describe('carousel_to_reel', () => {
  it('refuses a design that is already a reel', async () => {
    const { context } = setUp(reelOf());
    const answer = await callTool('carousel_to_reel', {}, context);
    expect(answer.text).toBe('The open design is already a reel. Change it with set_reel.');
    expect(context.opened).toEqual([]);
  });

  it.each<[string, Json, string]>([
    ['an unknown music id', { music: { mediaAssetId: 'nope' } }, 'No media-bank file has id "nope". Use list_media, or import_media for a file the person named.'],
    [
      'a photo as music',
      { music: { mediaAssetId: 'photo' } },
      `"Strand.jpg" is a photo, so it has no sound. Music comes from a video's soundtrack: pass a media-bank video (list_media with kind 'video'), or leave music out.`,
    ],
  ])('refuses %s', async (_what, args, message) => {
    const { context } = setUp(carousel());
    expect((await callTool('carousel_to_reel', args, context)).text).toBe(message);
    expect(context.opened).toEqual([]);
  });

  it('opens a new reel with the music, the brand colour and the post text but no alt texts, and a sheet of frames', async () => {
    const { context, frames } = setUp(carousel({ caption: 'Hej', hashtags: ['sommar'], altTexts: { p1: 'Alt' }, altText: 'Allt' }));
    const answer = await callTool('carousel_to_reel', { music: { mediaAssetId: 'song', fadeOut: 2 }, transition: 'slide', maxDuration: 30 }, context);
    expect(answer.isError).toBeUndefined();
    const [reel] = context.opened;
    expect(reel.title).toBe('Sommar – Reel');
    expect(reel.reel).toMatchObject({ layout: 'card', background: 'blur', maxDuration: 30, brandColor: '#2e3b36' });
    expect(reel.reel?.audio).toMatchObject({ assetId: 'song', name: 'Låt.mp4', start: 0, gain: 1, fadeIn: 0, fadeOut: 2 });
    expect(reel.social).toEqual({ caption: 'Hej', hashtags: ['sommar'], format: 'reel', aspect: '9:16' });
    expect(reel.pages[1].motion?.transition).toEqual({ type: 'slide', duration: 0.45, direction: 'left' });
    expect(answer.result).toMatchObject({ designId: reel.id, title: 'Sommar – Reel', sourceDesignId: 'd1' });
    const report = answer.result.reel as { scenes: Json[]; duration: number };
    expect(report.scenes.map((s) => [s.page, s.transition === null])).toEqual([[1, true], [2, false], [3, false]]);
    expect(frames[0]).toEqual(['frames', previewTimes(reel), { maxEdge: 540 }]);
    expect(frames[1]).toEqual(['sheet', 3, previewTimes(reel).map((t) => `${t.toFixed(1)} s`), { maxWidth: 1400 }]);
  });

  it('drops a post package that holds only alt texts', async () => {
    const { context } = setUp(carousel({ caption: ' ', hashtags: [], altTexts: { p1: 'Alt' } }));
    await callTool('carousel_to_reel', { title: 'Egen' }, context);
    expect(context.opened[0].social).toBeUndefined();
    expect(context.opened[0].title).toBe('Egen');
  });

  it('shows each of the first eight scenes 60 % into it', () => {
    const reel = reelOf(designWith(Array.from({ length: 9 }, (_, i) => pageWith(i + 1, [], { motion: { duration: 3 } }))));
    // 3 s scenes overlapping by the 0.5 s crossfade: scene k starts at 2.5 k.
    expect(previewTimes(reel)).toEqual([1.8, 4.3, 6.8, 9.3, 11.8, 14.3, 16.8, 19.3]);
  });
});

describe('set_reel', () => {
  const withTransition = (doc: DesignDocument) => ({ ...doc, pages: doc.pages.map((p, i) => (i === 2 ? { ...p, motion: { ...p.motion, transition: { type: 'slide' as const, duration: 0.8, direction: 'up' as const } } } : p)) });

  it.each<[string, Json, string]>([
    ['a transition into scene 1', { scenes: [{ page: 1, transition: 'slide' }] }, SCENE_ONE_TRANSITION],
    ['a direction into scene 1', { scenes: [{ page: 1, direction: 'up' }] }, SCENE_ONE_TRANSITION],
    ['a page past the end', { scenes: [{ page: 4, duration: 3 }] }, 'The reel has 3 scenes; page 4 does not exist.'],
    ['a photo as music', { music: { mediaAssetId: 'photo' }, layout: 'full' }, '"Strand.jpg" is a photo'],
  ])('refuses %s and changes nothing', async (_what, args, message) => {
    const { live, context, before } = setUp(reelOf());
    const answer = await callTool('set_reel', args, context);
    expect(answer.isError).toBe(true);
    expect(answer.text).toContain(message);
    expect(live.steps).toEqual([]);
    expect(live.document()).toEqual(before);
  });

  it('refuses a design that is not a reel', async () => {
    expect((await callTool('set_reel', { layout: 'full' }, setUp(carousel()).context)).text).toBe(NOT_A_REEL);
  });

  it.each<[string, Json, Json]>([
    ['a slide of 0.3 s from the default slide', { page: 2, transition: 'slide', transitionDuration: 0.3 }, { type: 'slide', duration: 0.3, direction: 'left' }],
    ['a cut', { page: 3, transition: 'cut' }, { type: 'cut', duration: 0 }],
    ['a new length on the current transition', { page: 3, transitionDuration: 1.2 }, { type: 'slide', duration: 1.2, direction: 'up' }],
    ['a direction on the current transition', { page: 3, direction: 'left' }, { type: 'slide', duration: 0.8, direction: 'left' }],
  ])('sets %s', async (_what, scene, transition) => {
    const { live, context } = setUp(withTransition(reelOf()));
    const answer = await callTool('set_reel', { scenes: [scene] }, context);
    expect(answer.isError).toBeUndefined();
    expect(live.document().pages[(scene.page as number) - 1].motion?.transition).toEqual(transition);
    expect(live.steps.map((s) => s.label)).toEqual(['AI · reel']);
    expect(answer.result.next).toBe('Look at moments with render_preview times, then export_reel.');
  });

  it('lets music win over removeMusic, and removeMusic alone take it out', async () => {
    const { live, context } = setUp(reelOf());
    await callTool('set_reel', { removeMusic: true, music: { mediaAssetId: 'song', gain: 0.5 } }, context);
    expect(live.document().reel?.audio).toMatchObject({ assetId: 'song', gain: 0.5, fadeOut: 1.5 });
    await callTool('set_reel', { removeMusic: true }, context);
    expect(live.document().reel?.audio).toBeUndefined();
    expect(live.steps).toHaveLength(2);
  });

  it('sets durations, presets and settings in one step that undo takes back', async () => {
    const { live, context, before } = setUp(reelOf());
    const answer = await callTool(
      'set_reel',
      { layout: 'full', coverTime: 2, maxDuration: 20, scenes: [{ page: 1, duration: 4, preset: 'still' }, { page: 2, duration: 'auto', preset: 'text' }] },
      context,
    );
    const after = live.document();
    expect(after.reel).toMatchObject({ layout: 'full', coverTime: 2, maxDuration: 20 });
    expect(after.pages[0].motion).toMatchObject({ duration: 4, preset: 'still' });
    expect(after.pages[1].motion?.duration).toBeUndefined();
    const report = answer.result.reel as { scenes: Json[]; settings: Json };
    expect(report.scenes.slice(0, 2).map((s) => [s.duration, s.automatic, s.preset])).toEqual([[4, false, 'still'], [expect.any(Number), true, 'text']]);
    expect(report.settings).toMatchObject({ layout: 'full' });
    expect(live.steps).toHaveLength(1);
    await live.undo();
    expect(live.document()).toEqual(before);
  });
});

describe('export_reel', () => {
  it('refuses a design that is not a reel', async () => {
    const answer = await callTool('export_reel', {}, setUp(carousel()).context);
    expect(answer.text).toBe('The open design is not a reel. Make one with carousel_to_reel, or use export_images for still pages.');
  });

  it('refuses a reel longer than its maxDuration with the hint', async () => {
    const reel = reelOf();
    const long = { ...reel, reel: { ...reel.reel!, maxDuration: 5 }, pages: reel.pages.map((p) => ({ ...p, motion: { ...p.motion, duration: 6 } })) };
    const { context, written } = setUp(long);
    const answer = await callTool('export_reel', {}, context);
    expect(answer.text).toBe(`The reel cannot be exported yet: ${REEL_HINTS['too-long']}`);
    expect(written).toEqual([]);
  });

  it('writes the film and its cover under the title into the export folder', async () => {
    const reel = { ...reelOf(), title: 'Höst: 5 "tips" / del 1' };
    const { context, written, toasts } = setUp(reel);
    const answer = await callTool('export_reel', {}, context);
    const folder = '/home/ann/Downloads/Pixmora/Höst: 5 "tips" / del 1 2026-12-19 1300';
    expect(written).toEqual([
      { folder, name: 'Höst- 5 -tips- - del 1.mp4', bytes: 1234 },
      { folder, name: 'Höst- 5 -tips- - del 1-omslag.jpg', bytes: 56 },
    ]);
    expect(answer.result).toEqual({
      folder,
      video: `${folder}/Höst- 5 -tips- - del 1.mp4`,
      cover: `${folder}/Höst- 5 -tips- - del 1-omslag.jpg`,
      duration: 12.35,
      width: 1080,
      height: 1920,
      bytes: 1234,
      hasAudio: false,
      appWarnings: ['w'],
      next: 'Tell the person where the video is, or publish it with publish_to_quarn.',
    });
    expect(toasts).toEqual(['The Reel was saved as a video.']);
  });
});

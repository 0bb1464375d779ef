import { beforeEach, describe, expect, it } from 'vitest';
import type { AppContext, IncomingFilmFacts } from '../../appContext';
import type { HandoffMode, HandoffSummary } from '../../clipvaneHandoff/plan';
import type { HandoffResult, OpenOutcome } from '../../clipvaneHandoff/run';
import { setLanguage } from '../../i18n';
import type { DesignDocument } from '../../project';
import { carouselToReel } from '../../reel/builders';
import { CLIPVANE_MEANINGS, clipvaneNext, MUSIC_NOTE } from './film';
import { callTool, designWith, fakeLiveEditor, heading, kitContext, media, pageWith } from './testKit';

type Json = Record<string, unknown>;

beforeEach(() => setLanguage('en'));

const upright = (n: number, objects: Json[]) => pageWith(n, objects, { doc: { w: 1080, h: 1920 } });
const reel = () => carouselToReel(designWith([1, 2].map((n) => pageWith(n, [heading(`h${n}`, `Rubrik ${n}`)]))), { layout: 'full' });

function setUp(document: DesignDocument, clipvane: Partial<AppContext['clipvane']> = {}, library = [media('m1', 'Strand.jpg')]) {
  const toasts: string[] = [];
  const handoffs: [string, HandoffMode][] = [];
  const sheets: unknown[] = [];
  const context = kitContext(fakeLiveEditor(document), {
    library,
    extra: {
      ui: { toast: (t: string) => toasts.push(t), confirmPrivateCopy: async () => true },
      clipvane: {
        status: async () => ({ installed: true, automation: true }),
        handoff: async (doc, mode) => {
          handoffs.push([doc.id, mode]);
          throw new Error('no hand-off in this test');
        },
        importVideo: async () => {
          throw new Error('no films in this test');
        },
        cover: async () => ({ path: '/data/covers/c.jpg', image: { data: 'cover', mimeType: 'image/jpeg', width: 540, height: 960 } }),
        showCoverSheet: async (request) => void sheets.push(request),
        ...clipvane,
      },
    },
  });
  return { context, toasts, handoffs, sheets };
}

describe('open_in_clipvane', () => {
  it.each<[string, DesignDocument, Json, string]>([
    [
      'a 4:5 carousel, naming its size',
      designWith([pageWith(1, [heading('h1', 'Hej')])]),
      {},
      'Clipvane takes reels and 9:16 designs; this design is 1080×1350. Make a reel first with carousel_to_reel, then call open_in_clipvane again.',
    ],
    [
      'layers of upright pages without words',
      designWith([upright(1, [])]),
      { mode: 'layers' },
      "No page has text that can become a layer. Add text with add_object (type 'text') first.",
    ],
    [
      'a film of pages that are no reel',
      designWith([upright(1, [heading('h1', 'Hej')])]),
      { mode: 'film' },
      "Only a reel can be sent as a finished film. Make one with carousel_to_reel, or use mode 'layers'.",
    ],
  ])('refuses %s', async (_what, document, args, message) => {
    const { context, handoffs } = setUp(document);
    expect((await callTool('open_in_clipvane', args, context)).text).toBe(message);
    expect(handoffs).toEqual([]);
  });

  const outcome = (method: OpenOutcome['method']): OpenOutcome => ({ method, placed: method === 'placed' ? 2 : 0, detail: method === 'partial' ? 'Clipvane: stopped' : null });

  it.each<[OpenOutcome['method'], string]>([
    ['placed', 'Opened in Clipvane.'],
    ['library', 'Opened in Clipvane.'],
    ['partial', 'Opened in Clipvane.'],
    ['opened', 'Opened in Clipvane.'],
    ['missing', 'The files for Clipvane are saved.'],
  ])('reports the method %s with its meaning', async (method, toast) => {
    let planned: HandoffSummary | null = null;
    const { context, toasts, handoffs } = setUp(reel(), {
      handoff: async (doc, mode): Promise<HandoffResult> => {
        handoffs.push([doc.id, mode]);
        const { buildHandoffSummary } = await import('../../clipvaneHandoff/plan');
        planned = buildHandoffSummary(doc);
        return { dir: '/home/ann/Videos/Pixmora/To Clipvane/Sommar', manifestPath: '/m.json', mode, plan: planned, layerFiles: [], filmFile: null, outcome: outcome(method) };
      },
    });
    const answer = await callTool('open_in_clipvane', {}, context);
    expect(answer.isError).toBeUndefined();
    expect(handoffs).toEqual([[expect.any(String), 'layers']]);
    expect(toasts).toEqual([toast]);
    const plan = planned as unknown as HandoffSummary;
    expect(answer.result).toMatchObject({
      mode: 'layers',
      folder: '/home/ann/Videos/Pixmora/To Clipvane/Sommar',
      manifest: '/m.json',
      film: null,
      filmKeep: null,
      clipvane: { method, placedLayers: outcome(method).placed, detail: outcome(method).detail, meaning: CLIPVANE_MEANINGS[method] },
      leftOut: { pagesWithoutLayer: plan.skippedPages, photos: plan.droppedPhotos, extraClips: plan.droppedClips },
      next: clipvaneNext(method),
    });
    expect((answer.result.layers as Json[]).map((l) => l.scene)).toEqual(plan.layers.map((l) => l.scene));
    expect(CLIPVANE_MEANINGS.missing).toContain('this computer');
  });
});

describe('import_video_for_cover', () => {
  const film = (duration: number): IncomingFilmFacts => ({ assetId: 'incoming:/home/ann/Videos/Film.mp4', path: '/home/ann/Videos/Film.mp4', name: 'Film.mp4', duration, width: 1080, height: 1920 });

  it.each<[string, Json, string]>([
    ['a relative path', { path: 'Videos/Film.mp4' }, '"Videos/Film.mp4" is not an absolute path. Ask the person for the full path of the film (e.g. /home/name/Videos/Clipvane/Film.mp4); do not guess.'],
    ['a film of another kind', { path: '/home/ann/Film.webm' }, 'Only .mp4, .mov and .m4v films can be published as a Reel. Export the film from Clipvane first.'],
    [
      'cover text without a look',
      { path: '/home/ann/Film.MOV', coverText: 'Hej', template: 'none' },
      'coverText needs a text look: pass template (e.g. reel-quiet-lower-third), or leave coverText out for a clean frame.',
    ],
  ])('refuses %s before reading anything', async (_what, args, message) => {
    let read = 0;
    const { context } = setUp(reel(), { importVideo: async () => (read++, film(5)) });
    expect((await callTool('import_video_for_cover', args, context)).text).toBe(message);
    expect(read).toBe(0);
  });

  it.each<[string, string]>([
    ['importErr.place', 'That film is in a place Pixmora does not open by name'],
    ['importErr.type', 'Only .mp4, .mov and .m4v films are taken.'],
    ['importErr.missing', 'No film exists at that path. Ask the person for the exact path; do not guess.'],
    ['importErr.access', 'Pixmora may not read that film where it is (its file permissions).'],
    ['importErr.size', 'The film is empty or larger than 4 GB.'],
    ['reel.media.unreadable', 'The film could not be read (reel.media.unreadable).'],
  ])('reads the check failure %s', async (key, message) => {
    const { context, sheets } = setUp(reel(), {
      importVideo: async () => {
        throw key;
      },
    });
    const answer = await callTool('import_video_for_cover', { path: '/home/ann/.cache/Film.mp4' }, context);
    expect(answer.text).toContain(message);
    expect(answer.text).not.toMatch(/Mac|sandbox/u);
    expect(sheets).toEqual([]);
  });

  it.each<[string, number, Json, number, string | null]>([
    ['a 0.5 s film at time 0', 0.5, {}, 0, null],
    ['a long film by default', 30, { coverText: ' Sommar ' }, 1, 'reel-quiet-lower-third'],
    ['a time past the end', 10, { coverTime: 99, template: 'reel-paper-hook' }, 9.4, 'reel-paper-hook'],
  ])('makes the cover of %s and opens the sheet', async (_what, duration, args, time, look) => {
    const covers: Json[] = [];
    const { context, sheets } = setUp(reel(), {
      importVideo: async (path) => ({ ...film(duration), path: path.replace('file://', '') }),
      cover: async (request) => {
        covers.push(request as unknown as Json);
        return { path: '/data/covers/c.jpg', image: { data: 'cover', mimeType: 'image/jpeg', width: 540, height: 960 } };
      },
    });
    const answer = await callTool('import_video_for_cover', { path: ' file:///home/ann/Videos/Film.mp4 ', ...args }, context);
    expect(answer.isError).toBeUndefined();
    const text = ((args.coverText as string | undefined) ?? '').trim();
    expect(covers).toEqual([{ ...film(duration), time, templateId: look, text }]);
    expect(sheets).toEqual([{ path: '/home/ann/Videos/Film.mp4', coverText: text, templateId: look, coverTime: time }]);
    expect(answer.result).toMatchObject({
      film: { path: '/home/ann/Videos/Film.mp4', mediaAssetId: null, name: 'Film.mp4', duration, width: 1080, height: 1920, vertical: true },
      cover: { path: '/data/covers/c.jpg', time, template: look ?? 'none', text },
    });
    expect(answer.result.next).toContain('"Publicera som Reel …"');
    expect(answer.result.next).toContain(MUSIC_NOTE);
    expect(answer.content.filter((c) => c.type === 'image')).toEqual([{ type: 'image', data: 'cover', mimeType: 'image/jpeg' }]);
  });

  it('names the media-bank entry of a film that is already there', async () => {
    const { context } = setUp(reel(), { importVideo: async () => ({ ...film(5), assetId: 'v1' }) }, [media('v1', 'Film.mp4', { kind: 'video' })]);
    const answer = await callTool('import_video_for_cover', { path: '/home/ann/Videos/Film.mp4' }, context);
    expect((answer.result.film as Json).mediaAssetId).toBe('v1');
  });
});

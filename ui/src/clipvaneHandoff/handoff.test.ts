import { afterEach, describe, expect, it, vi } from 'vitest';
import { setLanguage } from '../i18n';
import type { DesignDocument, DesignPage } from '../project/model';
import { page, reel } from '../reel/fixtures';
import type { MotionVideo, PageMotion } from '../reel/model';
import { clipvaneErrorText, importErrorText } from './errors';
import {
  buildHandoffRecord,
  buildHandoffSummary,
  clipFileName,
  filmStem,
  isClipvaneEligible,
  layerCanvas,
  layerFileName,
  recordText,
} from './plan';
import { runClipvaneHandoff, type HandoffDeps } from './run';
import { handoffStore } from './store';

const UPRIGHT = { w: 1080, h: 1920 };

const text = (t: string, top = 100, extra: Record<string, unknown> = {}) => ({ type: 'Textbox', left: 100, top, width: 800, height: 80, text: t, ...extra });
const image = (extra: Record<string, unknown> = {}) => ({ type: 'Image', left: 0, top: 0, width: 1080, height: 1920, src: 'x.jpg', ...extra });
const rect = (extra: Record<string, unknown>) => ({ type: 'Rect', left: 0, top: 0, width: 1080, height: 1920, fill: '#112233', ...extra });
const canvasOf = (...objects: object[]) => JSON.stringify({ version: '7.4.0', background: '#000000', objects });

const clip = (extra: Partial<MotionVideo> = {}): MotionVideo => ({
  id: 'v1',
  assetId: 'asset-1',
  path: '/media/Strand film.MOV',
  name: 'Strand film.MOV',
  trimIn: 0,
  muted: false,
  gain: 1,
  target: 'page',
  fit: 'cover',
  ...extra,
});

const cut = { type: 'cut', duration: 0 } as const;
const upright = (id: string, canvas: string, motion?: PageMotion): DesignPage => page(id, motion, canvas, UPRIGHT);

// Three pages joined by cuts: 0–3 s, 3–9 s, 9–12 s; the only clip is on page 2.
function threePageReel(): DesignDocument {
  return reel([
    upright('p1', canvasOf(text('Först')), { duration: 3 }),
    upright('p2', canvasOf(image(), text('Mitten här')), { duration: 6, transition: cut, videos: [clip({ trimIn: 2 })] }),
    upright('p3', canvasOf(text('Sist')), { duration: 3, transition: cut }),
  ]);
}

afterEach(() => setLanguage('en'));

describe('handoffStore', () => {
  it('numbers incoming requests from the one that is open', () => {
    const { openIncoming, closeIncoming } = handoffStore.getState();
    closeIncoming();
    openIncoming({ path: '/a.mp4', source: 'link', trusted: false });
    expect(handoffStore.getState().incoming?.nonce).toBe(1);
    openIncoming({ path: '/a.mp4', source: 'link', trusted: false });
    expect(handoffStore.getState().incoming).toMatchObject({ path: '/a.mp4', nonce: 2 });
    closeIncoming();
    openIncoming({ path: '/b.mov', source: 'finder', trusted: true, coverTime: 2 });
    expect(handoffStore.getState().incoming).toEqual({ path: '/b.mov', source: 'finder', trusted: true, coverTime: 2, nonce: 1 });
    closeIncoming();
  });
});

describe('the hand-off plan', () => {
  it.each([
    ['a 4:5 carousel', false, { pages: [page('a'), page('b')] }],
    ['one upright page', true, { pages: [upright('a', canvasOf())] }],
    ['a reel of 4:5 pages', true, reel([page('a')])],
    ['nothing', false, { pages: [] }],
  ])('%s is eligible: %s', (_name, eligible, doc) => {
    expect(isClipvaneEligible(doc as DesignDocument)).toBe(eligible);
  });

  it('a three-page reel with a clip on page 2 gives one layer from 0 to 6 s and the clip as film', () => {
    const plan = buildHandoffSummary(threePageReel());
    expect(plan.layers).toHaveLength(1);
    expect(plan.layers[0]).toMatchObject({ pageId: 'p2', scene: 2, start: 0, duration: 6, text: 'Mitten här', doc: UPRIGHT });
    expect(plan.layers[0].file).toBe('02 Mitten här 0.0–6.0 s.png');
    expect(plan.skippedPages).toBe(2);
    expect(plan.duration).toBe(6);
    expect(plan.droppedPhotos).toBe(0);
    expect(plan.clip).toEqual({ assetId: 'asset-1', path: '/media/Strand film.MOV', name: 'Strand film.MOV', file: 'Strand film.mov', keep: { start: 2, end: 8 } });
    // The photo under the text is not part of the layer.
    expect(JSON.parse(plan.layers[0].canvas)).toEqual({ version: '7.4.0', objects: [text('Mitten här')] });

    const record = buildHandoffRecord(plan, { mode: 'layers', film: { file: plan.clip!.file, kind: 'clip' }, cover: null }, new Date(Date.UTC(2026, 11, 19, 9, 5, 3, 7)));
    expect(Object.keys(record)).toEqual(['format', 'version', 'createdAt', 'source', 'canvas', 'duration', 'film', 'layers', 'cover', 'social']);
    expect(record).toMatchObject({
      createdAt: '2026-12-19T09:05:03.007Z',
      canvas: { width: 1080, height: 1920, fps: 30, aspect: '9:16' },
      duration: 6,
      film: { file: 'Strand film.mov', kind: 'clip', keep: { start: 2, end: 8 }, textBurnedIn: false },
      layers: [{ file: '02 Mitten här 0.0–6.0 s.png', kind: 'text', scene: 2, start: 0, duration: 6, frame: { x: 0, y: 0, width: 1080, height: 1920 }, text: 'Mitten här' }],
      cover: null,
      social: null,
    });
    expect(recordText(record).endsWith('}\n')).toBe(true);
    expect(recordText(record)).toContain('\n  "format": "pixmora.clipvane-handoff",\n');
  });

  it('skips card pages, pages without text and scenes too short inside the clip, and counts what is dropped', () => {
    const doc = reel(
      [
        page('card', { duration: 3 }, canvasOf(text('På kort'))),
        upright('empty', canvasOf(image(), text('   ')), { duration: 3, transition: cut }),
        upright('clip', canvasOf(text('Klipp')), { duration: 4, transition: cut, videos: [clip(), clip({ id: 'v2', assetId: 'asset-2' })] }),
        upright('late', canvasOf(image({ visible: false }), text('Sen')), { duration: 2, transition: cut }),
      ],
      { layout: 'card' },
    );
    const plan = buildHandoffSummary(doc);
    expect(plan.layers.map((l) => l.pageId)).toEqual(['clip', 'late']);
    expect(plan.skippedPages).toBe(2);
    expect(plan.clip).toBeNull();
    expect(plan.droppedClips).toBe(1);
    expect(plan.droppedPhotos).toBe(1);
    expect(plan.duration).toBe(12);
    expect(plan.layers[1]).toMatchObject({ start: 10, duration: 2 });

    // With one clip on page 3 (6–10 s), page 4 lies past its end and page 3 is the whole layer.
    const one = { ...doc, pages: doc.pages.map((p) => (p.id === 'clip' ? { ...p, motion: { ...p.motion, videos: [clip()] } } : p)) };
    const single = buildHandoffSummary(one);
    expect(single.layers.map((l) => [l.pageId, l.start, l.duration])).toEqual([['clip', 0, 4]]);
    expect(single.skippedPages).toBe(3);
    expect(single.clip?.keep).toBeNull();
  });

  it('a single upright page that is no reel lasts at least 5 s and goes as layers', () => {
    const doc: DesignDocument = { v: 2, id: 'd', title: 'Ett inlägg', kind: 'social', activePageId: 'a', pages: [upright('a', canvasOf(text('Hej')))] };
    const plan = buildHandoffSummary(doc);
    expect(plan).toMatchObject({ isReel: false, canRenderFilm: false, mode: 'layers', width: 1080, height: 1920, fps: 30 });
    expect(plan.layers[0].duration).toBeGreaterThanOrEqual(5);
    expect(plan.duration).toBe(plan.layers[0].duration);
  });

  it('keeps a page\'s shapes over leading backgrounds that are not opaque', () => {
    const frame = UPRIGHT;
    const kept = (...objects: object[]) => JSON.parse(layerCanvas(canvasOf(...objects), frame) ?? 'null')?.objects.map((o: { type: string }) => o.type);
    expect(kept(rect({}), image(), { type: 'Rect', pxmRole: 'image-placeholder' }, text('A'))).toEqual(['Textbox']);
    expect(kept(rect({ opacity: 0.9 }), text('A'))).toEqual(['Rect', 'Textbox']);
    expect(kept(rect({ fill: 'rgba(0, 0, 0, 0.5)' }), text('A'))).toEqual(['Rect', 'Textbox']);
    expect(kept(rect({ fill: 'rgba(0, 0, 0, 0.99)' }), rect({ fill: 'rgb(1,2,3)' }), text('A'))).toEqual(['Textbox']);
    expect(kept(text('A'), rect({}))).toEqual(['Textbox', 'Rect']);
    expect(layerCanvas(canvasOf(rect({ width: 500 }), text('A', 10, { visible: false })), frame)).toBeNull();
    expect(layerCanvas('not json', frame)).toBeNull();
  });
});

describe('file names', () => {
  it.each([
    ['en', 2, 'Hello, world! (and more) here', 3.5, 3.5, '02 Hello world and more 3.5–7.0 s.png'],
    ['sv', 2, 'Hej världen', 3.5, 3.5, '02 Hej världen 3,5–7,0 s.png'],
    ['sv', 12, '— · —', 0, 0.04, '12 0,0–0,0 s.png'],
    ['en', 1, 'Över–under och sånt', 1.25, 2, '01 Över–under och sånt 1.3–3.3 s.png'],
    ['en', 3, 'Supercalifragilisticexpialidocious ordentligtlångtordsomintetarslut', 0, 1, '03 Supercalifragilisticexpialidocious orden 0.0–1.0 s.png'],
  ])('%s: scene %i', (language, scene, words, start, length, name) => {
    setLanguage(language as 'sv' | 'en');
    expect(layerFileName(scene, words, start, length)).toBe(name);
  });

  it.each([
    ['Sommar.MP4', undefined, 'Sommar.mp4'],
    [undefined, '/media/klipp/strand.m4v', 'strand.m4v'],
    [undefined, undefined, 'film.mov'],
    ['..dold: del 1/2.avi', undefined, 'dold del 1 2.mov'],
    ['...', undefined, 'film.mov'],
    ['e\u0301tude.mov', undefined, '\u00e9tude.mov'],
  ])('clip %s at %s is %s', (name, path, file) => {
    expect(clipFileName(name, path)).toBe(file);
  });

  it('film stems', () => {
    expect(filmStem('  Sommar: "bästa" <del>  ')).toBe('Sommar bästa del');
    expect(filmStem('...')).toBe('Reel');
    expect(Array.from(filmStem('å'.repeat(90)))).toHaveLength(70);
  });
});

describe('runClipvaneHandoff', () => {
  function fakeDeps(overrides: Partial<HandoffDeps> = {}) {
    const calls: { command: string; args: unknown; headers?: Record<string, string> }[] = [];
    const invoke = vi.fn(async (command: string, args?: unknown, options?: { headers?: Record<string, string> }) => {
      calls.push({ command, args, headers: options?.headers });
      if (command === 'clipvane_prepare') return { token: 't0k', dir: '/films/To Clipvane/R' };
      if (command === 'clipvane_write') return `/films/To Clipvane/R/${decodeURIComponent(options!.headers!['x-handoff-name'])}`;
      if (command === 'clipvane_copy_media') return '/films/To Clipvane/R/copy';
      if (command === 'clipvane_open') return { method: 'placed', placed: 1, detail: null };
      throw new Error(`unexpected ${command}`);
    });
    const deps: HandoffDeps = { invoke: invoke as unknown as HandoffDeps['invoke'], renderLayer: async () => ({ png: Promise.resolve(new Uint8Array([0x89, 0x50])) }), ...overrides };
    return { deps, calls };
  }

  it('writes the layers, copies the clip, writes the record and opens the package', async () => {
    setLanguage('sv');
    const { deps, calls } = fakeDeps();
    const progress: string[] = [];
    const result = await runClipvaneHandoff(
      { ...threePageReel(), social: { caption: 'Sol', hashtags: [] } },
      { mode: 'layers', mediaPath: (id) => (id === 'asset-1' ? '/data/media/strand.mov' : null), onProgress: (p) => progress.push(`${p.step} ${p.label}`), now: () => new Date(0) },
      deps,
    );
    expect(calls.map((c) => c.command)).toEqual(['clipvane_prepare', 'clipvane_write', 'clipvane_copy_media', 'clipvane_write', 'clipvane_open']);
    expect(calls[1].headers).toEqual({ 'x-handoff-token': 't0k', 'x-handoff-name': encodeURIComponent('02 Mitten här 0,0–6,0 s.png') });
    expect(calls[2].args).toEqual({ token: 't0k', source: '/data/media/strand.mov', name: 'Strand film.mov' });
    expect(calls[3].headers?.['x-handoff-name']).toBe('clipvane-handoff.json');
    const record = JSON.parse(new TextDecoder().decode(calls[3].args as Uint8Array));
    expect(record.social).toEqual({ caption: 'Sol', hashtags: [] });
    expect(record.createdAt).toBe('1970-01-01T00:00:00.000Z');
    expect(calls[4].args).toEqual({
      token: 't0k',
      plan: { title: 'R', film: 'Strand film.mov', filmKeep: { start: 2, end: 8 }, overlays: [{ name: '02 Mitten här 0,0–6,0 s.png', start: 0, duration: 6 }] },
    });
    expect(progress).toEqual(['layers Textlager 1 av 1', 'clip Kopierar originalfilmen …', 'open Öppnar Clipvane …']);
    expect(result).toMatchObject({ dir: '/films/To Clipvane/R', manifestPath: '/films/To Clipvane/R/clipvane-handoff.json', layerFiles: ['02 Mitten här 0,0–6,0 s.png'], filmFile: 'Strand film.mov', outcome: { method: 'placed' } });
  });

  it('a cancel while layers are written stops before the next layer and never opens', async () => {
    const controller = new AbortController();
    const doc = reel([upright('a', canvasOf(text('Ett')), { duration: 2 }), upright('b', canvasOf(text('Två')), { duration: 2, transition: cut }), upright('c', canvasOf(text('Tre')), { duration: 2, transition: cut })]);
    let rendered = 0;
    const { deps, calls } = fakeDeps({
      renderLayer: async () => {
        rendered += 1;
        if (rendered === 2) controller.abort();
        return { png: Promise.resolve(new Uint8Array([1])) };
      },
    });
    const run = runClipvaneHandoff(doc, { mode: 'layers', signal: controller.signal }, deps);
    await expect(run).rejects.toMatchObject({ name: 'AbortError', message: 'Canceled.' });
    // The layer being written when the cancel came is finished; nothing after it.
    expect(calls.map((c) => c.command)).toEqual(['clipvane_prepare', 'clipvane_write', 'clipvane_write']);
  });

  it.each([
    ['layers without text', 'layers', reel([upright('a', canvasOf(image()))]), 'clipvaneErr.noLayers', []],
    ['a finished film of no reel', 'film', { v: 2, id: 'd', title: 'x', kind: 'social', activePageId: 'a', pages: [upright('a', canvasOf(text('Hej')))] }, 'clipvaneErr.noFilm', []],
    ['a clip the library lost, with no stored path', 'layers', reel([upright('a', canvasOf(text('Hej')), { videos: [clip({ path: undefined })] })]), 'clipvaneErr.source', ['clipvane_prepare', 'clipvane_write']],
  ] as const)('%s fails with %s', async (_name, mode, doc, error, commands) => {
    const { deps, calls } = fakeDeps();
    await expect(runClipvaneHandoff(doc as DesignDocument, { mode, mediaPath: () => null }, deps)).rejects.toThrow(error);
    expect(calls.map((c) => c.command)).toEqual(commands);
  });

  describe('layers packed while later ones are drawn', () => {
    const fivePages = () =>
      reel(['Ett', 'Två', 'Tre', 'Fyra', 'Fem'].map((words, i) => upright(`p${i}`, canvasOf(text(words)), { duration: 2, ...(i > 0 ? { transition: cut } : {}) })));
    // Each layer's bytes come when the test says; the log shows draws and writes in the order they happen.
    function packedByHand(results: (Uint8Array | null)[]) {
      const log: string[] = [];
      const release: (() => void)[] = [];
      let drawn = 0;
      const renderLayer = async () => {
        const k = drawn++;
        log.push(`draw ${k + 1}`);
        return { png: new Promise<Uint8Array | null>((resolve) => release.push(() => resolve(results[k]))) };
      };
      return { log, release, renderLayer };
    }
    const writes = (calls: { command: string; headers?: Record<string, string> }[]) =>
      calls
        .filter((c) => c.command === 'clipvane_write')
        .map((c) => decodeURIComponent(c.headers!['x-handoff-name']))
        .filter((name) => name.endsWith('.png'))
        .map((name) => name.slice(0, 2));

    it('draws up to three ahead, and writes in layer order whichever is packed first', async () => {
      const hand = packedByHand(Array.from({ length: 5 }, () => new Uint8Array([1])));
      const { deps, calls } = fakeDeps({ renderLayer: hand.renderLayer });
      const run = runClipvaneHandoff(fivePages(), { mode: 'layers' }, deps);
      await vi.waitFor(() => expect(hand.log).toEqual(['draw 1', 'draw 2', 'draw 3']));
      hand.release[2]();
      hand.release[1]();
      await Promise.resolve();
      expect(writes(calls)).toEqual([]); // the first is not packed yet
      hand.release[0]();
      await vi.waitFor(() => expect(hand.log).toHaveLength(5));
      hand.release[3]();
      hand.release[4]();
      const result = await run;
      expect(writes(calls)).toEqual(['01', '02', '03', '04', '05']);
      expect(result.layerFiles.map((f) => f.slice(0, 2))).toEqual(['01', '02', '03', '04', '05']);
    });

    // The pixels held while layers wait to be packed stay within three whole layers' worth.
    it.each([
      ['whole layers', 1, ['draw 1', 'draw 2', 'draw 3']],
      ['layers of nine tenths of the page', 0.9, ['draw 1', 'draw 2', 'draw 3', 'draw 4']],
      ['layers of a quarter of the page', 0.25, ['draw 1', 'draw 2', 'draw 3', 'draw 4', 'draw 5']],
    ])('%s: drawn ahead while none is packed', async (_name, share, drawn) => {
      const hand = packedByHand(Array.from({ length: 5 }, () => new Uint8Array([1])));
      const { deps, calls } = fakeDeps({ renderLayer: async () => ({ ...(await hand.renderLayer()), pixelBytes: Math.round(share * 1080 * 1920 * 4) }) });
      const run = runClipvaneHandoff(fivePages(), { mode: 'layers' }, deps);
      await vi.waitFor(() => expect(hand.log).toEqual(drawn));
      await new Promise((r) => setTimeout(r, 20));
      expect(hand.log).toEqual(drawn);
      hand.release.forEach((go) => go());
      await vi.waitFor(() => expect(hand.log).toHaveLength(5));
      hand.release.forEach((go) => go());
      await run;
      expect(writes(calls)).toEqual(['01', '02', '03', '04', '05']);
    });

    it('writes a layer packed in a task of its own before the drawing that settles in promises alone goes on', async () => {
      const log: string[] = [];
      let drawn = 0;
      const { deps, calls } = fakeDeps({
        renderLayer: async () => {
          log.push(`draw ${++drawn}`);
          // Packed as a worker's answer comes: a message, in a task of the page, not a promise's turn.
          const answer = new MessageChannel();
          const png = new Promise<Uint8Array>((resolve) => {
            answer.port1.onmessage = () => {
              answer.port1.close();
              resolve(new Uint8Array([1]));
            };
          });
          answer.port2.postMessage(null);
          return { png, pixelBytes: 1 };
        },
      });
      const invoke = deps.invoke;
      deps.invoke = ((command: string, args?: unknown, options?: { headers?: Record<string, string> }) => {
        const name = decodeURIComponent(options?.headers?.['x-handoff-name'] ?? '');
        if (name.endsWith('.png')) log.push(`write ${name.slice(0, 2)}`);
        return invoke(command, args as never, options);
      }) as HandoffDeps['invoke'];
      await runClipvaneHandoff(fivePages(), { mode: 'layers' }, deps);
      expect(writes(calls)).toEqual(['01', '02', '03', '04', '05']);
      // Each layer is written before the one two after it is drawn.
      expect(log.indexOf('write 01')).toBeLessThan(log.indexOf('draw 3'));
      expect(log.indexOf('write 03')).toBeLessThan(log.indexOf('draw 5'));
    });

    it('writes a packed layer while the next one is drawn', async () => {
      let drawSecond: () => void = () => {};
      let drawn = 0;
      const { deps, calls } = fakeDeps({
        renderLayer: async () => {
          if (++drawn === 2) await new Promise<void>((r) => (drawSecond = r));
          return { png: Promise.resolve(new Uint8Array([1])) };
        },
      });
      const run = runClipvaneHandoff(fivePages(), { mode: 'layers' }, deps);
      // The second drawing starts a task after the first write may have gone: wait for both.
      await vi.waitFor(() => {
        expect(writes(calls)).toEqual(['01']);
        expect(drawn).toBe(2);
      });
      drawSecond();
      await run;
      expect(writes(calls)).toEqual(['01', '02', '03', '04', '05']);
    });

    it('sends later layers while an earlier one waits for the disk, and a failed write fails the hand-off', async () => {
      let drawn = 0;
      let diskFree: () => void = () => {};
      const { deps, calls } = fakeDeps({
        renderLayer: async () => {
          drawn++;
          return { png: Promise.resolve(new Uint8Array([1])) };
        },
      });
      const invoke = deps.invoke;
      deps.invoke = (async (command: string, args?: unknown, options?: { headers?: Record<string, string> }) => {
        const name = decodeURIComponent(options?.headers?.['x-handoff-name'] ?? '');
        if (name.startsWith('01')) await new Promise<void>((r) => (diskFree = r));
        if (name.startsWith('03')) {
          calls.push({ command, args, headers: options?.headers });
          throw 'clipvaneErr.write';
        }
        return invoke(command, args as never, options);
      }) as HandoffDeps['invoke'];
      const run = runClipvaneHandoff(fivePages(), { mode: 'layers' }, deps);
      await vi.waitFor(() => expect(writes(calls)).toEqual(['02', '03']));
      // The failure stops the drawing and the sending; the first layer's write still ends.
      await new Promise((r) => setTimeout(r, 20));
      expect(drawn).toBe(3);
      diskFree();
      await expect(run).rejects.toBe('clipvaneErr.write');
      expect(writes(calls)).toEqual(['02', '03', '01']);
      expect(calls.map((c) => c.command)).not.toContain('clipvane_open');
    });

    it('sends each write without waiting for the one before it to be answered, four awaiting answers at most, the record after all', async () => {
      const answers: (() => void)[] = [];
      const { deps, calls } = fakeDeps();
      const invoke = deps.invoke;
      deps.invoke = (async (command: string, args?: unknown, options?: { headers?: Record<string, string> }) => {
        const answer = invoke(command, args as never, options);
        if (decodeURIComponent(options?.headers?.['x-handoff-name'] ?? '').endsWith('.png')) await new Promise<void>((r) => answers.push(r));
        return answer;
      }) as HandoffDeps['invoke'];
      const run = runClipvaneHandoff(fivePages(), { mode: 'layers' }, deps);
      await vi.waitFor(() => expect(writes(calls)).toEqual(['01', '02', '03', '04']));
      await new Promise((r) => setTimeout(r, 20));
      expect(writes(calls)).toHaveLength(4);
      answers[1]();
      await vi.waitFor(() => expect(writes(calls)).toEqual(['01', '02', '03', '04', '05']));
      answers[0]();
      answers[2]();
      answers[4]();
      await new Promise((r) => setTimeout(r, 20));
      // The record waits for the last layer's answer.
      expect(calls.at(-1)?.headers?.['x-handoff-name']).not.toBe('clipvane-handoff.json');
      answers[3]();
      const result = await run;
      expect(calls.slice(-2).map((c) => c.headers?.['x-handoff-name'] ?? c.command)).toEqual(['clipvane-handoff.json', 'clipvane_open']);
      expect(result.layerFiles.map((f) => f.slice(0, 2))).toEqual(['01', '02', '03', '04', '05']);
    });

    it('draws while the package is made, writing nothing before it is, nor into one that was not made', async () => {
      for (const made of [true, false]) {
        let prepare: (ok: boolean) => void = () => {};
        const hand = packedByHand(Array.from({ length: 5 }, () => new Uint8Array([1])));
        const { deps, calls } = fakeDeps({ renderLayer: hand.renderLayer });
        const invoke = deps.invoke;
        deps.invoke = (async (command: string, args?: unknown, options?: { headers?: Record<string, string> }) => {
          if (command === 'clipvane_prepare') {
            calls.push({ command, args });
            if (!(await new Promise<boolean>((r) => (prepare = r)))) throw 'clipvaneErr.write';
            return { token: 't0k', dir: '/films/To Clipvane/R' };
          }
          return invoke(command, args as never, options);
        }) as HandoffDeps['invoke'];
        const run = runClipvaneHandoff(fivePages(), { mode: 'layers' }, deps);
        run.catch(() => {});
        await vi.waitFor(() => expect(hand.log).toEqual(['draw 1', 'draw 2', 'draw 3']));
        hand.release.forEach((go) => go());
        await vi.waitFor(() => expect(hand.log).toHaveLength(5));
        hand.release.forEach((go) => go());
        await new Promise((r) => setTimeout(r, 20));
        expect(writes(calls)).toEqual([]);
        prepare(made);
        if (made) {
          await run;
          expect(writes(calls)).toEqual(['01', '02', '03', '04', '05']);
        } else {
          await expect(run).rejects.toBe('clipvaneErr.write');
          expect(calls.map((c) => c.command)).toEqual(['clipvane_prepare']);
        }
      }
    });

    it('a layer packed as nothing stops the hand-off there, before anything after it is written', async () => {
      const hand = packedByHand([new Uint8Array([1]), null, new Uint8Array([1]), new Uint8Array([1]), new Uint8Array([1])]);
      const { deps, calls } = fakeDeps({ renderLayer: hand.renderLayer });
      const run = runClipvaneHandoff(fivePages(), { mode: 'layers' }, deps);
      await vi.waitFor(() => expect(hand.release).toHaveLength(3));
      hand.release.forEach((go) => go());
      await expect(run).rejects.toThrow('clipvaneErr.invalid');
      expect(writes(calls)).toEqual(['01']);
      expect(calls.some((c) => c.command === 'clipvane_open')).toBe(false);
    });

    it('a cancel writes the layers drawn before it and no other', async () => {
      const controller = new AbortController();
      const hand = packedByHand(Array.from({ length: 5 }, () => new Uint8Array([1])));
      const { deps, calls } = fakeDeps({
        renderLayer: async () => {
          const drawn = await hand.renderLayer();
          if (hand.log.length === 2) controller.abort();
          return drawn;
        },
      });
      const run = runClipvaneHandoff(fivePages(), { mode: 'layers', signal: controller.signal }, deps);
      await vi.waitFor(() => expect(hand.release).toHaveLength(2));
      hand.release.forEach((go) => go());
      await expect(run).rejects.toMatchObject({ name: 'AbortError' });
      expect(hand.log).toEqual(['draw 1', 'draw 2']);
      expect(writes(calls)).toEqual(['01', '02']);
    });
  });

  it('a layer the web view cannot encode is an invalid hand-off', async () => {
    const { deps } = fakeDeps({ renderLayer: async () => ({ png: Promise.resolve(null) }) });
    await expect(runClipvaneHandoff(threePageReel(), { mode: 'layers' }, deps)).rejects.toThrow('clipvaneErr.invalid');
  });

  it('film mode writes the rendered film and its cover and records them', async () => {
    setLanguage('en');
    const renderFilm = vi.fn(async (_doc: DesignDocument, options: { onProgress?: (p: { phase: string; frame: number; frameCount: number; progress: number }) => void }) => {
      options.onProgress?.({ phase: 'video', frame: 3, frameCount: 10, progress: 0.5 });
      return { mp4: new Blob([new Uint8Array([0, 0, 0, 0x18, 0x66, 0x74, 0x79, 0x70])]), cover: new Blob([new Uint8Array([0xff, 0xd8, 0xff])]), duration: 11.9996, coverTime: 1 };
    });
    const { deps, calls } = fakeDeps({ renderFilm });
    const progress: string[] = [];
    const result = await runClipvaneHandoff({ ...threePageReel(), title: 'Sommar: final' }, { mode: 'film', onProgress: (p) => progress.push(`${p.step} ${p.progress} ${p.label}`) }, deps);
    expect(calls.map((c) => c.headers?.['x-handoff-name'] ?? c.command)).toEqual([
      'clipvane_prepare',
      encodeURIComponent('Sommar final.mp4'),
      encodeURIComponent('Sommar final cover.jpg'),
      'clipvane-handoff.json',
      'clipvane_open',
    ]);
    const record = JSON.parse(new TextDecoder().decode(calls[3].args as Uint8Array));
    expect(record).toMatchObject({ duration: 12, film: { file: 'Sommar final.mp4', kind: 'reel', keep: null, textBurnedIn: true }, layers: [], cover: { file: 'Sommar final cover.jpg', time: 1 } });
    expect((calls[4].args as { plan: unknown }).plan).toEqual({ title: 'Sommar: final', film: 'Sommar final.mp4', filmKeep: null, overlays: [] });
    expect(progress[0]).toBe('film 0.475 Frame 3 of 10');
    expect(result.filmFile).toBe('Sommar final.mp4');
  });
});

describe('error texts', () => {
  it('turn the hand-off and incoming keys into texts in both languages and leave others', () => {
    setLanguage('sv');
    expect(clipvaneErrorText('clipvaneErr.expired')).toBe('Det tog för lång tid. Försök igen.');
    expect(clipvaneErrorText(new Error('clipvaneErr.noFilm'))).toBe('Bara en Reel kan skickas som färdig film.');
    setLanguage('en');
    expect(clipvaneErrorText('clipvaneErr.missing')).toBe("Clipvane isn't on this computer.");
    expect(importErrorText('importErr.type')).toBe('Pixmora accepts MP4, MOV and M4V.');
    expect(clipvaneErrorText('importErr.type')).toBeNull();
    expect(importErrorText('clipvaneErr.write')).toBeNull();
    expect(clipvaneErrorText('toString')).toBeNull();
    expect(clipvaneErrorText(42)).toBeNull();
  });
});


import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { setLanguage, translate } from '../i18n';
import { ReelRenderError, abortError } from './errors';
import {
  REEL_DIR_KEY,
  formatMegabytes,
  paceProgress,
  reelErrorText,
  reelFolderLabel,
  reelFolderShortLabel,
  reelProgressLabel,
  reelTimeLeft,
  setStoredReelFolder,
  storedReelFolder,
} from './exportUtils';
import { FrameRequestQueue, PreviewAudio, ReelPreviewPlayer, previewErrorText, type AudioLike, type FrameRendererLike } from './previewPlayer';
import { buildReelPlan, type ReelPlan } from './engine';
import { page, reel } from './fixtures';
import { isTypingTarget, musicStartMax, reelKeyAction, scrubKey } from './viewRules';

beforeAll(() => setLanguage('en'));
afterEach(() => setLanguage('en'));

function memoryStorage(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial));
  return {
    getItem: (k: string) => data.get(k) ?? null,
    setItem: (k: string, v: string) => void data.set(k, v),
    removeItem: (k: string) => void data.delete(k),
    data,
  };
}

describe('export utilities', () => {
  const movies = { path: '/home/me/Videos/Pixmora', place: 'movies' as const };

  it('label folders by place or by their last two parts', () => {
    expect(reelFolderLabel(null, movies)).toBe(translate('reel.folder.movies'));
    expect(reelFolderLabel('/home/me/Videos/Pixmora/', movies)).toBe(translate('reel.folder.movies'));
    expect(reelFolderLabel('/home/me/Films/Done', movies)).toBe('Films › Done');
    expect(reelFolderLabel('/Films', movies)).toBe('Films');
    expect(reelFolderLabel('/', movies)).toBe('/');
    expect(reelFolderShortLabel(movies)).toBe(translate('reel.folder.moviesShort'));
  });

  it('remember the chosen folder; blank or failing storage means the default', () => {
    const storage = memoryStorage();
    setStoredReelFolder('/x/y', storage);
    expect(storage.data.get(REEL_DIR_KEY)).toBe('/x/y');
    expect(storedReelFolder(storage)).toBe('/x/y');
    setStoredReelFolder(null, storage);
    expect(storedReelFolder(storage)).toBeNull();
    expect(storedReelFolder(memoryStorage({ [REEL_DIR_KEY]: '  ' }))).toBeNull();
    const broken = { getItem: () => { throw new Error('x'); }, setItem: () => { throw new Error('x'); }, removeItem: () => {} };
    expect(storedReelFolder(broken)).toBeNull();
    expect(() => setStoredReelFolder('/a', broken)).not.toThrow();
  });

  // [fraction, elapsed ms, seconds left]
  it.each([
    [0.5, 10000, 10],
    [0.05, 10000, null],
    [0.5, 1000, null],
    [1, 10000, null],
    [0.99, 10000, 1],
    [0.25, 6000, 18],
  ])('time left at %s after %s ms is %s', (fraction, elapsed, left) => {
    expect(reelTimeLeft(fraction, elapsed)).toBe(left);
  });

  it('formats megabytes with the language decimal separator', () => {
    expect(formatMegabytes(12_345_678)).toBe('12.3 MB');
    expect(formatMegabytes(0)).toBe('0.0 MB');
    setLanguage('sv');
    expect(formatMegabytes(12_345_678)).toBe('12,3 MB');
  });

  it('turns errors into texts: cancels, reel errors, the table whole or by prefix, else the central text', () => {
    expect(reelErrorText(abortError())).toBe(translate('reel.error.exportCanceled'));
    expect(reelErrorText(new ReelRenderError('too-large', 'Too big'))).toBe('Too big');
    expect(reelErrorText('reelErr.write')).toBe(translate('reel.exportErr.write'));
    expect(reelErrorText('reelErr.folder: /x')).toBe(translate('reel.exportErr.folder'));
    expect(reelErrorText(new Error('shareErr.count'))).toBe(translate('reel.exportErr.shareCount'));
    expect(reelErrorText('something odd')).toBe('something odd');
  });

  it('labels progress by phase and attempt', () => {
    const p = (phase: 'prepare' | 'audio' | 'video' | 'finish', attempt = 1) => ({ phase, frame: 3, frameCount: 90, progress: 0.1, attempt });
    expect(reelProgressLabel(null)).toBe(translate('reel.progress.preparing'));
    expect(reelProgressLabel(p('prepare'))).toBe(translate('reel.progress.preparing'));
    expect(reelProgressLabel(p('audio'))).toBe(translate('reel.progress.mixing'));
    expect(reelProgressLabel(p('video'))).toBe('Frame 3 of 90');
    expect(reelProgressLabel(p('video', 2))).toBe(translate('reel.progress.retrying'));
    expect(reelProgressLabel(p('finish'))).toBe(translate('reel.progress.saving'));
  });
});

describe('the running sheet\'s progress', () => {
  afterEach(() => vi.useRealTimers());
  const report = (phase: 'prepare' | 'audio' | 'video' | 'finish', frame = 0, attempt = 1) => ({ phase, frame, frameCount: 900, progress: frame / 900, attempt });
  const label = (p: ReturnType<typeof report> | null) => (p ? `${p.phase}${p.attempt > 1 ? `#${p.attempt}` : ''}:${p.frame}` : 'none');

  it('shows a new phase or attempt at once and frame reports at the next tick, then stops', () => {
    vi.useFakeTimers({ now: 0 });
    const shown: string[] = [];
    const pace = paceProgress((p) => shown.push(`${Date.now()} ${label(p)}`));
    const at = (ms: number, p: ReturnType<typeof report>) => {
      vi.advanceTimersByTime(ms - Date.now());
      pace.report(p);
    };
    at(0, report('prepare'));
    for (let f = 1; f <= 8; f++) at(50 + f * 50, report('video', f));
    at(600, report('video', 1, 2));
    vi.advanceTimersByTime(400);
    pace.stop();
    vi.advanceTimersByTime(2000);
    expect(shown).toEqual(['0 prepare:0', '100 video:1', '500 video:8', '600 video#2:1', '1000 video#2:1']);
  });

  it('redraws a film of 900 frame reports over 18 s about twice a second, not once a frame', () => {
    vi.useFakeTimers();
    let shows = 0;
    let last: ReturnType<typeof report> | null = null;
    const pace = paceProgress((p) => {
      shows += 1;
      last = p as ReturnType<typeof report> | null;
    });
    pace.report(report('prepare'));
    for (let f = 1; f <= 900; f++) {
      vi.advanceTimersByTime(20);
      pace.report(report('video', f));
    }
    pace.report(report('finish', 900));
    vi.advanceTimersByTime(500);
    pace.stop();
    expect(shows).toBeGreaterThanOrEqual(36);
    expect(shows).toBeLessThanOrEqual(36 + 3 + 1);
    expect(label(last)).toBe('finish:900');
  });
});

describe('keys in the reel view', () => {
  const key = (k: string, target: object | null, mods: Partial<{ ctrl: boolean; shift: boolean; meta: boolean }> = {}) =>
    reelKeyAction({ key: k, ctrlKey: !!mods.ctrl, shiftKey: !!mods.shift, metaKey: !!mods.meta, altKey: false, target }, 'linux');
  const input = { tagName: 'INPUT', type: 'text' };
  const button = { tagName: 'BUTTON' };
  const slider = { tagName: 'DIV', getAttribute: (n: string) => (n === 'role' ? 'slider' : null) };
  const body = { tagName: 'BODY' };

  it.each([
    ['Ctrl+Z on the page undoes', key('z', body, { ctrl: true }), 'undo'],
    ['Ctrl+Shift+Z redoes', key('Z', body, { ctrl: true, shift: true }), 'redo'],
    ['Ctrl+Z in the title field is the field’s own', key('z', input, { ctrl: true }), null],
    ['Command+Z is not the modifier on Linux', key('z', body, { meta: true }), null],
    ['Space plays', key(' ', body), 'toggle'],
    ['Space in the title field types a space', key(' ', input), null],
    ['Space on a button presses it', key(' ', button), null],
    ['Space on a slider is the slider’s', key(' ', slider), null],
    ['Space in editable text types', key(' ', { tagName: 'DIV', isContentEditable: true }), null],
  ])('%s', (_name, got, expected) => {
    expect(got).toBe(expected);
  });

  it('knows typing targets', () => {
    expect(isTypingTarget({ tagName: 'TEXTAREA' })).toBe(true);
    expect(isTypingTarget({ tagName: 'INPUT', type: 'range' })).toBe(false);
    expect(isTypingTarget(null)).toBe(false);
  });

  it('moves the scrubber by frames, seconds and to the ends', () => {
    expect(scrubKey('ArrowRight', false, 1, 10, 30)).toBeCloseTo(1 + 1 / 30);
    expect(scrubKey('ArrowLeft', true, 0.5, 10, 30)).toBe(0);
    expect(scrubKey('End', false, 1, 10, 30)).toBe(10);
    expect(scrubKey('Home', false, 1, 10, 30)).toBe(0);
    expect(scrubKey('a', false, 1, 10, 30)).toBeNull();
  });

  it('gives the music start room in the song', () => {
    expect(musicStartMax(30, 0, 10)).toBe(29);
    expect(musicStartMax(undefined, 2, 10)).toBe(11);
    expect(musicStartMax(0.5, 0, 10)).toBe(1);
  });
});

describe('frame requests', () => {
  it('run one at a time and keep only the latest waiting request', async () => {
    const started: number[] = [];
    const painted: number[] = [];
    const releases: (() => void)[] = [];
    const queue = new FrameRequestQueue<number>(
      (t) => {
        started.push(t);
        return new Promise((resolve) => releases.push(() => resolve(t)));
      },
      (frame) => painted.push(frame),
      () => {},
    );
    queue.request(1);
    queue.request(2);
    queue.request(3);
    queue.request(4);
    expect(started).toEqual([1]);
    expect(queue.skipped).toBe(2);
    releases.shift()!();
    await new Promise((r) => setTimeout(r, 0));
    expect(started).toEqual([1, 4]);
    releases.shift()!();
    await queue.idle();
    expect(painted).toEqual([1, 4]);
    expect(queue.pending).toBe(false);
  });

  it('report errors and keep going', async () => {
    const errors: unknown[] = [];
    const queue = new FrameRequestQueue<number>(
      async (t) => {
        if (t === 1) throw new Error('bad');
        return t;
      },
      () => {},
      (e) => errors.push(e),
    );
    queue.request(1);
    await queue.idle();
    queue.request(2);
    await queue.idle();
    expect(errors).toHaveLength(1);
  });

  it('show texts for frame errors, none for cancels and a closed renderer', () => {
    expect(previewErrorText(abortError())).toBeNull();
    expect(previewErrorText(new ReelRenderError('render-failed', translate('reel.render.closed')))).toBeNull();
    expect(previewErrorText(new Error('media-missing'))).toBe(translate('reel.previewErr.mediaMissing'));
    expect(previewErrorText(new ReelRenderError('invalid', 'Page 2 is broken'))).toBe('Page 2 is broken');
    expect(previewErrorText(new TypeError('x'))).toBe(translate('reel.previewErr.failed'));
  });
});

function fakeAudio() {
  const log: string[] = [];
  const ctx: AudioLike = {
    currentTime: 0,
    destination: {},
    close: async () => {},
    createBufferSource: () => ({
      buffer: null,
      connect: () => {},
      start: (_w: number, offset: number) => void log.push(`start ${offset}`),
      stop: () => void log.push('stop'),
      disconnect: () => {},
    }),
  };
  return { audio: new PreviewAudio(() => ctx), log };
}

describe('the preview player', () => {
  const text = (words: string) => JSON.stringify({ objects: [{ type: 'Textbox', left: 100, top: 100, width: 800, height: 200, fontSize: 64, text: words }] });
  const plan = (): ReelPlan => buildReelPlan(reel([page('a', { duration: 3 }, text('One')), page('b', { duration: 3 }, text('Two'))]));

  function setup(create?: (plan: ReelPlan) => Promise<FrameRendererLike>) {
    const frames: number[] = [];
    const renderer: FrameRendererLike = {
      renderFrame: async (t) => {
        frames.push(t);
        return { width: 1, height: 1 } as never;
      },
      setPlan: async () => {},
      prefetch: () => {},
      dispose: vi.fn(),
    };
    const raf: (() => void)[] = [];
    let now = 0;
    const { audio, log } = fakeAudio();
    const player = new ReelPreviewPlayer({
      canvas: null,
      deps: {
        createRenderer: create ?? (async () => renderer),
        now: () => now,
        requestAnimationFrame: (cb) => raf.push(cb),
        cancelAnimationFrame: () => {},
        audio,
      },
    });
    const frame = (ms: number) => {
      now += ms;
      raf.splice(0).forEach((cb) => cb());
    };
    return { player, frames, renderer, frame, log, audio };
  }

  it('shows the cover frame before the first play, then frames from the start', async () => {
    const { player, frames } = setup();
    const p = plan();
    await player.setPlan(p);
    await new Promise((r) => setTimeout(r, 0));
    expect(frames).toEqual([p.coverTime]);
    expect(p.coverTime).toBeGreaterThan(0);
    player.play();
    expect(player.currentTime).toBe(0);
    player.pause();
    player.redraw();
    await new Promise((r) => setTimeout(r, 0));
    expect(frames.at(-1)).toBe(0);
  });

  it('loops with the sound and clamps seeks', async () => {
    const { player, frame, log, audio } = setup();
    const p = plan();
    await player.setPlan(p);
    audio.setBuffer({ duration: 10 } as AudioBuffer, 0);
    player.play();
    expect(log).toEqual(['start 0']);
    frame(p.timeline.duration * 1000 + 500);
    expect(player.currentTime).toBeCloseTo(0.5, 5);
    expect(log.at(-1)).toMatch(/^start 0\.5/);
    player.seek(100);
    expect(player.currentTime).toBeCloseTo(p.timeline.duration - 0.001);
    player.pause();
    player.seek(-3);
    expect(player.currentTime).toBe(0);
  });

  it('asks for frames at the canvas size, again after a resize, and paints them over the canvas', async () => {
    const log: string[] = [];
    const painted: number[][] = [];
    const canvas = {
      width: 270,
      height: 480,
      getContext: () => ({ drawImage: (_f: unknown, ...box: number[]) => void painted.push(box) }),
    };
    const renderer: FrameRendererLike = {
      renderFrame: async (t) => {
        log.push(`frame ${t}`);
        return { width: 270, height: 480 } as never;
      },
      setScale: async (k) => void log.push(`scale ${k}`),
      setPlan: async () => {},
      prefetch: () => {},
      dispose: () => {},
    };
    const player = new ReelPreviewPlayer({
      canvas: canvas as unknown as HTMLCanvasElement,
      deps: { createRenderer: async () => renderer, now: () => 0, requestAnimationFrame: () => 0, cancelAnimationFrame: () => {}, audio: fakeAudio().audio },
    });
    await player.setPlan(plan());
    player.seek(1);
    await player.idle();
    player.seek(2);
    await player.idle();
    Object.assign(canvas, { width: 540, height: 961 });
    player.seek(1);
    await player.idle();
    Object.assign(canvas, { width: 2160, height: 3840 });
    player.seek(2);
    await player.idle();
    expect(log.filter((l) => l.startsWith('scale'))).toEqual(['scale 0.25', 'scale 0.5005208333333333', 'scale 1']);
    expect(log.slice(0, 4)).toEqual(['scale 0.25', expect.stringMatching(/^frame/), 'frame 1', 'frame 2']);
    expect(painted.at(-1)).toEqual([0, 0, 2160, 3840]);
  });

  it('remembers a failed renderer for its plan until retry, and disposes one made too late', async () => {
    let fail = true;
    const made: FrameRendererLike[] = [];
    const { player } = setup(async () => {
      if (fail) throw new ReelRenderError('invalid', 'Cannot draw');
      const r: FrameRendererLike = { renderFrame: async () => ({ width: 1, height: 1 }) as never, setPlan: async () => {}, prefetch: () => {}, dispose: vi.fn() };
      made.push(r);
      return r;
    });
    await player.setPlan(plan());
    await new Promise((r) => setTimeout(r, 0));
    expect(player.state.error).toBe('Cannot draw');
    player.play();
    expect(player.isPlaying).toBe(true);
    player.pause();
    fail = false;
    player.retry();
    await new Promise((r) => setTimeout(r, 0));
    expect(player.state.error).toBeNull();
    expect(made).toHaveLength(1);
    await player.suspend();
    expect(made[0].dispose).toHaveBeenCalled();
    player.play();
    expect(player.isPlaying).toBe(false);
  });
});

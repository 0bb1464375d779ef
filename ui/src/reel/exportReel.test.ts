import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLanguage, translate } from '../i18n';
import type { DesignDocument } from '../project/model';
import { abortError } from './errors';

// The native side as a record of calls: the folders that fail and the writes that fail.
const native = vi.hoisted(() => ({
  calls: [] as string[],
  failingDirs: new Map<string, string>(),
  failWrite: null as null | { part: string; error: string },
  onWrite: null as null | ((part: string) => void),
  tokens: 0,
}));

vi.mock('./files', () => ({
  reelPrepareFiles: vi.fn(async (dir: string | null, title: string) => {
    native.calls.push(`prepare ${dir ?? 'default'} ${title}`);
    const error = dir ? native.failingDirs.get(dir) : undefined;
    if (error) throw error;
    const token = `t${++native.tokens}`;
    const folder = dir ?? '/home/a/Videos/Pixmora';
    return { token, dir: folder, mp4Path: `${folder}/${title}.mp4`, coverPath: `${folder}/${title} cover.jpg` };
  }),
  reelWriteFile: vi.fn(async (token: string, part: string, bytes: ArrayBuffer) => {
    native.calls.push(`write ${token} ${part} ${bytes.byteLength}`);
    native.onWrite?.(part);
    if (native.failWrite?.part === part) throw native.failWrite.error;
    return `/written/${token}.${part}`;
  }),
  reelReleaseFiles: vi.fn(async (token: string) => {
    native.calls.push(`release ${token}`);
    return null;
  }),
}));

const render = vi.hoisted(() => ({
  during: null as null | (() => void),
  fail: null as unknown,
  options: null as null | Record<string, unknown>,
}));

vi.mock('./render', () => ({
  renderReel: vi.fn(async (_doc: unknown, options: Record<string, unknown>) => {
    render.options = options;
    render.during?.();
    if (render.fail) throw render.fail;
    return {
      mp4: new Blob([new Uint8Array(40)], { type: 'video/mp4' }),
      cover: new Blob([new Uint8Array(10)], { type: 'image/jpeg' }),
      bytes: 40,
      duration: 3,
      frameCount: 90,
      encodedFrames: 90,
      width: 1080,
      height: 1920,
      fps: 30,
      videoCodec: 'avc1.640028',
      videoBitrate: 7_000_000,
      hasAudio: true,
      coverTime: 1,
      warnings: ['rendered warning'],
    };
  }),
}));

const { exportReel, folderName } = await import('./exportReel');

const DOC = { title: 'Launch', pages: [], reel: { coverTime: 1.5 } } as unknown as DesignDocument;

beforeAll(() => setLanguage('en'));
beforeEach(() => {
  native.calls = [];
  native.failingDirs.clear();
  native.failWrite = null;
  native.onWrite = null;
  native.tokens = 0;
  render.during = null;
  render.fail = null;
  render.options = null;
  vi.stubGlobal('VideoEncoder', class {});
  vi.stubGlobal('VideoFrame', class {});
});
afterEach(() => vi.unstubAllGlobals());

describe('exportReel', () => {
  it('reserves, renders, then sends the film and the cover', async () => {
    const out = await exportReel(DOC, { dir: '/home/a/Films' });
    expect(native.calls).toEqual(['prepare /home/a/Films Launch', 'write t1 mp4 40', 'write t1 cover 10']);
    expect(out).toMatchObject({
      mp4Path: '/written/t1.mp4',
      coverPath: '/written/t1.cover',
      dir: '/home/a/Films',
      durationSec: 3,
      width: 1080,
      height: 1920,
      bytes: 40,
      hasAudio: true,
      warnings: ['rendered warning'],
    });
    expect(out.coverUrl).toMatch(/^blob:/);
    expect(render.options?.coverTime).toBe(1.5);
    URL.revokeObjectURL(out.coverUrl);
  });

  it.each(['reelErr.folder', 'reelErr.folderUnknown'])('falls back to the default folder on %s', async (error) => {
    native.failingDirs.set('/media/stick/Reels', error);
    const lost: string[] = [];
    const out = await exportReel(DOC, { dir: '/media/stick/Reels', onFolderLost: (f) => lost.push(f) });
    expect(native.calls.slice(0, 2)).toEqual(['prepare /media/stick/Reels Launch', 'prepare default Launch']);
    expect(lost).toEqual(['/media/stick/Reels']);
    expect(out.dir).toBe('/home/a/Videos/Pixmora');
    expect(out.warnings).toEqual([translate('reel.exportErr.folderLost', { name: 'Reels' }), 'rendered warning']);
  });

  it('passes other reservation errors on without rendering', async () => {
    native.failingDirs.set('/home/a/Films', 'err.internal');
    await expect(exportReel(DOC, { dir: '/home/a/Films' })).rejects.toBe('err.internal');
    expect(native.calls).toEqual(['prepare /home/a/Films Launch']);
    expect(render.options).toBeNull();
  });

  it('writes into a folder picked while the film renders', async () => {
    let choice = '/home/a/Films';
    render.during = () => {
      choice = '/home/a/Later';
    };
    const out = await exportReel(DOC, { dir: () => choice });
    expect(native.calls).toEqual([
      'prepare /home/a/Films Launch',
      'prepare /home/a/Later Launch',
      'release t1',
      'write t2 mp4 40',
      'write t2 cover 10',
    ]);
    expect(out.dir).toBe('/home/a/Later');
  });

  it.each<{ name: string; arrange: (abort: AbortController) => void; calls: string[]; error: unknown }>([
    {
      name: 'a failed render',
      arrange: () => {
        render.fail = new Error('render broke');
      },
      calls: ['prepare default Launch', 'release t1'],
      error: new Error('render broke'),
    },
    {
      name: 'a cancel while rendering',
      arrange: (abort) => {
        render.during = () => abort.abort();
      },
      calls: ['prepare default Launch', 'release t1'],
      error: abortError(),
    },
    {
      name: 'a cancel during the film write',
      arrange: (abort) => {
        native.onWrite = (part) => part === 'mp4' && abort.abort();
      },
      calls: ['prepare default Launch', 'write t1 mp4 40', 'release t1'],
      error: abortError(),
    },
    {
      name: 'a failed cover write',
      arrange: () => {
        native.failWrite = { part: 'cover', error: 'reelErr.write' };
      },
      calls: ['prepare default Launch', 'write t1 mp4 40', 'write t1 cover 10', 'release t1'],
      error: 'reelErr.write',
    },
  ])('gives the reservation back after $name', async ({ arrange, calls, error }) => {
    const abort = new AbortController();
    arrange(abort);
    await expect(exportReel(DOC, { dir: null, signal: abort.signal })).rejects.toEqual(error);
    expect(native.calls).toEqual(calls);
  });

  it('refuses at once without a video encoder', async () => {
    vi.stubGlobal('VideoEncoder', undefined);
    await expect(exportReel(DOC)).rejects.toMatchObject({ code: 'unsupported', message: translate('reel.render.noVideo') });
    expect(native.calls).toEqual([]);
  });

  it('names a folder by its last component', () => {
    expect(folderName('/media/stick/Reels/')).toBe('Reels');
    expect(folderName('/')).toBe('/');
  });
});

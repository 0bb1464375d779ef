import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { setLanguage } from '../i18n';
import { createAppStore, type WorkImage } from '../store';
import { memoryStorage } from '../store/storage';
import {
  PHOTO_MAX_BYTES,
  createPhotoImporter,
  importPhotoFile,
  keptSize,
  photoDecoder,
  type LoadedImage,
  type PhotoDecodeEnv,
  type PhotoFile,
  type PhotoFileOptions,
} from './photoImport';

beforeAll(() => setLanguage('en'));
afterEach(() => vi.useRealTimers());

interface FakeImage extends LoadedImage {
  transparent: boolean;
  grows?: boolean;
}

// A decoder over fake files: the file's name says what its pixels are ("4000x3000-alpha.png").
function fakeEnv(overrides: Partial<PhotoDecodeEnv<PhotoFile, FakeImage>> = {}) {
  const calls: string[] = [];
  const env: PhotoDecodeEnv<PhotoFile, FakeImage> = {
    readDataUrl: async (file) => {
      calls.push(`read ${file.name}`);
      return `data:${file.type};base64,${'A'.repeat(40)}#${file.name}`;
    },
    readBytes: async (file) => {
      calls.push(`bytes ${file.name}`);
      return new Uint8Array([1, 2, 3]);
    },
    bytesToDataUrl: (bytes, mime) => `data:${mime};base64,native${bytes.length}#native.x`,
    loadImage: async (src) => {
      const [w, h] = (/(\d+)x(\d+)/.exec(src) ?? [0, '100', '80']).slice(1).map(Number);
      calls.push(`load ${src.slice(0, 15)}`);
      return { width: w, height: h, transparent: src.includes('alpha'), grows: src.includes('grow'), release: () => calls.push('release') };
    },
    encode: (image, width, height) =>
      `data:${image.transparent ? 'image/png' : 'image/jpeg'};base64,${width}x${height}${image.grows ? 'B'.repeat(80) : ''}`,
    ...overrides,
  };
  return { env, calls };
}

const file = (name: string, type: string, size = 1000): PhotoFile => ({ name, type, size });

describe('importPhotoFile', () => {
  it('reads a file of exactly 25 MiB and refuses one byte more before reading', async () => {
    const { env, calls } = fakeEnv();
    await expect(importPhotoFile(file('big.jpg', 'image/jpeg', PHOTO_MAX_BYTES), {}, env)).resolves.toMatchObject({ name: 'big.jpg' });
    await expect(importPhotoFile(file('bigger.jpg', 'image/jpeg', PHOTO_MAX_BYTES + 1), {}, env)).rejects.toMatchObject({ key: 'work.photos.tooLarge' });
    expect(calls.filter((c) => c.startsWith('read'))).toEqual(['read big.jpg']);
  });

  it.each([
    ['image/jpeg', 'a.jpg', 'browser'],
    ['image/heif-sequence', 'a.heif', 'native'],
    ['', 'IMG_1.HIF', 'native'],
    ['', 'a.jpg', null],
    ['image/gif', 'a.gif', null],
  ])('chooses the decoder of %s %s', (type, name, decoder) => {
    expect(photoDecoder(file(name, type))).toBe(decoder);
  });

  it.each([
    ['a 4000 × 3000 PNG without transparency becomes a 2700 × 2025 JPEG', file('4000x3000.png', 'image/png'), 'data:image/jpeg;base64,2700x2025', 2700, 2025],
    ['a PNG with a transparent pixel stays PNG', file('4000x3000-alpha.png', 'image/png'), 'data:image/png;base64,2700x2025', 2700, 2025],
    ['a JPEG that needs no scaling keeps its data', file('1200x900.jpg', 'image/jpeg'), `data:image/jpeg;base64,${'A'.repeat(40)}#1200x900.jpg`, 1200, 900],
    ['a small PNG re-encoded larger keeps its data', file('20x10-grow.png', 'image/png'), `data:image/png;base64,${'A'.repeat(40)}#20x10-grow.png`, 20, 10],
  ])('%s', async (_, f, src, width, height) => {
    const { env } = fakeEnv();
    expect(await importPhotoFile(f, {}, env)).toEqual({ src, width, height, name: f.name });
  });

  it.each([
    ['a 4000 × 3000 JPEG is scaled without reading its data', file('4000x3000.jpg', 'image/jpeg'), 'data:image/jpeg;base64,2700x2025', ['file 4000x3000.jpg']],
    ['a see-through PNG is scaled without reading its data', file('4000x3000-alpha.png', 'image/png'), 'data:image/png;base64,2700x2025', ['file 4000x3000-alpha.png']],
    ['a JPEG that needs no scaling is read once, after decoding', file('1200x900.jpg', 'image/jpeg'), `data:image/jpeg;base64,${'A'.repeat(40)}#1200x900.jpg`, ['file 1200x900.jpg', 'read 1200x900.jpg']],
    ['a small PNG re-encoded larger is read and keeps its data', file('20x10-grow.png', 'image/png'), `data:image/png;base64,${'A'.repeat(40)}#20x10-grow.png`, ['file 20x10-grow.png', 'read 20x10-grow.png']],
  ])('decoding the file itself: %s', async (_, f, src, steps) => {
    const { env, calls } = fakeEnv();
    env.loadFile = async (photoFile) => {
      calls.push(`file ${photoFile.name}`);
      return env.loadImage(`#${photoFile.name}`, new AbortController().signal);
    };
    expect((await importPhotoFile(f, {}, env)).src).toBe(src);
    expect(calls.filter((c) => !c.startsWith('load') && c !== 'release')).toEqual(steps);
  });

  it('decoding the file itself keeps the read limit for the data read afterwards', async () => {
    vi.useFakeTimers();
    const { env } = fakeEnv({ readDataUrl: () => new Promise<never>(() => {}) });
    env.loadFile = (photoFile, signal) => env.loadImage(`#${photoFile.name}`, signal);
    const read = importPhotoFile(file('1200x900.jpg', 'image/jpeg'), {}, env);
    const expectation = expect(read).rejects.toMatchObject({ key: 'work.photos.fileNotResponding' });
    await vi.advanceTimersByTimeAsync(15_000);
    await expectation;
  });

  it('sends HEIC bytes to the native side and reads its answer as PNG or JPEG', async () => {
    const { env, calls } = fakeEnv();
    await importPhotoFile(file('a.heic', 'image/heic'), { decodeNative: async () => new Uint8Array([137, 80, 78, 71, 0]) }, env);
    expect(calls).toContain('load data:image/png;');
    const jpeg = await importPhotoFile(file('a.heic', 'image/heic'), { decodeNative: async () => new Uint8Array([255, 216, 255]).buffer }, env);
    expect(jpeg.src).toBe('data:image/jpeg;base64,native3#native.x');
    await expect(importPhotoFile(file('a.heic', 'image/heic'), { decodeNative: async () => Promise.reject('err.decode') }, env)).rejects.toMatchObject({
      key: 'work.photos.heicFailed',
    });
  });

  it('gives each wait its own limit and releases what it started', async () => {
    vi.useFakeTimers();
    const released: string[] = [];
    const hang = (what: string) => (_: unknown, signal: AbortSignal) =>
      new Promise<never>(() => signal.addEventListener('abort', () => released.push(what)));
    const { env } = fakeEnv({ readDataUrl: hang('read') as never, loadImage: hang('image') as never });
    const read = importPhotoFile(file('a.jpg', 'image/jpeg'), {}, env);
    const expectation = expect(read).rejects.toMatchObject({ key: 'work.photos.fileNotResponding' });
    await vi.advanceTimersByTimeAsync(15_000);
    await expectation;
    const native = importPhotoFile(file('a.heic', 'image/heic'), { decodeNative: () => new Promise(() => {}) }, env);
    const nativeExpectation = expect(native).rejects.toMatchObject({ key: 'work.photos.heicTimeout' });
    await vi.advanceTimersByTimeAsync(30_000);
    await nativeExpectation;
    const { env: decoding } = fakeEnv({ loadImage: hang('image') as never });
    const loaded = importPhotoFile(file('a.jpg', 'image/jpeg'), {}, decoding);
    const loadExpectation = expect(loaded).rejects.toMatchObject({ key: 'work.photos.timeout' });
    await vi.advanceTimersByTimeAsync(15_000);
    await loadExpectation;
    expect(released).toEqual(['read', 'image']);
  });

  it('is cancelled through its signal', async () => {
    const controller = new AbortController();
    const { env } = fakeEnv({ readDataUrl: (_f, s) => new Promise((_, reject) => s.addEventListener('abort', () => reject(new Error('aborted')))) });
    const pending = importPhotoFile(file('a.jpg', 'image/jpeg'), { signal: controller.signal }, env);
    controller.abort();
    await expect(pending).rejects.toMatchObject({ key: 'work.photos.canceled', message: 'Image loading was canceled.' });
  });

  it('keeps the long side at 2,700 px', () => {
    expect(keptSize(2700, 100)).toEqual({ width: 2700, height: 100, scaled: false });
    expect(keptSize(100, 5400)).toEqual({ width: 50, height: 2700, scaled: true });
  });
});

// ---------------------------------------------------------------- into the work

const photo = (name: string): WorkImage => ({ src: `data:image/jpeg;base64,${name}`, width: 10, height: 10, name });

function importer(options: { slow?: boolean; lanes?: number } = {}) {
  const store = createAppStore({ storage: memoryStorage(), prefersDark: () => false, setThemeAttribute: () => {}, ksAccount: vi.fn(), workLink: { get: () => null, set: () => {} } });
  const pending: (() => void)[] = [];
  // What is being prepared: the file and its lane.
  const preparing = new Map<string, number>();
  const started: string[] = [];
  const importFile = (f: File, o: PhotoFileOptions, lane: number) =>
    new Promise<WorkImage>((resolve, reject) => {
      expect([...preparing.values()]).not.toContain(lane);
      preparing.set(f.name, lane);
      started.push(`${f.name}@${lane}`);
      const done = () => {
        preparing.delete(f.name);
        if (f.name.startsWith('bad')) reject(new Error(`${f.name} failed`));
        else resolve(photo(f.name));
      };
      o.signal?.addEventListener('abort', () => {
        preparing.delete(f.name);
        reject(new Error('canceled'));
      });
      if (options.slow) pending.push(done);
      else done();
    });
  const running: boolean[] = [];
  const { importPhotosIntoWork, cancelPhotoImport } = createPhotoImporter({
    store,
    importFile,
    loadPath: async (path) => ({ name: path.slice(path.lastIndexOf('/') + 1), type: 'image/jpeg', size: 1 }) as File,
    setRunning: (r) => running.push(r),
    lanes: options.lanes === undefined ? undefined : () => options.lanes!,
  });
  const names = () => {
    const w = store.getState().work;
    return { pages: w.pages, photos: w.pages.map((_, i) => w.pageImages[i]?.name ?? null), shared: w.image?.name ?? null, tray: w.spareImages.map((s) => s.name) };
  };
  return { store, importPhotosIntoWork, cancelPhotoImport, pending, running, names, preparing, started };
}

describe('importPhotosIntoWork', () => {
  it.each<[string, (s: ReturnType<typeof importer>['store']) => void, string[], { photoPages?: boolean; fromOutside?: boolean }, number | undefined, object, string | null]>([
    ['three photos on an empty work make three photo pages in portrait-letter', () => {}, ['/p/a.jpg', '/p/b.jpg', '/p/c.jpg'], { photoPages: true }, undefined,
      { pages: ['', '', ''], photos: ['a.jpg', 'b.jpg', 'c.jpg'], shared: null, tray: [] }, null],
    ['one photo replaces the shared photo, which waits in the tray', (s) => s.getState().commitWork({ pages: ['x'], image: photo('old') }), ['/p/a.jpg'], { photoPages: true }, undefined,
      { pages: ['x'], photos: [null], shared: 'a.jpg', tray: ['old'] }, null],
    ['images from outside wait in the tray while pages have photos', (s) => s.getState().commitWork({ pages: ['x', 'y'], pageImages: [photo('p1'), null] }), ['/p/a.jpg', '/p/b.jpg'], { fromOutside: true }, undefined,
      { pages: ['x', 'y'], photos: ['p1', null], shared: null, tray: ['a.jpg', 'b.jpg'] }, 'The 2 photos are waiting in the photo tray. Drag them to the pages.'],
    ['a targeted photo lands on its page', (s) => s.getState().commitWork({ pages: ['x', 'y'] }), ['/p/a.jpg'], {}, 1,
      { pages: ['x', 'y'], photos: [null, 'a.jpg'], shared: null, tray: [] }, null],
    ['failures are counted and the rest still lands', (s) => s.getState().commitWork({ pages: ['x', 'y'] }), ['/p/bad1.jpg', '/p/a.jpg', '/p/bad2.jpg', '/p/b.jpg'], {}, undefined,
      { pages: ['x', 'y'], photos: ['a.jpg', 'b.jpg'], shared: null, tray: [] }, '2 images could not be opened. Try JPEG, PNG or HEIC.'],
  ])('%s', async (_, arrange, paths, options, target, after, toast) => {
    const t = importer();
    arrange(t.store);
    expect(await t.importPhotosIntoWork(paths, target, options)).toBe(paths.filter((p) => !p.includes('bad')).length);
    expect(t.names()).toEqual(after);
    expect(t.store.getState().toast).toBe(toast);
    expect(t.store.getState().busy).toBeNull();
    expect(t.running).toEqual([true, false]);
  });

  it('switches magazine to portrait-letter for photo pages and keeps another look', async () => {
    const t = importer();
    await t.importPhotosIntoWork(['/a.jpg', '/b.jpg'], undefined, { photoPages: true });
    expect(t.store.getState().work).toMatchObject({ templateId: 'portrait-letter', styleId: 'portrait-letter' });
    const u = importer();
    u.store.getState().patchWork({ templateId: 'calm', styleId: 'calm' });
    await u.importPhotosIntoWork(['/a.jpg', '/b.jpg'], undefined, { photoPages: true });
    expect(u.store.getState().work).toMatchObject({ templateId: 'calm', pages: ['', ''] });
  });

  it('a second import aborts the first, which adds nothing when none of its photos was ready', async () => {
    const t = importer({ slow: true });
    t.store.getState().commitWork({ pages: ['x'] });
    const first = t.importPhotosIntoWork(['/p/first.jpg'], 0);
    await Promise.resolve();
    const second = t.importPhotosIntoWork(['/p/second.jpg'], 0);
    await vi.waitFor(() => expect(t.pending.length).toBe(2));
    t.pending[1]();
    expect(await first).toBe(0);
    expect(await second).toBe(1);
    expect(t.names().photos).toEqual(['second.jpg']);
    expect(t.store.getState().busy).toBeNull();
  });

  it('prepares photos side by side, one a lane, and places them in their order whichever is ready first', async () => {
    const t = importer({ slow: true, lanes: 2 });
    t.store.getState().commitWork({ pages: ['x', 'y', 'z'] });
    const busy: (string | null)[] = [];
    t.store.subscribe((s, before) => s.busy !== before.busy && busy.push(s.busy));
    const pending = t.importPhotosIntoWork(['/p/a.jpg', '/p/bad1.jpg', '/p/c.jpg', '/p/d.jpg', '/p/e.jpg']);
    await vi.waitFor(() => expect(t.preparing.size).toBe(2));
    // The second ends first (a failure), then the third, then the first.
    t.pending[1]();
    await vi.waitFor(() => expect(t.pending.length).toBe(3));
    t.pending[2]();
    await vi.waitFor(() => expect(t.pending.length).toBe(4));
    t.pending[0]();
    await vi.waitFor(() => expect(t.pending.length).toBe(5));
    expect(t.preparing.size).toBe(2);
    t.pending[4]();
    t.pending[3]();
    expect(await pending).toBe(4);
    expect(t.started).toEqual(['a.jpg@0', 'bad1.jpg@1', 'c.jpg@1', 'd.jpg@1', 'e.jpg@0']);
    expect(t.names()).toEqual({ pages: ['x', 'y', 'z'], photos: ['a.jpg', 'c.jpg', 'd.jpg'], shared: null, tray: ['e.jpg'] });
    expect(t.store.getState().toast).toBe('bad1.jpg failed');
    expect(busy).toEqual([...[1, 2, 3, 4, 5].map((n) => `Preparing image ${n} of 5 …`), null]);
  });

  it('a cancel while photos are prepared side by side keeps the ones that are ready', async () => {
    const t = importer({ slow: true, lanes: 3 });
    t.store.getState().commitWork({ pages: ['x', 'y'] });
    const pending = t.importPhotosIntoWork(['/p/a.jpg', '/p/b.jpg', '/p/c.jpg', '/p/d.jpg']);
    await vi.waitFor(() => expect(t.preparing.size).toBe(3));
    t.pending[2]();
    await vi.waitFor(() => expect(t.pending.length).toBe(4));
    t.cancelPhotoImport();
    expect(await pending).toBe(1);
    expect(t.started).toEqual(['a.jpg@0', 'b.jpg@1', 'c.jpg@2', 'd.jpg@2']);
    expect(t.names()).toMatchObject({ shared: 'c.jpg', tray: [] });
    expect(t.store.getState().busy).toBeNull();
    expect(t.running).toEqual([true, false]);
  });

  it('places nothing on a target whose pages changed meanwhile', async () => {
    const t = importer({ slow: true });
    t.store.getState().commitWork({ pages: ['x', 'y'] });
    const pending = t.importPhotosIntoWork(['/p/a.jpg'], 1);
    await vi.waitFor(() => expect(t.pending.length).toBe(1));
    t.store.getState().commitPages(['x', 'y', 'z']);
    t.pending[0]();
    expect(await pending).toBe(0);
    expect(t.store.getState().toast).toBe('The pages changed while the images were loading. Drop them again.');
    expect(t.names().photos).toEqual([null, null, null]);
  });
});

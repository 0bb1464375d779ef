import { beforeAll, describe, expect, it } from 'vitest';
import { setLanguage, translate } from '../i18n';
import { ReelRenderError } from './errors';
import type { AttemptResult } from './mp4';
import { resolveOncePerExport, runAttempts } from './render';

beforeAll(() => setLanguage('en'));

const FRAMES = 90;

type Outcome = { bytes: number; encoded?: number } | 'stall' | 'fail';

/** A pass runner that answers the scripted outcomes in turn and records what it was asked. */
function script(outcomes: Outcome[]) {
  const calls: { codec: string; bitrate: number }[] = [];
  const runPass = async (codec: string, bitrate: number, onFrame: (done: number) => void): Promise<AttemptResult> => {
    const next = outcomes[calls.length];
    calls.push({ codec, bitrate });
    if (next === undefined) throw new Error('more passes than scripted');
    if (next === 'stall') throw new ReelRenderError('encoder-stalled', 'stalled');
    if (next === 'fail') throw new ReelRenderError('encoder-failed', 'failed');
    onFrame(FRAMES);
    return { buffer: new ArrayBuffer(next.bytes), encodedFrames: next.encoded ?? FRAMES, codec, bitrate };
  };
  return { calls, runPass };
}

const CODECS = ['avc1.640028', 'avc1.4d0028', 'avc1.42e028'];

describe('the attempt loop', () => {
  it.each<{ name: string; outcomes: Outcome[]; calls: { codec: string; bitrate: number }[]; bytes: number; attempt: number; dropped?: boolean }>([
    {
      name: 'a first pass that fits is the film',
      outcomes: [{ bytes: 1000 }],
      calls: [{ codec: CODECS[0], bitrate: 7_000_000 }],
      bytes: 1000,
      attempt: 1,
    },
    {
      name: 'a stall moves on to the next codec at the same rate',
      outcomes: ['stall', 'stall', { bytes: 1000 }],
      calls: CODECS.map((codec) => ({ codec, bitrate: 7_000_000 })),
      bytes: 1000,
      attempt: 3,
    },
    {
      name: 'an oversize film is encoded again at a lower rate, twice at most',
      outcomes: [{ bytes: 12_000 }, { bytes: 10_500 }, { bytes: 9000 }],
      calls: [
        { codec: CODECS[0], bitrate: 7_000_000 },
        { codec: CODECS[0], bitrate: 4_958_333 },
        { codec: CODECS[0], bitrate: 4_013_889 },
      ],
      bytes: 9000,
      attempt: 3,
    },
    {
      name: 'dropped frames get one more pass and the better film is kept',
      outcomes: [{ bytes: 1000, encoded: 85 }, { bytes: 2000, encoded: 80 }],
      calls: [
        { codec: CODECS[0], bitrate: 7_000_000 },
        { codec: CODECS[0], bitrate: 7_000_000 },
      ],
      bytes: 1000,
      attempt: 2,
      dropped: true,
    },
    {
      name: 'a second pass without dropped frames needs no warning',
      outcomes: [{ bytes: 1000, encoded: 85 }, { bytes: 2000 }],
      calls: [
        { codec: CODECS[0], bitrate: 7_000_000 },
        { codec: CODECS[0], bitrate: 7_000_000 },
      ],
      bytes: 2000,
      attempt: 2,
    },
    {
      name: 'an oversize retry forgets the film kept for its dropped frames',
      outcomes: [{ bytes: 1000, encoded: 80 }, { bytes: 12_000 }, { bytes: 9000, encoded: 85 }],
      calls: [
        { codec: CODECS[0], bitrate: 7_000_000 },
        { codec: CODECS[0], bitrate: 7_000_000 },
        { codec: CODECS[0], bitrate: 4_958_333 },
      ],
      bytes: 9000,
      attempt: 3,
      dropped: true,
    },
  ])('$name', async ({ outcomes, calls, bytes, attempt, dropped }) => {
    const s = script(outcomes);
    const out = await runAttempts({ codecs: CODECS, bitrate: 7_000_000, frameCount: FRAMES, maxBytes: 10_000, runPass: s.runPass });
    expect(s.calls).toEqual(calls);
    expect(out.result.buffer.byteLength).toBe(bytes);
    expect(out.attempt).toBe(attempt);
    expect(out.warnings).toEqual(dropped ? [translate('reel.render.droppedFrames')] : []);
  });

  it.each<{ name: string; outcomes: Outcome[]; code: string; message?: string }>([
    { name: 'a stall on the last codec', outcomes: ['stall', 'stall', 'stall'], code: 'encoder-stalled' },
    { name: 'a failure that is no stall', outcomes: ['fail'], code: 'encoder-failed' },
    {
      name: 'a film still too large after two retries',
      outcomes: [{ bytes: 20_000 }, { bytes: 15_000 }, { bytes: 11_000 }],
      code: 'too-large',
      message: 'The video is larger than 0 MB. Shorten it a little and try again.',
    },
  ])('ends the export on $name', async ({ outcomes, code, message }) => {
    const s = script(outcomes);
    const run = runAttempts({ codecs: CODECS, bitrate: 7_000_000, frameCount: FRAMES, maxBytes: 10_000, runPass: s.runPass });
    await expect(run).rejects.toMatchObject({ code, ...(message ? { message } : {}) });
    expect(s.calls.length).toBe(outcomes.length);
  });

  it('reports each pass from where the last one reached', async () => {
    const s = script(['stall', { bytes: 1000 }]);
    const seen: [number, number][] = [];
    let reached = 0;
    await runAttempts({
      codecs: CODECS,
      bitrate: 7_000_000,
      frameCount: FRAMES,
      maxBytes: 10_000,
      runPass: async (codec, bitrate, onFrame) => {
        onFrame(FRAMES / 2);
        return s.runPass(codec, bitrate, onFrame);
      },
      reachedSoFar: () => reached,
      onProgress: (_frame, progress, attempt) => {
        reached = Math.max(reached, progress);
        seen.push([attempt, progress]);
      },
    });
    // Half of the first pass is half of 0.05 … 0.9; the second runs from there to 0.95.
    const expected: [number, number][] = [
      [1, 0.475],
      [2, 0.7125],
      [2, 0.95],
    ];
    expect(seen.map(([a]) => a)).toEqual(expected.map(([a]) => a));
    seen.forEach(([, p], i) => expect(p).toBeCloseTo(expected[i][1], 9));
  });
});

describe('media resolved once per export', () => {
  it('shares one answer and tries a failed one again', async () => {
    let calls = 0;
    const resolve = resolveOncePerExport(async ({ assetId }) => {
      calls += 1;
      if (assetId === 'bad' && calls < 4) throw new Error('missing');
      return { assetId };
    })!;
    const [a, b] = await Promise.all([resolve({ assetId: 'v1' }), resolve({ assetId: 'v1' })]);
    expect(a).toBe(b);
    await expect(resolve({ assetId: 'bad' })).rejects.toThrow('missing');
    await expect(resolve({ assetId: 'bad' })).rejects.toThrow('missing');
    await expect(resolve({ assetId: 'bad' })).resolves.toEqual({ assetId: 'bad' });
    expect(calls).toBe(4);
    expect(resolveOncePerExport(undefined)).toBeUndefined();
  });
});

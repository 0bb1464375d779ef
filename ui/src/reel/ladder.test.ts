import { describe, expect, it } from 'vitest';
import {
  AUDIO_BITRATE,
  budgetText,
  h264CodecCandidates,
  h264Level,
  keyFrameInterval,
  retryBitrate,
  videoBitrateFor,
} from './ladder';

describe('H.264 levels', () => {
  it.each([
    [1080, 1920, 30, '4.0', ['avc1.640028', 'avc1.4d0028', 'avc1.42e028']],
    [1080, 1920, 60, '4.2', ['avc1.64002a', 'avc1.4d002a', 'avc1.42e02a']],
    [1080, 1920, 25, '4.0', ['avc1.640028', 'avc1.4d0028', 'avc1.42e028']],
    [1440, 2560, 30, '5.0', ['avc1.640032', 'avc1.4d0032', 'avc1.42e032']],
    [2160, 3840, 30, '5.1', ['avc1.640033', 'avc1.4d0033', 'avc1.42e033']],
    [2160, 3840, 60, '5.2', ['avc1.640034', 'avc1.4d0034', 'avc1.42e034']],
  ])('%i × %i at %i fps is level %s', (w, h, fps, level, codecs) => {
    expect(h264Level(w, h, fps)?.level).toBe(level);
    expect(h264CodecCandidates(w, h, fps)).toEqual(codecs);
  });

  it.each([
    [3840, 3840, 30, 'too many macroblocks in a frame'],
    [2160, 3840, 120, 'too many macroblocks a second'],
    // 600 macroblocks fit any level, but a side of 600 is longer than sqrt(8 × 36864) ≈ 543.
    [9600, 16, 1, 'one side too long for every level'],
  ])('%i × %i at %i fps fits no level (%s)', (w, h, fps) => {
    expect(h264Level(w, h, fps)).toBeUndefined();
    expect(h264CodecCandidates(w, h, fps)).toBeUndefined();
  });

  it('takes a side exactly at the limit', () => {
    expect(h264Level(256 * 16, 32 * 16, 1)?.level).toBe('4.0');
  });
});

describe('key frames', () => {
  it.each([
    [30, 60, [0, 60, 120]],
    [25, 50, [0, 50, 100]],
    [60, 120, [0, 120, 240]],
    [0.2, 1, [0, 1, 2]],
  ])('at %s fps every %i frames', (fps, interval, keys) => {
    expect(keyFrameInterval(fps)).toBe(interval);
    const found = Array.from({ length: keys[2] + 1 }, (_, i) => i).filter((i) => i % keyFrameInterval(fps) === 0);
    expect(found.slice(0, 3)).toEqual(keys);
  });
});

describe('bit rates', () => {
  it.each([
    [60, 0, 7_000_000],
    [60, AUDIO_BITRATE, 7_000_000],
    [90, 0, 7_000_000],
    [90, AUDIO_BITRATE, 7_000_000],
    // The budget starts to limit only beyond 90 s: 100 MB × 0.9 × 8 / 120 s − 128 kbit/s.
    [120, AUDIO_BITRATE, 5_872_000],
    [10_000, 0, 1_500_000],
  ])('a %i s reel with sound at %i bit/s starts at %i bit/s', (duration, audio, expected) => {
    expect(videoBitrateFor(duration, { audioBitrate: audio })).toBe(expected);
  });

  it('plans a reel shorter than a second as if it lasted one', () => {
    const budget = { maxBytes: 500_000, ceiling: 100_000_000 };
    expect(videoBitrateFor(0.4, budget)).toBe(videoBitrateFor(1, budget));
    expect(videoBitrateFor(0.4, budget)).toBe(3_600_000);
  });

  it('honours a lower ceiling and a smaller budget', () => {
    expect(videoBitrateFor(30, { ceiling: 4_000_000 })).toBe(4_000_000);
    expect(videoBitrateFor(30, { maxBytes: 10_000_000 })).toBe(2_400_000);
  });

  it.each([
    [7_000_000, 120_000_000, 4_958_333],
    [7_000_000, 100_000_001, 5_950_000],
    [2_000_000, 400_000_000, 1_500_000],
  ])('a %i bit/s film of %i bytes is encoded again at %i bit/s', (bitrate, bytes, expected) => {
    expect(retryBitrate(bitrate, bytes)).toBe(expected);
  });

  it('names the budget in megabytes', () => {
    expect(budgetText(100_000_000)).toBe('100 MB');
    expect(budgetText(1_600_000)).toBe('2 MB');
  });
});

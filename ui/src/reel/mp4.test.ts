import { afterEach, describe, expect, it, vi } from 'vitest';
import { encoderConfig, supportedH264Codecs } from './mp4';

const REEL = { width: 1080, height: 1920, fps: 30 };

afterEach(() => vi.unstubAllGlobals());

function stubEncoder(answer: (config: VideoEncoderConfig) => boolean | 'throw') {
  const asked: VideoEncoderConfig[] = [];
  vi.stubGlobal('VideoFrame', class {});
  vi.stubGlobal(
    'VideoEncoder',
    class {
      static async isConfigSupported(config: VideoEncoderConfig) {
        asked.push(config);
        const a = answer(config);
        if (a === 'throw') throw new TypeError('cannot judge');
        return { supported: a, config };
      }
    },
  );
  return asked;
}

describe('the platform encoder', () => {
  it('asks for every profile of the level, best first, with the film configuration', async () => {
    const asked = stubEncoder(() => true);
    expect(await supportedH264Codecs(REEL, 7_000_000)).toEqual(['avc1.640028', 'avc1.4d0028', 'avc1.42e028']);
    expect(asked[0]).toEqual({
      codec: 'avc1.640028',
      width: 1080,
      height: 1920,
      bitrate: 7_000_000,
      framerate: 30,
      latencyMode: 'realtime',
      avc: { format: 'avc' },
    });
    expect(asked[0]).toEqual(encoderConfig('avc1.640028', REEL, 7_000_000));
  });

  it('leaves out what it refuses or cannot judge', async () => {
    stubEncoder((c) => (c.codec === 'avc1.640028' ? 'throw' : c.codec === 'avc1.42e028'));
    expect(await supportedH264Codecs(REEL, 7_000_000)).toEqual(['avc1.42e028']);
  });

  it('has nothing to offer without an encoder or a level', async () => {
    expect(await supportedH264Codecs(REEL, 7_000_000)).toEqual([]);
    stubEncoder(() => true);
    expect(await supportedH264Codecs({ width: 3840, height: 3840, fps: 30 }, 7_000_000)).toEqual([]);
  });
});

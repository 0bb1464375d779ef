// The film's size budget and H.264 ladder: which level and profiles a reel's
// size and rate allow, the bit rate a film starts at and the one it is encoded
// at again when it came out too large.

/** The largest film saved, in bytes. */
export const MAX_FILM_BYTES = 100_000_000;
export const VIDEO_BITRATE_CEILING = 7_000_000;
export const VIDEO_BITRATE_FLOOR = 1_500_000;
/** Share of the budget a first pass plans for, and the share aimed at after an oversize film. */
export const PLANNED_SHARE = 0.9;
export const RETRY_SHARE = 0.85;
export const SIZE_RETRIES = 2;
export const DROPPED_FRAME_RETRIES = 1;
export const ENCODER_WATCHDOG_MS = 10_000;
/** Frames waiting in the encoder before the next one is drawn. */
export const MAX_QUEUED_FRAMES = 2;
export const COVER_QUALITY = 0.9;
/** The sound's bit rate as the budget counts it. */
export const AUDIO_BITRATE = 128_000;

export interface H264Level {
  level: string;
  hex: string;
  /** Largest frame in macroblocks. */
  maxFrame: number;
  /** Macroblocks per second. */
  perSecond: number;
}

// ITU-T H.264 Table A-1, in the order tried; 4.1 adds nothing a reel needs over 4.0 and 4.2.
export const H264_LEVELS: readonly H264Level[] = [
  { level: '4.0', hex: '28', maxFrame: 8192, perSecond: 245760 },
  { level: '4.2', hex: '2a', maxFrame: 8704, perSecond: 522240 },
  { level: '5.0', hex: '32', maxFrame: 22080, perSecond: 589824 },
  { level: '5.1', hex: '33', maxFrame: 36864, perSecond: 983040 },
  { level: '5.2', hex: '34', maxFrame: 36864, perSecond: 2073600 },
];

/** High, Main, Constrained Baseline: in order of preference. */
export const H264_PROFILES = ['6400', '4d00', '42e0'] as const;

export function h264Level(width: number, height: number, fps: number): H264Level | undefined {
  const mbWidth = Math.ceil(width / 16);
  const mbHeight = Math.ceil(height / 16);
  const frame = mbWidth * mbHeight;
  const rate = frame * fps;
  return H264_LEVELS.find((l) => {
    const side = Math.sqrt(8 * l.maxFrame);
    return frame <= l.maxFrame && rate <= l.perSecond && mbWidth <= side && mbHeight <= side;
  });
}

/** "avc1." + profile + level for the three profiles, or none when no level fits. */
export function h264CodecCandidates(width: number, height: number, fps: number): string[] | undefined {
  const level = h264Level(width, height, fps);
  return level ? H264_PROFILES.map((p) => `avc1.${p}${level.hex}`) : undefined;
}

/** A key frame every 2 s. */
export const keyFrameInterval = (fps: number): number => Math.max(1, Math.round(2 * fps));

export interface BitrateBudget {
  maxBytes?: number;
  /** The sound's bit rate: AUDIO_BITRATE when sound was encoded, else 0. */
  audioBitrate?: number;
  ceiling?: number;
}

/** The first pass's video bit rate: the ceiling unless a long film would outgrow the budget. */
export function videoBitrateFor(duration: number, { maxBytes = MAX_FILM_BYTES, audioBitrate = 0, ceiling = VIDEO_BITRATE_CEILING }: BitrateBudget = {}): number {
  const fits = (maxBytes * PLANNED_SHARE * 8) / Math.max(1, duration) - audioBitrate;
  return Math.round(Math.max(VIDEO_BITRATE_FLOOR, Math.min(ceiling, fits)));
}

/** The bit rate after a film of `filmBytes` came out larger than the budget. */
export function retryBitrate(bitrate: number, filmBytes: number, maxBytes = MAX_FILM_BYTES): number {
  return Math.round(Math.max(VIDEO_BITRATE_FLOOR, bitrate * ((maxBytes * RETRY_SHARE) / Math.max(1, filmBytes))));
}

/** "100 MB" for the too-large message. */
export const budgetText = (maxBytes: number): string => `${Math.round(maxBytes / 1_000_000)} MB`;

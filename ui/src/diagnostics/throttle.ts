// How many reports one page load may file: a few, spaced out, each kind once a day.

export interface ThrottleOptions {
  maxPerSession: number;
  perSignatureMs: number;
  minGapMs: number;
}

export const PAGE_THROTTLE: ThrottleOptions = { maxPerSession: 10, perSignatureMs: 86_400_000, minGapMs: 2000 };

export type Throttle = (signature: string, nowMs: number) => boolean;

export function createThrottle(options: ThrottleOptions = PAGE_THROTTLE): Throttle {
  let passed = 0;
  let lastAt = -Infinity;
  const lastBySignature = new Map<string, number>();
  return (signature, nowMs) => {
    if (passed >= options.maxPerSession) return false;
    const previous = lastBySignature.get(signature);
    if (previous !== undefined && nowMs - previous < options.perSignatureMs) return false;
    if (nowMs - lastAt < options.minGapMs) return false;
    lastBySignature.set(signature, nowMs);
    lastAt = nowMs;
    passed += 1;
    return true;
  };
}

import type { reel as sv } from '../sv/reel';

export const reel: Record<keyof typeof sv, string> = {};

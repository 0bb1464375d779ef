import type { finish as sv } from '../sv/finish';

export const finish: Record<keyof typeof sv, string> = {};

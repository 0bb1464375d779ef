// Outside pages the finish sheet opens in the browser; addresses are configuration.
import { KESTRO_API_ORIGIN } from '../kestro';

export const ZOVIDI_SOCIAL_URL = `${KESTRO_API_ORIGIN}/studio/social`;
export const ZOVIDI_ACCOUNTS_URL = `${KESTRO_API_ORIGIN}/studio/social/accounts`;
export const TIKTOK_MUSIC_USAGE_URL = 'https://www.tiktok.com/legal/page/global/music-usage-confirmation/en';
export const TIKTOK_BRANDED_CONTENT_URL = 'https://www.tiktok.com/legal/page/global/bc-policy/en';

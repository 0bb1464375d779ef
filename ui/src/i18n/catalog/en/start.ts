import type { start as sv } from '../sv/start';

export const start: Record<keyof typeof sv, string> = {
  'start.presets.ig-feed': 'Instagram, page format',
  'start.presets.ig-post': 'Instagram post',
  'start.presets.ig-story': 'Instagram story',
  'start.presets.ig-square': 'Instagram square',
  'start.presets.web-hero': 'Web hero',
  'start.presets.web': 'Web image',
  'start.presets.thumb': 'Thumbnail',
  'start.presets.mail': 'Email',
  'start.presets.pageSize': 'Page format',
  'start.presets.wide': '{n} px wide',
  'start.presets.high': '{n} px high',
};

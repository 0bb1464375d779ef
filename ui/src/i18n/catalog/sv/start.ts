export const start = {
  // Names of the built-in export presets; the store copies them when it seeds the list.
  'start.presets.ig-feed': 'Instagram, sidans format',
  'start.presets.ig-post': 'Instagram-inlägg',
  'start.presets.ig-story': 'Instagram story',
  'start.presets.ig-square': 'Instagram kvadrat',
  'start.presets.web-hero': 'Webb hero',
  'start.presets.web': 'Webb-bild',
  'start.presets.thumb': 'Miniatyr',
  'start.presets.mail': 'E-post',
  'start.presets.pageSize': 'Sidans format',
  'start.presets.wide': '{n} px bred',
  'start.presets.high': '{n} px hög',
};

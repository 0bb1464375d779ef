// The maker of Pixmora, as the page names it. The native menu keeps its own copy
// of the origin for the help pages.
export const MAKER_ORIGIN = 'https://quarn.se';
export const MAKER_DOMAIN = new URL(MAKER_ORIGIN).host;
export const PUBLISHER = 'Quarn AB';

// The page the directly downloaded build is fetched from.
export function downloadPage(language: 'sv' | 'en'): string {
  return `${MAKER_ORIGIN}/${language}/apps/`;
}

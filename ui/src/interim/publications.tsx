// Interim publications list button; the publications list replaces it.
export function PublicationsIndicator(_props: { variant: 'rail' }) {
  return null;
}

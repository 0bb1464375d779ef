// Interim sheet of a later subsystem (series); its own view replaces it.

export function SeriesSheet() {
  return null;
}

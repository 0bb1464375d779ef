// Links of the application's own scheme.

export interface FilmLink {
  path: string;
  source: string | null;
  coverTime?: number;
}

// "pixmora://import?path=…&source=…&cover=…" (or "pixmora:import?…").
export function parseFilmLink(url: string): FilmLink | null {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return null;
  }
  if (parsed.protocol !== 'pixmora:') return null;
  const where = (parsed.host || parsed.pathname).replace(/^\/+|\/+$/g, '').toLowerCase();
  if (where !== 'import') return null;
  const path = (parsed.searchParams.get('path') ?? '').trim();
  if (!path) return null;
  const link: FilmLink = { path, source: parsed.searchParams.get('source') };
  if (parsed.searchParams.has('cover')) {
    const raw = parsed.searchParams.get('cover') ?? '';
    const seconds = raw === '' ? 0 : Number(raw);
    if (Number.isFinite(seconds) && seconds >= 0) link.coverTime = seconds;
  }
  return link;
}

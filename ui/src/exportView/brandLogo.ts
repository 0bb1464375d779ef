// The brand profile's first logo as an image for the page builders: loaded
// once per path, null when it has no size or fails; ready when no logo is
// needed or the load for the current path finished.
import { useEffect, useState } from 'react';
import { convertFileSrc } from '../ipc';
import type { CarouselLogo } from '../carousel/build';

export interface LogoSource {
  name: string;
  path: string;
}

export interface BrandLogoState {
  logo: CarouselLogo | null;
  ready: boolean;
}

export function firstLogo(logos: readonly { name: string; path?: string }[] | undefined): LogoSource | null {
  const logo = logos?.find((l) => typeof l.path === 'string' && l.path.length > 0);
  return logo ? { name: logo.name, path: logo.path! } : null;
}

export function loadLogo(source: LogoSource): Promise<CarouselLogo | null> {
  return new Promise((resolve) => {
    const img = new Image();
    img.crossOrigin = 'anonymous';
    img.onload = () => resolve(img.naturalWidth > 0 && img.naturalHeight > 0 ? { src: img.src, width: img.naturalWidth, height: img.naturalHeight, name: source.name } : null);
    img.onerror = () => resolve(null);
    img.src = convertFileSrc(source.path);
  });
}

export function useBrandLogo(source: LogoSource | null): BrandLogoState {
  const path = source?.path ?? null;
  const [loaded, setLoaded] = useState<{ path: string | null; logo: CarouselLogo | null }>({ path: null, logo: null });
  useEffect(() => {
    if (!source) return;
    let alive = true;
    void loadLogo(source).then((logo) => {
      if (alive) setLoaded({ path: source.path, logo });
    });
    return () => {
      alive = false;
    };
    // the path decides; a new object with the same path is the same logo
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [path]);
  if (!source) return { logo: null, ready: true };
  return loaded.path === path ? { logo: loaded.logo, ready: true } : { logo: null, ready: false };
}

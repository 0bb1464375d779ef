// Where a carousel's photos are: the shared photo, one per page, and the tray
// of photos waiting for a page. Pure operations on those places.
import { isBlank } from '../textLayout';
import type { WorkImage } from './work';

export interface PhotoPlaces {
  pages: readonly string[];
  image: WorkImage | null;
  pageImages: readonly (WorkImage | null)[];
  spareImages: readonly WorkImage[];
}

export type PhotoSource = { kind: 'shared' } | { kind: 'page'; index: number } | { kind: 'spare'; index: number };

export const PHOTO_ACCEPT = 'image/jpeg,image/png,image/webp,image/avif,image/heic,image/heif,.heic,.heif,.hif';

const aligned = (places: PhotoPlaces): (WorkImage | null)[] => places.pages.map((_, i) => places.pageImages[i] ?? null);

const textPages = (pages: readonly string[]): number[] => pages.flatMap((text, i) => (isBlank(text) ? [] : [i]));

const validPage = (places: PhotoPlaces, index: number) => Number.isInteger(index) && index >= 0 && index < places.pages.length;

export function hasPagePhotos(places: PhotoPlaces): boolean {
  return textPages(places.pages).some((i) => !!places.pageImages[i]);
}

export function addPhotos(
  places: PhotoPlaces,
  photos: readonly WorkImage[],
  target?: number,
  options: { trayOnly?: boolean } = {},
): PhotoPlaces {
  if (photos.length === 0) return places;
  if (options.trayOnly) return { ...places, spareImages: [...places.spareImages, ...photos] };
  if (target === undefined && photos.length === 1) {
    return {
      ...places,
      image: photos[0],
      spareImages: places.image ? [...places.spareImages, places.image] : [...places.spareImages],
    };
  }
  const pageImages = aligned(places);
  const texts = textPages(places.pages);
  let receiving: number[];
  if (target !== undefined && places.pages.length > 0) {
    const at = Math.min(Math.max(0, Math.trunc(target)), places.pages.length - 1);
    receiving = [at, ...texts.filter((i) => i > at)];
  } else {
    const free = texts.filter((i) => !pageImages[i]);
    receiving = free.length > 0 ? free : texts;
  }
  const displaced: WorkImage[] = [];
  const given = Math.min(receiving.length, photos.length);
  for (let k = 0; k < given; k++) {
    const page = receiving[k];
    const previous = pageImages[page];
    if (previous) displaced.push(previous);
    pageImages[page] = photos[k];
  }
  return { ...places, pageImages, spareImages: [...places.spareImages, ...displaced, ...photos.slice(given)] };
}

/** Text pages without a photo take the waiting photos in order; the same places when none moved. */
export function placeWaitingPhotos(places: PhotoPlaces): PhotoPlaces {
  if (places.spareImages.length === 0) return places;
  const pageImages = aligned(places);
  const spare = [...places.spareImages];
  let moved = false;
  for (const i of textPages(places.pages)) {
    if (spare.length === 0) break;
    if (pageImages[i]) continue;
    pageImages[i] = spare.shift()!;
    moved = true;
  }
  return moved ? { ...places, pageImages, spareImages: spare } : places;
}

export function photoAt(places: PhotoPlaces, source: PhotoSource): WorkImage | null {
  if (source.kind === 'shared') return places.image;
  if (source.kind === 'page') return places.pageImages[source.index] ?? null;
  return places.spareImages[source.index] ?? null;
}

export function dropPhotoOnPage(places: PhotoPlaces, source: PhotoSource, page: number): PhotoPlaces {
  if (!validPage(places, page)) return places;
  const pageImages = aligned(places);
  const previous = pageImages[page];
  if (source.kind === 'page') {
    if (source.index === page || !validPage(places, source.index) || !pageImages[source.index]) return places;
    pageImages[page] = pageImages[source.index];
    pageImages[source.index] = previous;
    return { ...places, pageImages };
  }
  if (source.kind === 'spare') {
    const photo = places.spareImages[source.index];
    if (!photo) return places;
    const spareImages = [...places.spareImages];
    if (previous) spareImages[source.index] = previous;
    else spareImages.splice(source.index, 1);
    pageImages[page] = photo;
    return { ...places, pageImages, spareImages };
  }
  if (!places.image) return places;
  pageImages[page] = places.image;
  return { ...places, pageImages, spareImages: previous ? [...places.spareImages, previous] : [...places.spareImages] };
}

/** A page's own photo goes to the end of the tray. */
export function pagePhotoToTray(places: PhotoPlaces, page: number): PhotoPlaces {
  const photo = places.pageImages[page];
  if (!validPage(places, page) || !photo) return places;
  const pageImages = aligned(places);
  pageImages[page] = null;
  return { ...places, pageImages, spareImages: [...places.spareImages, photo] };
}

export function removePhoto(places: PhotoPlaces, source: PhotoSource): PhotoPlaces {
  if (!photoAt(places, source)) return places;
  if (source.kind === 'shared') return { ...places, image: null };
  if (source.kind === 'spare') return { ...places, spareImages: places.spareImages.filter((_, i) => i !== source.index) };
  const pageImages = aligned(places);
  pageImages[source.index] = null;
  return { ...places, pageImages };
}

/** Two or more photos on a work without text or page photos: one blank page per photo. */
export function photoFirstPages(places: PhotoPlaces, photos: readonly WorkImage[]): { pages: string[]; pageImages: WorkImage[] } | undefined {
  if (photos.length < 2 || textPages(places.pages).length > 0 || places.pageImages.some(Boolean)) return undefined;
  return { pages: photos.map(() => ''), pageImages: [...photos] };
}

// Opening reels in the application: a reel document in the reel view, a carousel
// made into a reel, and the carousel builder's work as a document.
import { buildCarouselPages, buildSpecFromWork } from '../carousel/build';
import { allCarouselTemplates, findCarouselTemplate } from '../carousel/templates';
import { carouselTitle } from '../carousel/draft';
import { effectivePages } from '../carousel/work';
import { activeProfile } from '../editor/brand';
import { translate } from '../i18n';
import { loadBrandKit, brandColors } from '../library/brandProfiles';
import { createDocument, createPage, type DesignDocument } from '../project/model';
import { flushSeriesText, guardDesignSwitch } from '../project/unsaved';
import { useStore } from '../store';
import { carouselToReel, type CarouselToReelOptions } from './builders';
import { carouselPostToReelPost } from './edits';
import type { ReelLayout } from './model';
import { pickBrandColor } from './timeline';

export function openReelDocument(doc: DesignDocument): void {
  const s = useStore.getState();
  const json = JSON.stringify(doc);
  const first = doc.pages[0]?.doc ?? { w: 1080, h: 1920 };
  s.setEditorMode('design');
  s.setProject(null, json);
  s.setCloudProject(null);
  s.setEditor({
    originalPath: doc.title,
    previewPath: `reel-${doc.id}`,
    width: first.w,
    height: first.h,
    previewWidth: first.w,
    previewHeight: first.h,
    sizeBytes: json.length,
    hasAlpha: false,
    cacheDoc: true,
  });
  s.setView('reel');
}

export interface MakeReelEnv {
  guard(): Promise<boolean>;
  brandPalette(): string[];
  /** The carousel's post text as a reel's. */
  reelPost?(post: NonNullable<DesignDocument['social']>): DesignDocument['social'] | undefined;
  open(doc: DesignDocument): void;
  toast(text: string): void;
}

const defaultMakeEnv = (): MakeReelEnv => ({
  guard: guardDesignSwitch,
  brandPalette: () => {
    try {
      return brandColors(loadBrandKit());
    } catch {
      return [];
    }
  },
  reelPost: carouselPostToReelPost,
  open: openReelDocument,
  toast: (text) => useStore.getState().showToast(text),
});

export async function makeReelFromCarousel(doc: DesignDocument, layout: ReelLayout = 'card', env: MakeReelEnv = defaultMakeEnv()): Promise<boolean> {
  if (doc.pages.length === 0) return false;
  if (!(await env.guard())) return false;
  try {
    const options: CarouselToReelOptions = { layout, background: 'blur', brandColor: pickBrandColor(env.brandPalette()) };
    const reel = carouselToReel(doc, options);
    const social = doc.social && env.reelPost ? env.reelPost(doc.social) : undefined;
    if (social) reel.social = social;
    env.open(reel);
    return true;
  } catch (err) {
    env.toast(err instanceof Error && err.message ? err.message : translate('reel.error.notCreated'));
    return false;
  }
}

/** The carousel builder's current work as a design, rendered with its look; null when it cannot be made. */
export function documentFromCarouselWork(): DesignDocument | null {
  flushSeriesText();
  try {
    const work = useStore.getState().work;
    const template = findCarouselTemplate(allCarouselTemplates(), work.templateId) ?? null;
    const profile = activeProfile();
    const seeds = buildCarouselPages(buildSpecFromWork(work, template, profile));
    if (seeds.length === 0) return null;
    const pages = seeds.map((seed) => createPage({ w: seed.width, h: seed.height }, seed.canvas, seed.name));
    const title = work.name.trim() || carouselTitle(effectivePages(work).join('\n\n'));
    const doc = createDocument(pages[0], title, 'social', profile?.id);
    doc.pages = pages;
    return doc;
  } catch {
    return null;
  }
}

// Interim hand-off of the carousel work to the editor; the carousel design
// module (page links, reuse of edited pages, titles) replaces it.
import { buildCarouselPages, buildSpecFromWork, type CarouselLogo, type ProfileLike, type TemplateLike } from '../carousel/build';
import { translate } from '../i18n';
import { createDocument, createPage } from '../project';
import { useStore } from '../store';

export interface WorkEditorContext {
  template: TemplateLike | null;
  profile: (ProfileLike & { id?: string }) | null;
  logo: CarouselLogo | null;
}

export function openWorkInEditor(context: WorkEditorContext, active = 0): boolean {
  const s = useStore.getState();
  let seeds;
  try {
    seeds = buildCarouselPages(buildSpecFromWork(s.work, context.template, context.profile, context.logo));
  } catch (err) {
    s.showToast(err instanceof Error ? err.message : translate('work.pagesNotCreated'));
    return false;
  }
  if (seeds.length === 0) {
    s.showToast(translate('work.writeTextFirst'));
    return false;
  }
  const pages = seeds.map((seed) => createPage({ w: seed.width, h: seed.height }, seed.canvas, seed.name));
  const doc = createDocument(pages[0], s.work.name.trim() || translate('editor.exportView.untitledCarousel'), 'social', s.work.useProfile ? context.profile?.id : undefined);
  doc.pages = pages;
  doc.activePageId = pages[Math.min(Math.max(0, active), pages.length - 1)].id;
  const json = JSON.stringify(doc);
  s.setEditorMode('design');
  s.setCloudProject(null);
  s.setProject(null, json);
  s.setEditor({
    originalPath: doc.title,
    previewPath: `arbetsyta-${Date.now()}`,
    width: seeds[0].width,
    height: seeds[0].height,
    previewWidth: seeds[0].width,
    previewHeight: seeds[0].height,
    sizeBytes: json.length,
    hasAlpha: false,
    cacheDoc: true,
  });
  return true;
}

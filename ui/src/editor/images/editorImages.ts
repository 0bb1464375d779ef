// Pictures entering the open editor and the brand kit acting on its design:
// an image into a slot or as a logo, media from the library, the clipboard,
// the photo replaced on every page, the profile's fonts, colours and logos,
// and the design saved as a template.
import { FabricImage, type FabricObject } from 'fabric';
import { putPhotoInSlots } from '../../carousel/templates';
import { translate } from '../../i18n';
import { convertFileSrc, dialog, errText } from '../../ipc';
import { importImage, makeThumb, mediaLibraryImport, templateSave } from '../../ipc/commands';
import type { BrandLogo, BrandProfile } from '../../library/brandProfiles';
import { loadMediaLibrary, newMediaEntry, saveMediaLibrary, type MediaLibraryEntry } from '../../library/mediaLibrary';
import { embedDocumentImages, importImageSource } from '../../project';
import { pathStem } from '../../project/recent';
import { readClipboardImage } from '../../routing/clipboard';
import type { CanvasObjectJson } from '../../textLayout';
import { activeProfile, brandProfiles, profileById } from '../brand';
import { newObjectId } from '../canvas/kinds';
import type { EditorController } from '../controller/EditorController';
import { stemOf } from '../export/rules';
import { applyProfileToCanvas, paletteRoles } from './brandApply';
import {
  LIBRARY_FIT_SHARE,
  LOGO_OPACITY,
  PASTE_FIT_SHARE,
  centredFit,
  chooseSlot,
  containedPlacement,
  filledSlot,
  hasPrivateOriginal,
  isBrandLogo,
  logoPlacement,
  numberTemplateSlots,
  profileLogoPlacement,
  shownSize,
  spreadPanorama,
  type SlotImage,
} from './slots';

export const INSERT_EXTENSIONS = ['png', 'jpg', 'jpeg', 'webp'];
export const REPLACE_EXTENSIONS = ['jpg', 'jpeg', 'png', 'webp', 'heic', 'heif', 'tiff', 'tif', 'gif', 'avif'];
export const MEDIA_EXTENSIONS = ['png', 'jpg', 'jpeg', 'webp', 'heic', 'heif', 'tiff', 'tif', 'gif', 'avif', 'mov', 'mp4', 'm4v', 'webm'];

/** A picture ready for the canvas: capped at 2,700 px and held as an object URL. */
export async function preparedPicture(url: string, name?: string): Promise<SlotImage> {
  const prepared = await importImageSource(url);
  return { src: prepared.src, width: prepared.width, height: prepared.height, ...(name ? { name } : {}) };
}

async function pickFile(extensions: string[], nameKey: string, multiple = false): Promise<string[]> {
  const chosen = await dialog.open({ multiple, filters: [{ name: translate(nameKey), extensions }] }).catch(() => null);
  if (chosen === null) return [];
  return Array.isArray(chosen) ? chosen : [chosen];
}

function liveObjects(editor: EditorController): FabricObject[] {
  return editor.canvas?.getObjects().filter((o) => !o.pxmKind || o.pxmKind === 'base') ?? [];
}

async function objectFrom(editor: EditorController, json: CanvasObjectJson): Promise<FabricObject> {
  const [made] = await editor.enliven([json]);
  return made;
}

// ---------------------------------------------------------------- slots

/** The picture into the session's chosen slot; false when the page has none. */
export async function fillSlot(editor: EditorController, image: SlotImage, fileName?: string): Promise<boolean> {
  const canvas = editor.canvas;
  if (!canvas) return false;
  const objects = liveObjects(editor);
  const active = canvas.getActiveObject();
  const at = chooseSlot(objects.map(slotMarks), active ? objects.indexOf(active) : null);
  if (at === null) return false;
  const slot = objects[at].toObject() as CanvasObjectJson;
  if (slot.pxmImageMode === 'panorama') {
    await spreadOverPages(editor, image, typeof slot.pxmImageSlot === 'number' ? slot.pxmImageSlot : 1);
    return true;
  }
  const made = await objectFrom(editor, filledSlot(slot, image, { id: newObjectId(), fallbackName: fileName ?? image.name }));
  const old = objects[at];
  if (!canvas.getObjects().includes(old)) return false;
  editor.withMuted(() => {
    const index = canvas.getObjects().indexOf(old);
    canvas.remove(old);
    canvas.insertAt(index, made);
  });
  if (made.pxmKind === 'base') {
    editor.base = made as FabricImage;
  } else {
    editor.prepareUserObject(made);
    canvas.setActiveObject(made);
  }
  canvas.requestRenderAll();
  editor.publishLayers();
  editor.pushHistory('editor.history.filledImageSlot');
  return true;
}

async function spreadOverPages(editor: EditorController, image: SlotImage, slotNumber: number): Promise<void> {
  editor.settle();
  await editor.syncCurrentPage();
  const { canvases, changed } = spreadPanorama(
    editor.pages.map((p) => p.canvas),
    image,
    slotNumber,
  );
  let n = 0;
  for (let i = 0; i < canvases.length; i++) {
    if (!changed[i]) continue;
    n++;
    await editor.appendToPage(i, canvases[i], 'editor.history.panoramaReplaced');
  }
  editor.env.toast(translate('editor.toast.panoramaSpans', { n }));
}

/** The insert card's label: fill a slot (with the count of placeholders), replace one, or an image or logo. */
export function insertLabel(objects: readonly CanvasObjectJson[]): string {
  const placeholders = objects.filter((o) => o.pxmRole === 'image-placeholder').length;
  if (placeholders > 1) return `${translate('editor.insert.fillImageSlot')} (${placeholders})`;
  if (placeholders === 1) return translate('editor.insert.fillImageSlot');
  return chooseSlot(objects) !== null ? translate('editor.insert.replaceImageSlot') : translate('editor.insert.imageOrLogo');
}

/** What the slot rules read of an object; serialising a whole image for it would copy its pixels. */
const slotMarks = (o: FabricObject): CanvasObjectJson => ({ type: o.type, pxmRole: o.pxmRole, pxmImageSlot: o.pxmImageSlot });

export const liveSlotMarks = (editor: EditorController) => liveObjects(editor).map(slotMarks);

async function addPicture(editor: EditorController, image: SlotImage, place: { left: number; top: number; scale: number }, extra: Partial<FabricObject>, record = true): Promise<FabricObject | null> {
  const canvas = editor.canvas;
  if (!canvas) return null;
  const picture = await FabricImage.fromURL(image.src, { crossOrigin: 'anonymous' });
  picture.set({ left: place.left, top: place.top, scaleX: place.scale, scaleY: place.scale, ...extra });
  editor.prepareUserObject(picture);
  if (record) canvas.add(picture);
  else editor.withMuted(() => canvas.add(picture));
  canvas.setActiveObject(picture);
  canvas.requestRenderAll();
  return picture;
}

/** The insert card: an image into a slot, else placed as a logo at the bottom right. */
export async function insertImageOrLogo(editor: EditorController, chosenPath?: string): Promise<boolean> {
  const path = chosenPath ?? (await pickFile(INSERT_EXTENSIONS, 'editor.file.imageFilter'))[0];
  if (!path || !editor.canvas) return false;
  let image: SlotImage;
  try {
    image = await preparedPicture(convertFileSrc(path), stemOf(path));
  } catch (err) {
    editor.env.toast(err instanceof Error ? err.message : translate('editor.image.unreadable'));
    return false;
  }
  if (await fillSlot(editor, image, stemOf(path))) return true;
  const place = logoPlacement(editor.page, image);
  await addPicture(editor, image, place, { opacity: LOGO_OPACITY, pxmName: translate('editor.layer.logo') }, false);
  editor.publishLayers();
  editor.pushHistory('editor.history.logo');
  return true;
}

/** A media library entry placed on the page (into a slot first). */
export async function placeFromLibrary(editor: EditorController, entry: MediaLibraryEntry): Promise<boolean> {
  if (entry.kind !== 'image') {
    editor.env.toast(translate(entry.kind === 'video' ? 'editor.toast.videoSaved' : 'editor.toast.audioSaved'));
    return false;
  }
  let image: SlotImage;
  try {
    image = await preparedPicture(convertFileSrc(entry.path), pathStem(entry.name));
  } catch {
    editor.env.toast(translate('editor.toast.imageUnreadable'));
    return false;
  }
  if (await fillSlot(editor, image, pathStem(entry.name))) return true;
  await addPicture(editor, image, centredFit(editor.page, image, LIBRARY_FIT_SHARE), { pxmName: pathStem(entry.name) }, false);
  editor.publishLayers();
  editor.pushHistory('editor.history.imageFromBank');
  return true;
}

/** ⌘V: the clipboard's image as a new layer, fitted into 90 % of the page. */
export async function pasteAsLayer(editor: EditorController): Promise<boolean> {
  const clip = await readClipboardImage();
  if (!clip || !editor.canvas) return false;
  let image: SlotImage;
  try {
    image = await preparedPicture(clip.dataUrl);
  } catch (err) {
    editor.env.toast(err instanceof Error ? err.message : translate('editor.image.unreadable'));
    return false;
  }
  await addPicture(editor, image, centredFit(editor.page, image, PASTE_FIT_SHARE), { pxmName: translate('editor.layer.clipboard') });
  return true;
}

/** The page overview's replace: one photo copied into the library and put into every page's slots. */
export async function replaceImageAll(editor: EditorController, chosenPath?: string): Promise<boolean> {
  const path = chosenPath ?? (await pickFile(REPLACE_EXTENSIONS, 'editor.file.imageFilter'))[0];
  if (!path) return false;
  editor.env.setBusy(translate('editor.busy.replacingImage'));
  try {
    const [copy] = await mediaLibraryImport([path]);
    const imported = await importImage(copy);
    const image = await preparedPicture(convertFileSrc(imported.previewPath), stemOf(path));
    editor.settle();
    await editor.syncCurrentPage();
    const canvases = editor.pages.map((p) => p.canvas);
    const insert = !hasPrivateOriginal(canvases);
    for (let i = 0; i < canvases.length; i++) {
      const next = putPhotoInSlots(canvases[i], image, undefined, insert);
      if (next !== canvases[i]) await editor.appendToPage(i, next, 'editor.history.image');
    }
    const library = loadMediaLibrary();
    if (!library.some((e) => e.path === copy)) {
      const thumb = await makeThumb(copy).catch(() => null);
      await saveMediaLibrary([{ ...newMediaEntry(copy), ...(thumb ? { thumbnailPath: thumb } : {}) }, ...library]);
    }
    void editor.refreshThumbnails();
    return true;
  } catch (err) {
    editor.env.toast(err instanceof Error ? err.message : errText(err));
    return false;
  } finally {
    editor.env.setBusy(null);
  }
}

// ---------------------------------------------------------------- the brand profile

export function designProfile(editor: EditorController): BrandProfile | null {
  return (editor.meta.brandProfileId ? profileById(editor.meta.brandProfileId) : null) ?? activeProfile() ?? brandProfiles()[0] ?? null;
}

export interface ApplyChoice {
  allPages: boolean;
  fonts: boolean;
  palette: boolean;
}

let applying = false;

/** The profile's fonts and colours on this page or all pages; one application at a time. */
export async function applyBrandProfile(editor: EditorController, choice: ApplyChoice): Promise<boolean> {
  const profile = designProfile(editor);
  if (!profile || applying || (!choice.fonts && !choice.palette)) return false;
  applying = true;
  try {
    editor.meta = { ...editor.meta, brandProfileId: profile.id };
    editor.settle();
    await editor.syncCurrentPage();
    const roles = choice.palette ? paletteRoles(profile.palettes[0]?.colors ?? []) : null;
    const how = { ...(choice.fonts ? { fonts: { heading: profile.headingFont, body: profile.bodyFont } } : {}), ...(roles ? { roles } : {}) };
    const indices = choice.allPages ? editor.pages.map((_, i) => i) : [editor.activeIndex];
    const label = translate('editor.history.profile', { name: profile.name });
    for (const i of indices) await editor.appendToPage(i, applyProfileToCanvas(editor.pages[i].canvas, how), label);
    editor.rebuildFontList();
    editor.publish();
    editor.env.toast(
      choice.allPages
        ? translate('editor.toast.profileAppliedAll', { name: profile.name, n: indices.length })
        : translate('editor.toast.profileAppliedPage', { name: profile.name }),
    );
    return true;
  } catch (err) {
    editor.env.toast(translate('editor.toast.profileFailed', { error: err instanceof Error ? err.message : errText(err) }));
    return false;
  } finally {
    applying = false;
  }
}

/** A profile logo: every brand logo of the design replaced by it, or added to every page when there is none. */
export async function useProfileLogo(editor: EditorController, logo: BrandLogo): Promise<boolean> {
  let image: SlotImage;
  try {
    image = await preparedPicture(convertFileSrc(logo.path), logo.name);
  } catch {
    editor.env.toast(translate('editor.toast.logoUnreadable'));
    return false;
  }
  const size = { width: Math.max(1, image.width), height: Math.max(1, image.height) };
  editor.settle();
  await editor.syncCurrentPage();
  const marks = { pxmRole: 'brand-logo', pxmBrandAssetId: logo.id, pxmName: translate('editor.layer.logoNamed', { name: logo.name }) };
  const logoJson = (left: number, top: number, scale: number): CanvasObjectJson => ({
    type: 'image',
    src: image.src,
    left,
    top,
    width: size.width,
    height: size.height,
    scaleX: scale,
    scaleY: scale,
    crossOrigin: 'anonymous',
    pxmId: newObjectId(),
    ...marks,
  });
  let replaced = 0;
  const pages = editor.pages.map((p) => {
    const canvas = JSON.parse(p.canvas) as { objects?: CanvasObjectJson[] };
    let changed = false;
    const swap = (list: unknown): unknown => {
      if (!Array.isArray(list)) return list;
      return list.map((o: CanvasObjectJson) => {
        if (o && typeof o === 'object' && Array.isArray(o.objects)) o.objects = swap(o.objects) as CanvasObjectJson[];
        if (!o || typeof o !== 'object' || !isBrandLogo(o)) return o;
        const { w, h } = shownSize(o);
        const place = containedPlacement({ left: Number(o.left) || 0, top: Number(o.top) || 0, w, h }, size);
        replaced++;
        changed = true;
        return { ...logoJson(place.left, place.top, place.scale), angle: o.angle ?? 0, opacity: o.opacity ?? 1, pxmId: o.pxmId ?? newObjectId() };
      });
    };
    canvas.objects = swap(canvas.objects) as CanvasObjectJson[];
    return { canvas, changed };
  });
  const none = replaced === 0;
  for (let i = 0; i < pages.length; i++) {
    const { canvas, changed } = pages[i];
    if (none) {
      const page = editor.pages[i].doc;
      const place = profileLogoPlacement(page, size);
      canvas.objects = [...(canvas.objects ?? []), logoJson(place.left, place.top, place.scale)];
    } else if (!changed) continue;
    await editor.appendToPage(i, JSON.stringify(canvas), none ? 'editor.history.logoAdded' : 'editor.history.logoReplaced');
  }
  editor.env.toast(
    none
      ? translate('editor.toast.logoAddedAll', { n: pages.length })
      : translate(replaced === 1 ? 'editor.toast.logoReplacedOne' : 'editor.toast.logoReplacedMany', { n: replaced }),
  );
  return true;
}

// ---------------------------------------------------------------- saving as a template

/** The design as a user template: images embedded, photos numbered as slots. */
export async function saveAsTemplate(editor: EditorController, name: string, replaceablePhotos: boolean): Promise<boolean> {
  const title = name.trim();
  if (!title) return false;
  editor.env.setBusy(translate('editor.busy.savingTemplate'));
  try {
    await editor.syncCurrentPage();
    const captured = editor.captureDocument({ full: true });
    if (!captured) return false;
    const { social: _social, ...withoutSocial } = captured;
    const { document: embedded } = await embedDocumentImages(withoutSocial);
    let doc = { ...embedded, title };
    let slots = 0;
    if (replaceablePhotos) {
      const numbered = numberTemplateSlots(doc, { main: translate('editor.layer.mainImage'), numbered: (n) => translate('editor.layer.imageN', { n }) }, newObjectId);
      doc = { ...numbered.document, title };
      slots = numbered.slots;
    }
    await templateSave(title, JSON.stringify(doc));
    editor.env.toast(
      slots === 0
        ? translate('editor.toast.templateSaved')
        : translate(slots === 1 ? 'editor.toast.templateSavedImagesOne' : 'editor.toast.templateSavedImagesMany', { n: slots }),
    );
    return true;
  } catch (err) {
    editor.env.toast(errText(err));
    return false;
  } finally {
    editor.env.setBusy(null);
  }
}


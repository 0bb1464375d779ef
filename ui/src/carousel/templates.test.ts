import { describe, expect, it } from 'vitest';
import { memoryStorage } from '../store/storage';
import { buildCarouselPages } from './build';
import {
  CAROUSEL_TEMPLATES_KEY,
  allCarouselTemplates,
  builtInCarouselTemplates,
  customCarouselTemplates,
  newCustomTemplateId,
  offeredCarouselTemplates,
  pageTexts,
  putPhotoInSlots,
  saveCustomCarouselTemplates,
  setPageTexts,
  templateBrand,
  type CarouselTemplate,
} from './templates';

type Obj = Record<string, any>;
const objects = (json: string) => (JSON.parse(json) as { objects: Obj[] }).objects;
const photo = { src: 'data:image/png;base64,NEW', width: 1000, height: 1000 };
const own: CarouselTemplate = {
  id: 'egen-1', name: 'Mine', styleId: 'calm', colors: ['#111111', '#eeeeee', '#888888'], headingFont: 'EB Garamond', bodyFont: 'Geist Mono', custom: true, note: '',
};

describe('carousel templates', () => {
  it('has one built-in per look, in registry order, retired ones included', () => {
    const list = builtInCarouselTemplates();
    expect(list).toHaveLength(19);
    expect(list[0]).toMatchObject({ id: 'magazine', styleId: 'magazine', colors: ['#f2eee6', '#1c1b19', '#b0412a'], custom: false });
    expect(list.find((t) => t.id === 'editorial')).toMatchObject({ headingFont: 'Schibsted Grotesk', bodyFont: 'Schibsted Grotesk' });
  });

  it('keeps only well-formed own templates and survives a corrupt store', () => {
    const kv = memoryStorage();
    kv.setItem(CAROUSEL_TEMPLATES_KEY, JSON.stringify([own, { ...own, id: 'two', colors: ['#111111', '#222222'] }, 5]));
    expect(customCarouselTemplates(kv).map((t) => t.id)).toEqual(['egen-1']);
    kv.setItem(CAROUSEL_TEMPLATES_KEY, '{oops');
    expect(customCarouselTemplates(kv)).toEqual([]);
    expect(allCarouselTemplates(kv)).toHaveLength(19);
  });

  it('saves only own templates', () => {
    const kv = memoryStorage();
    saveCustomCarouselTemplates([...builtInCarouselTemplates(), own], kv);
    expect(JSON.parse(kv.getItem(CAROUSEL_TEMPLATES_KEY)!)).toEqual([own]);
  });

  it('offers retired looks only to the work that already uses one', () => {
    const list = [...builtInCarouselTemplates(), own];
    const ids = offeredCarouselTemplates(list, 'editorial').map((t) => t.id);
    expect(ids).toContain('editorial');
    expect(ids).not.toContain('soft-frame');
    expect(ids).toContain('egen-1');
    expect(offeredCarouselTemplates(list, 'magazine').map((t) => t.id)).not.toContain('editorial');
  });

  it('names own templates by time and gives the builder their colours and fonts', () => {
    expect(newCustomTemplateId(() => 36 ** 3)).toBe('egen-1000');
    expect(templateBrand(own)).toEqual({ colors: own.colors, headingFont: 'EB Garamond', bodyFont: 'Geist Mono' });
  });
});

describe('page texts', () => {
  const canvas = JSON.stringify({
    objects: [
      { type: 'textbox', pxmRole: 'heading', text: 'Old', width: 900, fontSize: 40, pxmTextFit: { min: 40, max: 120, height: 400 }, pxmSampleCopy: true },
      { type: 'group', objects: [{ type: 'textbox', pxmRole: 'body', text: 'Body' }] },
      { type: 'textbox', pxmRole: 'body', text: 'Second body' },
    ],
  });

  it('reads the first text of each role, groups included', () => {
    expect(pageTexts(canvas)).toEqual({ heading: 'Old', body: 'Body' });
  });

  it('writes only the given roles, drops the sample flag and refits', () => {
    const next = objects(setPageTexts(canvas, { heading: 'New' }));
    expect(next[0]).toMatchObject({ text: 'New', fontSize: 120 });
    expect(next[0].pxmSampleCopy).toBeUndefined();
    expect(next[1].objects[0].text).toBe('Body');
    expect(objects(setPageTexts(canvas, { body: 'B' }))[1].objects[0].text).toBe('B');
  });
});

describe('putPhotoInSlots', () => {
  const page = JSON.stringify({
    objects: [
      { type: 'rect', pxmRole: 'background' },
      { type: 'rect', pxmRole: 'image-placeholder', pxmImageSlot: 1, left: 0, top: 0, width: 400, height: 200, pxmImageClip: { kind: 'arch' }, pxmId: 'slot-1' },
      { type: 'image', pxmRole: 'image', pxmImageSlot: 2, src: 'data:old', left: 500, top: 0, width: 100, height: 100, pxmImageEffect: 'monochrome' },
    ],
  });

  it('fills one slot and leaves the others', () => {
    const next = objects(putPhotoInSlots(page, photo, 2));
    expect(next[1].type).toBe('rect');
    expect(next[2]).toMatchObject({ src: photo.src, pxmImageSlot: 2, pxmImageEffect: 'monochrome', filters: [{ type: 'Grayscale' }] });
  });

  it('fills every slot without a number, keeping clip and id', () => {
    const next = objects(putPhotoInSlots(page, photo));
    expect(next[1]).toMatchObject({ type: 'image', src: photo.src, pxmId: 'slot-1', pxmImageClip: { kind: 'arch' } });
    expect(next[1].clipPath).toMatchObject({ type: 'rect' });
    expect(next[1].width * next[1].scaleX).toBeCloseTo(400);
  });

  it('inserts the photo at the upper right of a page without slots, unless told not to', () => {
    const bare = JSON.stringify({ objects: [{ type: 'rect' }, { type: 'textbox', text: 'x' }] });
    const next = objects(putPhotoInSlots(bare, photo));
    expect(next[1]).toMatchObject({ type: 'image', left: 650, top: 0 });
    expect(next[1].width * next[1].scaleX).toBeCloseTo(430);
    expect(putPhotoInSlots(bare, photo, undefined, false)).toBe(bare);
  });

  it('puts panorama slices back into place', () => {
    const [page0, page1] = buildCarouselPages({ text: JSON.stringify(['A', 'B']), styleId: 'panorama-story' });
    const wide = { src: 'data:wide', width: 2160, height: 1350 };
    expect(objects(putPhotoInSlots(page0.canvas, wide)).find((o) => o.src)!.cropX).toBe(0);
    expect(objects(putPhotoInSlots(page1.canvas, wide)).find((o) => o.src)!.cropX).toBe(1080);
  });
});

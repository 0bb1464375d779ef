import { describe, expect, it } from 'vitest';
import type { BrandProfile, BrandProfiles } from '../../library/brandProfiles';
import type { DesignDocument } from '../../project';
import { NOTHING_TO_APPLY } from './brand';
import { callTool, designWith, fakeLiveEditor, kitContext, listed, pageWith } from './testKit';

type Json = Record<string, unknown>;

const profile = (id: string, name: string, colors: string[], extra: Partial<BrandProfile> = {}): BrandProfile => ({
  id,
  name,
  palettes: [{ id: `${id}-pal`, name: 'Bas', colors }],
  headingFont: 'Fraunces',
  bodyFont: 'Inter',
  favoriteFonts: [],
  logos: [{ id: 'l1', name: 'Logga', path: '/home/ann/logo.png' }],
  ...extra,
});

const workspace = (extra: Json) =>
  ({ kind: 'workspace', workspaceId: 'ws-1', workspaceName: 'Studio', kitId: 'kit-1', revision: 3, ...extra }) as BrandProfile['source'];

const kit: BrandProfiles = {
  v: 2,
  activeProfileId: 'b2',
  profiles: [
    profile('b1', 'Lokal', ['#cf6d37', '#112233', '#f4efe6']),
    profile('b2', 'Studio', ['#cf6d37'], { source: workspace({ isDefault: true }) }),
    profile('b3', 'Utkast', [], { source: workspace({ dirty: true }) }),
    profile('b4', 'Ny', [], { source: workspace({ kitId: null }) }),
    profile('b5', 'Krock', [], { source: workspace({ conflict: {} }) }),
  ],
};

const text = (id: string, fontSize: number, extra: Json = {}): Json => ({ type: 'textbox', pxmId: id, text: id, fontSize, fill: '#000000', ...extra });

// Page 1: texts of 100, 40 (bold) and 60 px, a half-see-through shape, a photo
// with a fill, and a group holding a light text. Page 2: one text.
const design = (extra: Partial<DesignDocument> = {}) =>
  designWith(
    [
      pageWith(1, [
        text('big', 100),
        text('bold', 40, { fontWeight: 700 }),
        text('plain', 60, { fontWeight: 400 }),
        { type: 'rect', pxmId: 'veil', fill: 'rgba(0,0,0,0.5)', stroke: '#aaaaaa', width: 10, height: 10 },
        { type: 'image', pxmId: 'photo', src: 'a.jpg', fill: '#ffffff' },
        { type: 'group', pxmId: 'g', objects: [text('inner', 20, { fill: '#fafafa' })] },
      ], { thumbnail: 'old-thumb' }),
      pageWith(2, [text('other', 50)]),
    ],
    { brandProfileId: 'b1', ...extra },
  );

function setUp(document = design(), active = 0) {
  const live = fakeLiveEditor(document, active);
  const context = kitContext(live, { data: { brandKit: () => kit } });
  return { live, context, before: live.document() };
}

const objectsOf = (document: DesignDocument, page: number) => {
  const byId: Record<string, Json> = {};
  for (const o of listed(document, page)) {
    byId[o.pxmId as string] = o;
    for (const inner of (o.objects as Json[] | undefined) ?? []) byId[inner.pxmId as string] = inner;
  }
  return byId;
};

describe('list_brand_profiles', () => {
  it('answers every profile with its first palette and where it comes from', async () => {
    const answer = await callTool('list_brand_profiles', {}, setUp().context);
    expect(answer.result.activeProfileId).toBe('b2');
    const profiles = answer.result.profiles as Json[];
    expect(profiles[0]).toEqual({
      id: 'b1',
      name: 'Lokal',
      colors: ['#cf6d37', '#112233', '#f4efe6'],
      palettes: [{ name: 'Bas', colors: ['#cf6d37', '#112233', '#f4efe6'] }],
      headingFont: 'Fraunces',
      bodyFont: 'Inter',
      logos: ['Logga'],
      source: { type: 'local' },
    });
    expect(profiles.slice(1).map((p) => p.source)).toEqual([
      { type: 'workspace', workspace: 'Studio', isDefault: true, sync: 'synced' },
      { type: 'workspace', workspace: 'Studio', isDefault: false, sync: 'pending' },
      { type: 'workspace', workspace: 'Studio', isDefault: false, sync: 'pending' },
      { type: 'workspace', workspace: 'Studio', isDefault: false, sync: 'conflict' },
    ]);
  });
});

describe('apply_brand_profile', () => {
  it.each<[string, Json, string]>([
    ['an unknown profile', { brandProfileId: 'gone' }, 'No brand profile has id "gone". Call list_brand_profiles for the ids.'],
    ['fonts off and no colours', { fonts: false }, NOTHING_TO_APPLY],
    ['fonts off and colours off', { fonts: false, colors: false }, NOTHING_TO_APPLY],
    ['a page past the end', { page: 3 }, 'Page 3 does not exist; the design has 2 pages.'],
  ])('refuses %s and changes nothing', async (_what, args, message) => {
    const { live, context, before } = setUp();
    const answer = await callTool('apply_brand_profile', args, context);
    expect(answer.isError).toBe(true);
    expect(answer.text).toBe(message);
    expect(live.steps).toEqual([]);
    expect(live.document()).toEqual(before);
  });

  it('chooses fonts by size and weight on the open page, as one step that undo takes back', async () => {
    const { live, context, before } = setUp(design(), 0);
    const answer = await callTool('apply_brand_profile', {}, context);
    expect(answer.isError).toBeUndefined();
    const o = objectsOf(live.document(), 1);
    // Largest 100 px: 40 px bold is a heading by weight; 60 px regular is below 0.64 × 100.
    expect([o.big.fontFamily, o.bold.fontFamily, o.plain.fontFamily, o.inner.fontFamily]).toEqual(['Fraunces', 'Fraunces', 'Inter', 'Inter']);
    expect(o.veil.fill).toBe('rgba(0,0,0,0.5)');
    expect(listed(live.document(), 2)[0].fontFamily).toBeUndefined();
    expect(live.document().pages[0].thumbnail).toBeUndefined();
    expect(answer.result).toMatchObject({
      brandProfile: { id: 'b1', name: 'Lokal', source: 'local' },
      pagesStyled: [1],
      fonts: true,
      colors: false,
      next: 'Check the result with render_preview.',
    });
    expect(live.steps.map((s) => s.label)).toEqual(['Profil · Lokal']);
    await live.undo();
    expect(live.document()).toEqual(before);
  });

  it('maps colours by luminance (dark, light, else the first colour), keeping alpha, into groups and never on photos', async () => {
    const { live, context } = setUp();
    await callTool('apply_brand_profile', { colors: true, fonts: false }, context);
    const o = objectsOf(live.document(), 1);
    expect(o.veil.fill).toBe('rgba(17,34,51,0.500)');
    expect(o.veil.stroke).toBe('#cf6d37');
    expect(o.big.fill).toBe('#112233');
    expect(o.inner.fill).toBe('#f4efe6');
    expect(o.photo.fill).toBe('#ffffff');
    expect(o.big.fontFamily).toBeUndefined();
  });

  it('maps every colour to a one-colour palette, on all pages, and makes the profile the design\'s', async () => {
    const { live, context } = setUp(design({ brandProfileId: undefined }), 1);
    const answer = await callTool('apply_brand_profile', { colors: true, allPages: true }, context);
    expect(answer.result.pagesStyled).toEqual([1, 2]);
    const o = objectsOf(live.document(), 1);
    expect([o.big.fill, o.veil.stroke, o.inner.fill, o.veil.fill]).toEqual(['#cf6d37', '#cf6d37', '#cf6d37', 'rgba(207,109,55,0.500)']);
    expect(listed(live.document(), 2)[0]).toMatchObject({ fill: '#cf6d37', fontFamily: 'Fraunces' });
    expect(live.document().brandProfileId).toBe('b2');
    expect(live.steps).toEqual([{ label: 'Profil · Studio', kind: 'commit', focusPageId: 'p1' }]);
  });
});

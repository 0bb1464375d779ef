import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLanguage } from '../i18n';
import type { KitWrite } from '../ipc/types';
import type { BrandProfile, BrandProfiles, WorkspaceKit } from '../library/brandProfiles';
import { panelModel } from './BrandSourcePanel';
import { flatPalette, kitBody, kitSignature, palettesFromKit, planKitSync, profileFromKit, readKitList, readWorkspaceKit, type KitBody } from './kits';
import {
  PUSH_DELAY_MS,
  pushBrandProfile,
  resolveKitConflict,
  runBrandTask,
  schedulePush,
  setBrandSyncPorts,
  shareBrandProfile,
  syncWorkspaceBrandKits,
  unshareBrandProfile,
  useBrandSyncState,
  type BrandSyncPorts,
} from './sync';
import { VISIBLE_SYNC_LIMIT_MS, startSyncTriggers } from './useWorkspaceBrandSync';

beforeAll(() => setLanguage('en'));

const WS = { id: 'ws-1', name: 'Studio' };
const NOW = 1_700_000_000_000;

// ---- small builders ----------------------------------------------------------------

function kit(over: Partial<WorkspaceKit> = {}): WorkspaceKit {
  return {
    id: 'k1',
    name: 'Studio kit',
    palette: [
      { name: 'Main', hex: '#aa0000' },
      { name: 'Main', hex: '#00aa00' },
    ],
    fonts: { heading: 'Inter', body: 'Lora' },
    logos: [],
    revision: 3,
    updatedAt: null,
    isDefault: false,
    ...over,
  };
}

function local(id: string, over: Partial<BrandProfile> = {}): BrandProfile {
  return {
    id,
    name: `Profile ${id}`,
    palettes: [{ id: `${id}-p`, name: 'Main', colors: ['#aa0000', '#00aa00'] }],
    headingFont: 'Inter',
    bodyFont: 'Lora',
    favoriteFonts: ['Inter', 'Lora'],
    logos: [],
    ...over,
  };
}

function linked(id: string, source: Partial<NonNullable<BrandProfile['source']>> = {}, over: Partial<BrandProfile> = {}): BrandProfile {
  return local(id, { source: { kind: 'workspace', workspaceId: WS.id, workspaceName: WS.name, kitId: 'k1', revision: 3, ...source }, ...over });
}

// The service's kit form, as `ks_brand_kits` passes it on.
function wire(k: WorkspaceKit) {
  return {
    id: k.id,
    name: k.name,
    palette: k.palette,
    fonts: k.fonts,
    logos: k.logos.map((l) => ({ media_id: l.mediaId, url: l.url, name: l.name })),
    revision: k.revision,
    updated_at: k.updatedAt,
    is_default: k.isDefault,
  };
}

// ---- fake ports: the kit in memory and a workspace with revisions -----------------

interface Fake {
  ports: BrandSyncPorts;
  kit: BrandProfiles;
  server: Map<string, ReturnType<typeof wire>>;
  calls: string[];
  bodies: { call: string; body?: KitBody; revision?: number }[];
  listFails?: unknown;
  writeFails?: unknown;
  writeAnswer?: KitWrite;
  duringWrite?: () => void;
  downloadFails?: boolean;
}

function fake(profiles: BrandProfile[], kits: WorkspaceKit[] = []): Fake {
  let next = 100;
  const f: Fake = {
    kit: { v: 2, profiles, activeProfileId: profiles[0]?.id ?? '' },
    server: new Map(kits.map((k) => [k.id, wire(k)])),
    calls: [],
    bodies: [],
    ports: undefined as unknown as BrandSyncPorts,
  };
  const stored = (body: KitBody, id: string, revision: number) => ({
    id,
    name: body.name,
    palette: body.palette,
    fonts: body.fonts,
    logos: body.logos.map((l) => ({ ...l, url: `https://media/${l.media_id}` })),
    revision,
    updated_at: null,
    is_default: false,
  });
  const write = async (call: string, answer: () => KitWrite): Promise<KitWrite> => {
    f.calls.push(call);
    f.duringWrite?.();
    if (f.writeFails !== undefined) throw f.writeFails;
    if (f.writeAnswer) return f.writeAnswer;
    return answer();
  };
  f.ports = {
    load: () => structuredClone(f.kit),
    save: (k) => {
      f.kit = structuredClone(k);
    },
    async list(workspace) {
      f.calls.push(`list ${workspace}`);
      if (f.listFails !== undefined) throw f.listFails;
      return { kits: [...f.server.values()] };
    },
    create: (_ws, body) =>
      write('create', () => {
        f.bodies.push({ call: 'create', body });
        const k = stored(body, `k${next++}`, 1);
        f.server.set(k.id, k);
        return { status: 'synced', kit: k };
      }),
    update: (_ws, id, body, revision) =>
      write(`update ${id}`, () => {
        f.bodies.push({ call: 'update', body, revision });
        const current = f.server.get(id);
        if (!current) return { status: 'missing', kit: null };
        if (current.revision !== revision) return { status: 'conflict', kit: current };
        const k = stored(body, id, revision + 1);
        f.server.set(id, k);
        return { status: 'synced', kit: k };
      }),
    remove: (_ws, id, revision) =>
      write(`remove ${id}`, () => {
        const current = f.server.get(id);
        if (!current) return { status: 'missing', kit: null };
        if (current.revision !== revision) return { status: 'conflict', kit: current };
        f.server.delete(id);
        return { status: 'deleted', kit: null };
      }),
    async uploadLogo(path) {
      f.calls.push(`upload ${path}`);
      return { mediaId: `m-${path}`, url: `https://media/m-${path}` };
    },
    async downloadLogo(_ws, logo) {
      f.calls.push(`download ${logo.mediaId}`);
      if (f.downloadFails) throw 'ksErr.network';
      return { path: `/home/p/media/${logo.mediaId}.png`, thumbnailPath: `/home/p/thumbs/${logo.mediaId}.png` };
    },
    now: () => NOW,
  };
  return f;
}

const profileOf = (f: Fake, id: string) => f.kit.profiles.find((p) => p.id === id);

// ---- reading and writing kits ------------------------------------------------------

describe('reading the service kits', () => {
  it.each([
    { name: 'no id', value: { name: 'x', revision: 1 }, expected: null },
    { name: 'an empty id', value: { id: '  ', revision: 1 }, expected: null },
    {
      name: 'a numeric id, no name, no revision',
      value: { id: 42 },
      expected: { id: '42', name: 'Brand', palette: [], fonts: { heading: null, body: null }, logos: [], revision: 0, updatedAt: null, isDefault: false },
    },
    {
      name: 'hex, fonts, logos and the default flag checked one by one',
      value: {
        id: ' k9 ',
        name: ' Kit ',
        palette: [{ hex: ' #AABBCC ', name: ' Bas ' }, { hex: '#abc', name: 'short' }, { hex: 'red' }, 'x', { hex: '#001122' }],
        fonts: { heading: '  ', body: ' Lora ' },
        logos: [{ media_id: 7, url: 'https://m/7', name: ' ' }, { media_id: 'm2' }, { url: 'https://m/x' }, { media_id: 'm3', url: 'https://m/3', name: 'Mark' }],
        revision: 5,
        updated_at: ' 2026-01-01 ',
        is_default: 'true',
      },
      expected: {
        id: 'k9',
        name: 'Kit',
        palette: [
          { name: 'Bas', hex: '#aabbcc' },
          { name: '', hex: '#001122' },
        ],
        fonts: { heading: null, body: 'Lora' },
        logos: [
          { mediaId: '7', url: 'https://m/7', name: 'Logo' },
          { mediaId: 'm3', url: 'https://m/3', name: 'Mark' },
        ],
        revision: 5,
        updatedAt: '2026-01-01',
        isDefault: false,
      },
    },
  ])('$name', ({ value, expected }) => {
    expect(readWorkspaceKit(value)).toEqual(expected);
  });

  it('lists the readable kits with the default first, the rest in listing order', () => {
    const list = readKitList({ kits: [{ id: 'a' }, { name: 'no id' }, { id: 'b' }, { id: 'c', is_default: true }, { id: 'd' }] });
    expect(list.map((k) => k.id)).toEqual(['c', 'a', 'b', 'd']);
    expect(readKitList({})).toEqual([]);
    expect(readKitList(null)).toEqual([]);
  });

  it('sends every colour in order, named by its colour name or its palette, and only uploaded logos', () => {
    const profile = local('p', {
      name: '  ',
      palettes: [
        { id: 'a', name: 'Main', colors: ['#AA0000', '#00aa00'], colorNames: ['Red', ''] },
        { id: 'b', name: 'Extra', colors: ['#0000aa'] },
      ],
      headingFont: 'Inter',
      bodyFont: '',
      logos: [
        { id: 'l1', name: 'Mark', path: '/a.png', mediaId: 'm1', url: 'u' },
        { id: 'l2', name: 'Local', path: '/b.png' },
      ],
    });
    expect(kitBody(profile)).toEqual({
      name: 'Brand',
      palette: [
        { name: 'Red', hex: '#aa0000' },
        { name: 'Main', hex: '#00aa00' },
        { name: 'Extra', hex: '#0000aa' },
      ],
      fonts: { heading: 'Inter', body: null },
      logos: [{ media_id: 'm1', name: 'Mark' }],
    });
    expect(kitSignature(profile)).toBe(JSON.stringify(kitBody(profile)));
  });
});

describe('palettes made from a kit', () => {
  const named = (name: string, n: number, from = 0) =>
    Array.from({ length: n }, (_, i) => ({ name, hex: `#${(from + i).toString(16).padStart(6, '0')}` }));
  const shape = (palette: { name: string; hex: string }[]) =>
    palettesFromKit(kit({ palette }), null).map((p) => ({ name: p.name, n: p.colors.length, names: p.colorNames }));

  it.each([
    { name: '15 colours all named Brand', palette: named('Brand', 15), expected: [{ name: 'Brand', n: 12 }, { name: 'Brand 2', n: 3 }] },
    {
      name: 'single loose colours gather under "Colors" with their names',
      palette: [...named('Red', 1), ...named('Blue', 1, 1)],
      expected: [{ name: 'Colors', n: 2, names: ['Red', 'Blue'] }],
    },
    { name: 'unnamed colours: no colour names', palette: named('', 3), expected: [{ name: 'Colors', n: 3 }] },
    {
      name: 'a named group flushes the loose colours before it',
      palette: [...named('Solo', 1), ...named('Pair', 2, 1), ...named('', 2, 3), ...named('Tail', 1, 5)],
      expected: [
        { name: 'Colors', n: 1, names: ['Solo'] },
        { name: 'Pair', n: 2 },
        { name: 'Colors 2', n: 3, names: ['', '', 'Tail'] },
      ],
    },
    { name: '25 loose colours', palette: named('', 25), expected: [{ name: 'Colors', n: 12 }, { name: 'Colors 2', n: 12 }, { name: 'Colors 3', n: 1 }] },
    { name: 'an empty palette', palette: [], expected: [] },
  ])('$name', ({ palette, expected }) => {
    expect(shape(palette)).toEqual(expected.map((e) => ({ names: undefined, ...e })));
  });

  it('keeps the existing palettes while their colours and names match the kit', () => {
    const existing = local('p', { palettes: [{ id: 'keep', name: 'Main', colors: ['#aa0000'] }, { id: 'keep2', name: 'Main', colors: ['#00aa00'] }] });
    expect(palettesFromKit(kit(), existing).map((p) => p.id)).toEqual(['keep', 'keep2']);
    const renamed = kit({ palette: [{ name: 'Main', hex: '#aa0000' }, { name: 'Other', hex: '#00aa00' }] });
    expect(palettesFromKit(renamed, existing).map((p) => p.id)).not.toContain('keep');
  });
});

describe('a profile made from a kit', () => {
  it('takes fonts with fallbacks, keeps known logos and the identity, and links the kit', () => {
    const existing = linked('p1', { dirty: true }, {
      favoriteFonts: ['A'],
      headingFont: 'Old head',
      bodyFont: 'Old body',
      logos: [{ id: 'l1', name: 'Old', path: '/home/p/l1.png', thumbnailPath: '/t.png', mediaId: 'm1', url: 'old' }],
    });
    const k = kit({
      fonts: { heading: null, body: 'New body' },
      logos: [
        { mediaId: 'm1', url: 'new', name: 'Mark' },
        { mediaId: 'm2', url: 'u2', name: 'Second' },
      ],
      isDefault: true,
      revision: 9,
    });
    const p = profileFromKit(k, WS, existing, NOW);
    expect(p).toMatchObject({ id: 'p1', name: 'Studio kit', headingFont: 'Old head', bodyFont: 'New body', favoriteFonts: ['A'] });
    expect(p.logos[0]).toEqual({ id: 'l1', name: 'Mark', path: '/home/p/l1.png', thumbnailPath: '/t.png', mediaId: 'm1', url: 'new' });
    expect(p.logos[1]).toMatchObject({ name: 'Second', path: '', mediaId: 'm2', url: 'u2' });
    expect(p.source).toEqual({ kind: 'workspace', workspaceId: 'ws-1', workspaceName: 'Studio', kitId: 'k1', revision: 9, isDefault: true, syncedAt: NOW });
  });

  it('without an existing profile: the default heading, the body from the heading, the distinct font pair', () => {
    const p = profileFromKit(kit({ fonts: { heading: null, body: null } }), WS, null, NOW);
    expect([p.headingFont, p.bodyFont, p.favoriteFonts]).toEqual(['Schibsted Grotesk', 'Schibsted Grotesk', ['Schibsted Grotesk']]);
    expect(p.source?.isDefault).toBeUndefined();
  });
});

describe('the sync plan', () => {
  const k1 = kit();
  const conflictKit = kit({ revision: 4 });
  it.each([
    { name: 'no kit id yet', profile: linked('p', { kitId: null }), kits: [], expected: [{ type: 'create', profileId: 'p' }] },
    // A missing kit never deletes: clean or dirty, the profile is detached.
    { name: 'kit missing, clean', profile: linked('p'), kits: [], expected: [{ type: 'detach', profileId: 'p' }] },
    { name: 'kit missing, dirty', profile: linked('p', { dirty: true }), kits: [], expected: [{ type: 'detach', profileId: 'p' }] },
    { name: 'conflict pending, same revision listed', profile: linked('p', { conflict: conflictKit }), kits: [conflictKit], expected: [] },
    {
      name: 'conflict pending, a newer revision listed',
      profile: linked('p', { conflict: conflictKit }),
      kits: [kit({ revision: 5 })],
      expected: [{ type: 'conflict', profileId: 'p', kit: kit({ revision: 5 }) }],
    },
    { name: 'dirty on the listed revision', profile: linked('p', { dirty: true }), kits: [k1], expected: [{ type: 'push', profileId: 'p' }] },
    { name: 'dirty on an older revision', profile: linked('p', { dirty: true }), kits: [conflictKit], expected: [{ type: 'conflict', profileId: 'p', kit: conflictKit }] },
    { name: 'clean, a newer revision', profile: linked('p'), kits: [conflictKit], expected: [{ type: 'update', profileId: 'p', kit: conflictKit }] },
    { name: 'clean and current', profile: linked('p'), kits: [k1], expected: [] },
    { name: 'another workspace is left alone, its kit added', profile: linked('p', { workspaceId: 'ws-2' }), kits: [k1], expected: [{ type: 'add', kit: k1 }] },
    { name: 'a local profile, an unmatched kit', profile: local('p'), kits: [kit({ id: 'k7' })], expected: [{ type: 'add', kit: kit({ id: 'k7' }) }] },
  ])('$name', ({ profile, kits, expected }) => {
    expect(planKitSync([profile], kits, WS.id)).toEqual(expected);
  });
});

// ---- the operations against fake ports -----------------------------------------------

describe('a full sync', () => {
  it('adds unmatched kits, updates clean profiles, renames the workspace and downloads missing logos', async () => {
    const f = fake(
      [linked('p1', { revision: 2, workspaceName: 'Old name' })],
      [kit({ revision: 3, logos: [{ mediaId: 'm1', url: 'https://m/1', name: 'Mark' }] }), kit({ id: 'k2', name: 'Second', isDefault: true })],
    );
    const result = await syncWorkspaceBrandKits(f.ports, WS);
    expect(result).toEqual({ status: 'synced', added: 1, updated: 1, conflicts: 0, detached: [] });
    const [updated, added] = f.kit.profiles;
    expect(updated.source).toMatchObject({ workspaceName: 'Studio', revision: 3, kitId: 'k1' });
    expect(updated.logos[0]).toMatchObject({ mediaId: 'm1', path: '/home/p/media/m1.png', thumbnailPath: '/home/p/thumbs/m1.png' });
    expect(added.source).toMatchObject({ kitId: 'k2', isDefault: true });
    expect(f.calls).toEqual(['list ws-1', 'download m1']);
  });

  it.each([
    { name: 'clean', dirty: undefined },
    { name: 'dirty', dirty: true as const },
  ])('a kit gone from the listing while the profile is $name: kept as a local profile and named', async ({ dirty }) => {
    const f = fake([linked('p1', { dirty }), local('p2')], []);
    const result = await syncWorkspaceBrandKits(f.ports, WS);
    expect(result.detached).toEqual(['Profile p1']);
    expect(f.kit.profiles.map((p) => [p.id, p.source])).toEqual([
      ['p1', undefined],
      ['p2', undefined],
    ]);
  });

  it('an empty listing leaves even the only profile in place, as a local profile', async () => {
    const f = fake([linked('only')], []);
    expect((await syncWorkspaceBrandKits(f.ports, WS)).detached).toEqual(['Profile only']);
    expect(f.kit.profiles).toHaveLength(1);
    expect(f.kit.profiles[0].palettes[0].colors).toEqual(['#aa0000', '#00aa00']);
  });

  it.each([
    { thrown: 'ksErr.unsupported', expected: { status: 'unsupported' } },
    { thrown: 'ksErr.network', expected: { status: 'offline' } },
    { thrown: 'ksErr.auth: refresh failed', expected: { status: 'error', error: 'ksErr.auth: refresh failed' } },
  ])('a failed listing ($thrown) changes nothing', async ({ thrown, expected }) => {
    const f = fake([linked('p1', { kitId: null })]);
    f.listFails = thrown;
    const before = structuredClone(f.kit);
    expect(await syncWorkspaceBrandKits(f.ports, WS)).toEqual({ added: 0, updated: 0, conflicts: 0, detached: [], ...expected });
    expect(f.kit).toEqual(before);
    expect(f.calls).toEqual(['list ws-1']);
  });

  it('a failing action reports an error and the remaining actions still run', async () => {
    const f = fake([linked('p1', { kitId: null }), linked('p2', { kitId: 'k1', revision: 2 })], [kit({ revision: 3 })]);
    f.writeFails = 'ksErr.server';
    const result = await syncWorkspaceBrandKits(f.ports, WS);
    expect(result).toMatchObject({ status: 'error', error: 'ksErr.server', updated: 1 });
    expect(profileOf(f, 'p2')?.source?.revision).toBe(3);
  });

  it('creates unsent profiles after uploading their logos, and counts conflicts', async () => {
    const f = fake(
      [
        linked('p1', { kitId: null, dirty: true }, { logos: [{ id: 'l', name: 'Mark', path: '/home/p/mark.png' }] }),
        linked('p2', { kitId: 'k1', revision: 2, dirty: true }),
      ],
      [kit({ revision: 3 })],
    );
    const result = await syncWorkspaceBrandKits(f.ports, WS);
    expect(result.conflicts).toBe(1);
    expect(f.calls).toEqual(['list ws-1', 'upload /home/p/mark.png', 'create']);
    expect(f.bodies[0].body?.logos).toEqual([{ media_id: 'm-/home/p/mark.png', name: 'Mark' }]);
    expect(profileOf(f, 'p1')?.source).toMatchObject({ kitId: 'k100', revision: 1 });
    expect(profileOf(f, 'p1')?.source?.dirty).toBeUndefined();
    expect(profileOf(f, 'p2')?.source?.conflict?.revision).toBe(3);
  });

  it('a failed logo download leaves the logo waiting', async () => {
    const f = fake([], [kit({ logos: [{ mediaId: 'm1', url: 'https://m/1', name: 'Mark' }] })]);
    f.downloadFails = true;
    expect((await syncWorkspaceBrandKits(f.ports, WS)).status).toBe('synced');
    expect(f.kit.profiles[0].logos[0]).toMatchObject({ mediaId: 'm1', path: '' });
  });
});

describe('pushes, conflicts and their choices', () => {
  const edited = () => linked('p1', { dirty: true }, { palettes: [{ id: 'x', name: 'Mine', colors: ['#123456'] }], headingFont: 'Mine head' });

  it('an update answered "conflict" keeps both versions; taking theirs replaces colours, fonts and logos', async () => {
    const theirs = kit({ revision: 4, palette: [{ name: 'Theirs', hex: '#ffffff' }], fonts: { heading: 'T head', body: 'T body' }, logos: [{ mediaId: 'm9', url: 'https://m/9', name: 'Their mark' }] });
    const f = fake([edited()], [theirs]);
    f.server.get('k1')!.revision = 4;
    // The profile still believes revision 3: the service answers with its version.
    expect(await pushBrandProfile(f.ports, 'p1')).toBe('conflict');
    expect(profileOf(f, 'p1')?.source?.conflict?.name).toBe('Studio kit');
    expect(profileOf(f, 'p1')?.palettes[0].colors).toEqual(['#123456']);
    expect(await pushBrandProfile(f.ports, 'p1')).toBe('conflict');

    expect(await resolveKitConflict(f.ports, 'p1', 'theirs')).toBe('synced');
    const p = profileOf(f, 'p1')!;
    expect(flatPalette(p)).toEqual([{ name: 'Theirs', hex: '#ffffff' }]);
    expect([p.headingFont, p.bodyFont]).toEqual(['T head', 'T body']);
    expect(p.logos).toEqual([expect.objectContaining({ name: 'Their mark', mediaId: 'm9', path: '/home/p/media/m9.png' })]);
    expect(p.source).toEqual({ kind: 'workspace', workspaceId: 'ws-1', workspaceName: 'Studio', kitId: 'k1', revision: 4, syncedAt: NOW });
    expect(f.calls.filter((c) => c.startsWith('update')).length).toBe(1);
  });

  it('keeping mine sends the local version with the service revision as the expected revision', async () => {
    const f = fake([{ ...edited(), source: { ...edited().source!, conflict: kit({ revision: 4 }) } }], [kit({ revision: 4 })]);
    expect(await resolveKitConflict(f.ports, 'p1', 'mine')).toBe('synced');
    expect(f.bodies).toEqual([expect.objectContaining({ call: 'update', revision: 4, body: expect.objectContaining({ palette: [{ name: 'Mine', hex: '#123456' }] }) })]);
    expect(profileOf(f, 'p1')?.source).toEqual({ kind: 'workspace', workspaceId: 'ws-1', workspaceName: 'Studio', kitId: 'k1', revision: 5, syncedAt: NOW });
    expect(await resolveKitConflict(f.ports, 'p1', 'mine')).toBe('skipped');
  });

  it('an edit made while the update ran keeps the profile dirty', async () => {
    const f = fake([edited()], [kit()]);
    f.duringWrite = () => {
      f.kit.profiles[0].name = 'Renamed meanwhile';
    };
    expect(await pushBrandProfile(f.ports, 'p1')).toBe('synced');
    expect(profileOf(f, 'p1')?.source).toMatchObject({ revision: 4, dirty: true });
  });

  it.each([
    { name: 'a local profile', profile: local('p1'), expected: 'skipped' },
    { name: 'a clean profile', profile: linked('p1'), expected: 'skipped' },
    { name: 'an unknown profile', profile: local('other'), expected: 'skipped' },
  ])('nothing is sent for $name', async ({ profile, expected }) => {
    const f = fake([profile], [kit()]);
    expect(await pushBrandProfile(f.ports, 'p1')).toBe(expected);
    expect(f.calls).toEqual([]);
  });

  it('a kit gone on the service turns the profile local; an unusable answer fails with ksErr.server', async () => {
    const f = fake([edited()], []);
    expect(await pushBrandProfile(f.ports, 'p1')).toBe('missing');
    expect(profileOf(f, 'p1')?.source).toBeUndefined();
    const g = fake([edited()], [kit()]);
    g.writeAnswer = { status: 'synced', kit: { name: 'no id' } };
    await expect(pushBrandProfile(g.ports, 'p1')).rejects.toBe('ksErr.server');
    expect(profileOf(g, 'p1')?.source?.dirty).toBe(true);
  });
});

describe('sharing and unsharing', () => {
  it('shares a local profile as a new kit; a failed share returns it to local', async () => {
    const f = fake([local('p1')]);
    expect(await shareBrandProfile(f.ports, 'p1', WS)).toBe('synced');
    expect(profileOf(f, 'p1')?.source).toEqual({ kind: 'workspace', workspaceId: 'ws-1', workspaceName: 'Studio', kitId: 'k100', revision: 1, syncedAt: NOW });
    expect(await shareBrandProfile(f.ports, 'p1', WS)).toBe('skipped');

    const g = fake([local('p1')]);
    g.writeFails = 'ksErr.network';
    await expect(shareBrandProfile(g.ports, 'p1', WS)).rejects.toBe('ksErr.network');
    expect(profileOf(g, 'p1')?.source).toBeUndefined();
    g.writeFails = undefined;
    g.writeAnswer = { status: 'conflict', kit: wire(kit()) };
    await expect(shareBrandProfile(g.ports, 'p1', WS)).rejects.toBe('ksErr.server');
    expect(profileOf(g, 'p1')?.source).toBeUndefined();
  });

  it.each([
    { name: "the workspace's default kit is not unshared", profile: linked('p1', { isDefault: true }), revision: 3, expected: 'skipped', source: true, calls: [] },
    { name: 'a local profile', profile: local('p1'), revision: 3, expected: 'skipped', source: false, calls: [] },
    { name: 'the listed revision', profile: linked('p1'), revision: 3, expected: 'synced', source: false, calls: ['remove k1'] },
    { name: 'a stale revision keeps the link and shows the conflict', profile: linked('p1'), revision: 6, expected: 'conflict', source: true, calls: ['remove k1'] },
    { name: 'never created', profile: linked('p1', { kitId: null }), revision: 3, expected: 'synced', source: false, calls: [] },
  ])('unshare: $name', async ({ profile, revision, expected, source, calls }) => {
    const f = fake([profile], [kit({ revision })]);
    expect(await unshareBrandProfile(f.ports, 'p1')).toBe(expected);
    expect(!!profileOf(f, 'p1')?.source).toBe(source);
    expect(f.calls).toEqual(calls);
    if (expected === 'conflict') expect(profileOf(f, 'p1')?.source?.conflict?.revision).toBe(6);
  });

  it('a kit already gone on the service: the link goes', async () => {
    const f = fake([linked('p1')], []);
    expect(await unshareBrandProfile(f.ports, 'p1')).toBe('synced');
    expect(profileOf(f, 'p1')?.source).toBeUndefined();
  });
});

describe('the serial runner and scheduled pushes', () => {
  beforeEach(() => useBrandSyncState.setState({ busy: false, unsupported: false, offline: false, error: null }));
  afterEach(() => {
    setBrandSyncPorts(null);
    vi.useRealTimers();
  });

  it('runs tasks one after another and is busy until the last one ends, failures included', async () => {
    const order: string[] = [];
    let release!: () => void;
    const first = runBrandTask(
      () =>
        new Promise<void>((resolve) => {
          order.push('first starts');
          release = () => {
            order.push('first ends');
            resolve();
          };
        }),
    );
    const second = runBrandTask(async () => {
      order.push('second');
      throw 'ksErr.server';
    });
    const third = runBrandTask(async () => order.push('third'));
    await Promise.resolve();
    expect(useBrandSyncState.getState().busy).toBe(true);
    release();
    await first;
    await expect(second).rejects.toBe('ksErr.server');
    await third;
    expect(order).toEqual(['first starts', 'first ends', 'second', 'third']);
    expect(useBrandSyncState.getState().busy).toBe(false);
  });

  it('two edits within the delay send one update', async () => {
    vi.useFakeTimers();
    const f = fake([linked('p1', { dirty: true })], [kit()]);
    setBrandSyncPorts(f.ports);
    schedulePush('p1');
    await vi.advanceTimersByTimeAsync(PUSH_DELAY_MS - 200);
    f.kit.profiles[0].name = 'Second edit';
    schedulePush('p1');
    await vi.advanceTimersByTimeAsync(PUSH_DELAY_MS - 1);
    expect(f.calls).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    await vi.runAllTimersAsync();
    expect(f.calls).toEqual(['update k1']);
    expect(f.bodies[0].body?.name).toBe('Second edit');
  });

  it.each([
    { thrown: 'ksErr.network', expected: { offline: true, error: null } },
    { thrown: 'ksErr.server', expected: { offline: false, error: 'ksErr.server' } },
    { thrown: undefined, expected: { offline: false, error: null } },
  ])('a scheduled push that ends with $thrown', async ({ thrown, expected }) => {
    vi.useFakeTimers();
    useBrandSyncState.setState({ offline: thrown === undefined, error: thrown === undefined ? 'earlier' : null });
    const f = fake([linked('p1', { dirty: true })], [kit()]);
    f.writeFails = thrown;
    setBrandSyncPorts(f.ports);
    schedulePush('p1');
    await vi.runAllTimersAsync();
    expect(useBrandSyncState.getState()).toMatchObject(expected);
  });
});

describe('when the workspace is synced', () => {
  it('at once, on visibility at most once a minute, and on every return online', () => {
    let clock = 0;
    let visible = true;
    let onVisibility = () => {};
    let onOnline = () => {};
    const runs: number[] = [];
    const stop = startSyncTriggers(
      () => runs.push(clock),
      {
        visible: () => visible,
        listen(v, o) {
          onVisibility = v;
          onOnline = o;
          return () => runs.push(-1);
        },
      },
      () => clock,
    );
    clock = VISIBLE_SYNC_LIMIT_MS - 1;
    onVisibility();
    clock = VISIBLE_SYNC_LIMIT_MS;
    visible = false;
    onVisibility();
    visible = true;
    onVisibility();
    clock += 10;
    onOnline();
    clock += 10;
    onVisibility();
    clock += VISIBLE_SYNC_LIMIT_MS;
    onVisibility();
    stop();
    expect(runs).toEqual([0, VISIBLE_SYNC_LIMIT_MS, VISIBLE_SYNC_LIMIT_MS + 10, 2 * VISIBLE_SYNC_LIMIT_MS + 20, -1]);
  });
});

describe('the brand source panel', () => {
  const online = { unsupported: false, offline: false };
  const ws = { ...WS, role: 'member' };
  const other = { id: 'ws-2', name: 'Other', role: 'owner' };
  it.each([
    { name: 'local, workspace active', profile: local('p'), workspace: ws, sync: online, running: null, failure: null, expected: { badge: { text: 'Local', workspace: false }, note: 'Only on this device.', share: true, hint: true, unshare: false } },
    { name: 'local, no workspace', profile: local('p'), workspace: null, sync: online, running: null, failure: null, expected: { share: false, hint: false } },
    { name: 'local, brand kits unsupported', profile: local('p'), workspace: ws, sync: { ...online, unsupported: true }, running: null, failure: null, expected: { share: false, hint: false } },
    { name: 'local, while sharing', profile: local('p'), workspace: ws, sync: online, running: 'share' as const, failure: null, expected: { share: true, hint: false } },
    { name: 'local, after a failure', profile: local('p'), workspace: ws, sync: online, running: null, failure: 'x', expected: { share: true, hint: false } },
    { name: 'linked and synced', profile: linked('p'), workspace: ws, sync: online, running: null, failure: null, expected: { badge: { text: 'In Studio', workspace: true }, note: 'Synced', unshare: true } },
    { name: 'dirty while online', profile: linked('p', { dirty: true }), workspace: ws, sync: online, running: null, failure: null, expected: { note: 'Saving to the workspace …' } },
    { name: 'not created while offline', profile: linked('p', { kitId: null }), workspace: ws, sync: { ...online, offline: true }, running: null, failure: null, expected: { note: "The changes are sent when you're back online." } },
    { name: 'of another workspace', profile: linked('p'), workspace: other, sync: online, running: null, failure: null, expected: { note: 'The last synced copy. Choose the workspace to sync it.', unshare: false } },
    { name: 'the default kit', profile: linked('p', { isDefault: true }), workspace: ws, sync: online, running: null, failure: null, expected: { defaultKit: true, unshare: false } },
  ])('$name', ({ profile, workspace, sync, running, failure, expected }) => {
    const m = panelModel(profile, workspace, sync, running, failure);
    const seen: Record<string, unknown> = { badge: m.badge, note: m.note, share: m.share, hint: m.shareHint !== null, unshare: m.unshare, defaultKit: m.defaultKit };
    expect(seen).toMatchObject(expected);
    expect(m.conflict).toBeNull();
  });

  it('a conflict shows both versions with up to six swatches, and keep mine only in the active workspace', () => {
    const theirs = kit({ name: '', palette: Array.from({ length: 8 }, (_, i) => ({ name: '', hex: `#00000${i}` })), fonts: { heading: null, body: null } });
    const profile = linked('p', { dirty: true, conflict: theirs });
    const m = panelModel(profile, { ...WS, role: '' }, { unsupported: false, offline: false }, null, null);
    expect(m.note).toBeNull();
    expect(m.unshare).toBe(false);
    expect(m.conflict).toEqual({
      title: 'Profile p was changed in the workspace while you changed it here.',
      mine: { colors: ['#aa0000', '#00aa00'], fonts: 'Inter · Lora' },
      theirs: { colors: theirs.palette.slice(0, 6).map((e) => e.hex), fonts: 'No fonts' },
      keepMine: true,
    });
    expect(panelModel(profile, null, { unsupported: false, offline: false }, null, null).conflict?.keepMine).toBe(false);
  });
});

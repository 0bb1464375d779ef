import { beforeEach, describe, expect, it, vi } from 'vitest';
import { setLanguage } from '../../i18n';
import type { DeliveryAdapter, SocialAccountRef } from '../../appContext/delivery';
import type { DesignDocument, SocialPost } from '../../project';
import { callTool, designWith, fakeLiveEditor, heading, kitContext, pageWith } from './testKit';

// Validation texts come in the UI language; the Swedish ones reach agents through the translation table.
beforeEach(() => setLanguage('sv'));

function setup(document: DesignDocument, delivery: Partial<DeliveryAdapter> = {}) {
  const live = fakeLiveEditor(document, 0);
  const context = kitContext(live, {
    extra: {
      delivery: { accounts: async () => [], ...delivery } as DeliveryAdapter,
      account: { signedIn: () => true, workspaceId: () => 'ws-1', workspaceName: () => 'Studio' },
    },
  });
  return { live, context, call: (name: string, args: Record<string, unknown>) => callTool(name, args, context) };
}

const pages = (n: number, size: { w: number; h: number } = { w: 1080, h: 1350 }) =>
  Array.from({ length: n }, (_, i) => pageWith(i + 1, [heading(`h${i + 1}`, `Rubrik ${i + 1}`)], { doc: size }));

const withPost = (n: number, social?: SocialPost, size?: { w: number; h: number }) => designWith(pages(n, size), social ? { social } : {});

describe('set_social_post', () => {
  it.each<[string, DesignDocument, Record<string, unknown>, Partial<SocialPost>]>([
    ['hashtags without duplicates ignoring case', withPost(2), { hashtags: ['#Kaffe', 'kaffe', 'fika'] }, { hashtags: ['Kaffe', 'fika'], format: 'carousel', aspect: '4:5' }],
    [
      'an empty altText clearing every alt text',
      withPost(2, { caption: 'Hej', hashtags: [], altText: 'Allt', altTexts: { p1: 'Ett', p2: 'Två' } }),
      { altText: ' ' },
      { caption: 'Hej', altText: undefined, altTexts: undefined },
    ],
    [
      'a per-page alt text set and one removed',
      withPost(3, { caption: '', hashtags: [], altTexts: { p1: 'Ett', p2: 'Två' } }),
      { altTexts: [{ page: 2, text: '' }, { page: 3, text: '  Tre ' }] },
      { altTexts: { p1: 'Ett', p3: 'Tre' } },
    ],
    ['a one-page 9:16 design inferred as a story', withPost(1, undefined, { w: 1080, h: 1920 }), { caption: 'Kväll' }, { format: 'story', aspect: '9:16' }],
    ['collaborators without "@", lower-cased', withPost(1), { collaborators: ['@Anna.L', 'anna.l, bo_k'] }, { collaborators: ['anna.l', 'bo_k'], format: 'post' }],
    ['[] clearing the hashtags', withPost(1, { caption: 'Hej', hashtags: ['a'], format: 'carousel' }), { hashtags: [] }, { hashtags: [], format: 'carousel' }],
  ])('stores %s as one step', async (_name, document, args, wanted) => {
    const s = setup(document);
    const answer = await s.call('set_social_post', args);
    expect(answer.isError).toBeUndefined();
    const stored = s.live.document().social as SocialPost;
    for (const [key, value] of Object.entries(wanted)) expect(stored[key as keyof SocialPost], key).toEqual(value);
    expect(s.live.steps.map((step) => step.label)).toEqual(['AI · bildtext']);
    expect((answer.result as { post: { social: unknown } }).post.social).toEqual(stored);
  });

  it.each([
    [withPost(5), { altTexts: [{ page: 9, text: 'Nio' }] }, 'Page 9 does not exist; the design has 5 pages. Call get_design for the page list.'],
    [withPost(1), { caption: 'x'.repeat(2300) }, 'The caption has 2300 characters; Instagram allows at most 2200. Shorten it.'],
    [withPost(1), { collaborators: ['a', 'b', 'c', 'd'] }, 'The post has 4 collaborators; Instagram allows at most 3.'],
  ])('refuses %#, changing nothing', async (document, args, text) => {
    const s = setup(document);
    const before = s.live.document();
    const answer = await s.call('set_social_post', args);
    expect(answer.text).toBe(text);
    expect(s.live.document()).toEqual(before);
    expect(s.live.steps).toEqual([]);
  });

  it('refuses a call without properties', async () => {
    expect((await setup(withPost(1)).call('set_social_post', {})).isError).toBe(true);
  });
});

describe('get_social_post', () => {
  it('reports the post text, the alt text state and the pages missing one', async () => {
    const s = setup(withPost(3, { caption: 'Hej #fika', hashtags: ['fika', 'kaffe'], altTexts: { p1: 'Ett', p2: 'Två' } }));
    const report = (await s.call('get_social_post', {})).result as Record<string, unknown>;
    expect(report).toMatchObject({
      postText: 'Hej #fika\n\n#kaffe',
      hashtagCount: 2,
      postAltText: null,
      altTextConflict: true,
      missingAltText: [3],
      errors: [],
    });
  });
});

describe('suggest_caption', () => {
  it('refuses a mode that needs a caption when there is none', async () => {
    const suggest = vi.fn();
    const answer = await setup(withPost(1), { suggestCaption: suggest }).call('suggest_caption', { mode: 'shorten' });
    expect(answer.text).toBe("mode 'shorten' works on the design's caption, and it has none yet. Use mode 'generate', or set a caption with set_social_post first.");
    expect(suggest).not.toHaveBeenCalled();
  });

  it('sends the topic as the draft for hashtags without a caption, and saves nothing', async () => {
    const suggest = vi.fn(async () => ({ caption: '', hashtags: ['fika'], firstComment: '' }));
    const s = setup(withPost(2), { suggestCaption: suggest });
    const answer = await s.call('suggest_caption', { mode: 'hashtags', language: 'en' });
    expect(suggest).toHaveBeenCalledWith('ws-1', { mode: 'hashtags', topic: 'Höst\nRubrik 1\nRubrik 2', draft: 'Höst\nRubrik 1\nRubrik 2', target: 'en' });
    expect(answer.result).toMatchObject({ saved: false, usedAiCredits: true, suggestion: { hashtags: ['fika'] } });
    expect(s.live.steps).toEqual([]);
  });

  it('rewrites the caption by default and refuses an empty suggestion', async () => {
    const suggest = vi.fn(async () => ({ caption: '', hashtags: [], firstComment: '' }));
    const answer = await setup(withPost(1, { caption: 'Hej', hashtags: [] }), { suggestCaption: suggest }).call('suggest_caption', { topic: ' Kaffe ' });
    expect(suggest).toHaveBeenCalledWith('ws-1', { mode: 'rewrite', topic: 'Kaffe', draft: 'Hej', target: 'sv' });
    expect(answer.text).toBe("Kestro's caption AI returned nothing usable. Try again, or write the caption with the person.");
  });
});

describe('get_best_times', () => {
  const two: SocialAccountRef[] = [
    { id: 'ig-1', name: 'studio.lind', provider: 'instagram' },
    { id: 'tt-1', name: 'tiktoker', provider: 'tiktok' },
    { id: 'ig-2', name: 'Kafe.Lind', provider: 'instagram' },
  ];

  it('asks which account when two are connected, listing both with their ids', async () => {
    const answer = await setup(withPost(1), { accounts: async () => two }).call('get_best_times', {});
    expect(answer.text).toBe('Say which Instagram account: pass account (id or name). Connected: studio.lind (id ig-1); Kafe.Lind (id ig-2).');
  });

  it.each([
    ['@kafe.lind', { status: 'ok', account: 'Kafe.Lind', measuredPosts: 4 }],
    ['ig-1', { status: 'ok', account: 'studio.lind' }],
  ])('matches %s', async (account, wanted) => {
    const bestTimes = vi.fn(async () => ({ access: 'granted' as const, timezone: 'Europe/Stockholm', totalPosts: 4, slots: [] }));
    const answer = await setup(withPost(1), { accounts: async () => two, bestTimes }).call('get_best_times', { account });
    expect(answer.result).toMatchObject({ ...wanted, message: 'Too few measured posts for a pattern yet, so there is no suggestion. Do not guess one.' });
  });

  it('says when the owner has not shared the insights', async () => {
    const answer = await setup(withPost(1), { accounts: async () => two.slice(0, 1), bestTimes: async () => ({ access: 'not_granted' as const }) }).call('get_best_times', {});
    expect(answer.result).toMatchObject({ status: 'not_granted', account: 'studio.lind' });
    expect(String((answer.result as { message: string }).message)).toContain('"Låt AI läsa Social"');
  });

  it('refuses without an Instagram account or without a workspace', async () => {
    expect((await setup(withPost(1), { accounts: async () => [two[1]] }).call('get_best_times', {})).text).toBe(
      'No Instagram account is connected in this Kestro workspace. The person connects one once in Kestro under Social → Konton.',
    );
    const s = setup(withPost(1));
    s.context.account = { signedIn: () => true, workspaceId: () => '', workspaceName: () => undefined };
    expect((await s.call('get_best_times', {})).text).toBe('No Kestro workspace is selected. Ask the person to pick one in Pixmora (Inställningar → Konto).');
  });
});

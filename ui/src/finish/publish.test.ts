import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { setLanguage } from '../i18n';
import { deliveryContentHash, type PreparedDelivery } from '../publishing/delivery';
import type { PublicationJob } from '../publishing/jobs';
import {
  approvalMode,
  approvePost,
  captionSummary,
  fieldText,
  formatSummary,
  gateOf,
  preselected,
  quickTimes,
  reviewHeadline,
  tooSoon,
  withProject,
  type ApproveDeps,
} from './publish';

beforeAll(() => setLanguage('en'));
afterAll(() => setLanguage('sv'));

async function prepared(fields: Partial<PreparedDelivery> = {}): Promise<PreparedDelivery> {
  const base: PreparedDelivery = {
    version: 1,
    format: 'carousel',
    title: 'Summer',
    social: { caption: 'Hello summer\nsecond line', hashtags: ['sun', 'sea'], firstComment: 'first!', collaborators: ['anna'] },
    caption: 'Hello summer\nsecond line\n\n#sun #sea',
    items: [1, 2].map((n) => ({ kind: 'image', path: `/cache/${n}.jpg`, width: 1080, height: 1350, bytes: 100, sha256: `h${n}`, pageId: `p${n}` })),
    cover: null,
    altTexts: ['A view', 'A view'],
    contentHash: '',
    accountId: null,
    scheduledAt: null,
    warnings: [],
    blockers: [],
    projectId: 'old-project',
    projectRevision: 1,
    ...fields,
  };
  base.contentHash = await deliveryContentHash(base, { accountId: null, scheduledAt: null });
  return base;
}

describe('approval mode and gates', () => {
  const ready = { kind: 'ready' as const, accounts: [{ id: 'a' }] };
  const refused = { kind: 'error' as const, code: 'ksErr.permission' };

  it.each([
    ['an editor', 'approval', ready, true],
    ['an unknown role refused on permission', 'unknown', refused, true],
    ['an unknown role refused by the access text', 'unknown', { kind: 'error' as const, code: 'Workspace access unavailable' }, true],
    ['an unknown role with another failure', 'unknown', { kind: 'error' as const, code: 'ksErr.network' }, false],
    ['an owner refused on permission', 'publish', refused, false],
  ] as const)('%s', (_name, role, accounts, approval) => {
    expect(approvalMode(role, accounts)).toBe(approval);
  });

  it.each([
    ['signed out', false, 'publish', ready, 'signIn'],
    ['a role without rights', true, 'none', ready, 'noRights'],
    ['an unknown role refused on permission needs approval, not the Social gate', true, 'unknown', refused, null],
    ['an owner refused on permission', true, 'publish', refused, 'noSocial'],
    ['another failure', true, 'publish', { kind: 'error' as const, code: 'ksErr.network' }, 'accountsFailed'],
    ['no Instagram account', true, 'publish', { kind: 'ready' as const, accounts: [] }, 'noAccount'],
    ['an editor without accounts', true, 'approval', { kind: 'ready' as const, accounts: [] }, null],
    ['accounts still loading', true, 'publish', { kind: 'loading' as const }, null],
  ] as const)('%s', (_name, signedIn, role, accounts, gate) => {
    expect(gateOf(signedIn, role, accounts)).toBe(gate);
  });
});

describe('times', () => {
  const at = (h: number, m: number) => new Date(2026, 5, 10, h, m, 0, 0).getTime();

  it('offers today 18:00 and tomorrow 08:00 and 18:00 when ahead by three minutes', () => {
    expect(quickTimes(at(12, 0)).map((q) => q.label)).toEqual(['Today 6:00 PM', 'Tomorrow 8:00 AM', 'Tomorrow 6:00 PM']);
    expect(quickTimes(at(17, 59)).map((q) => q.label)).toEqual(['Tomorrow 8:00 AM', 'Tomorrow 6:00 PM']);
    expect(quickTimes(at(17, 56)).map((q) => q.label)).toEqual(['Today 6:00 PM', 'Tomorrow 8:00 AM', 'Tomorrow 6:00 PM']);
    setLanguage('sv');
    expect(quickTimes(at(17, 59)).map((q) => q.label)).toEqual(['I morgon 08:00', 'I morgon 18:00']);
    setLanguage('en');
  });

  it('refuses a schedule under two minutes ahead, an empty or unreadable field', () => {
    const now = at(12, 0);
    expect(tooSoon('schedule', fieldText(new Date(now + 90_000)), now)).toBe(true);
    expect(tooSoon('schedule', fieldText(new Date(now + 180_000)), now)).toBe(false);
    expect(tooSoon('schedule', '', now)).toBe(true);
    expect(tooSoon('schedule', 'tomorrow', now)).toBe(true);
    expect(tooSoon('now', '', now)).toBe(false);
  });

  it('preselects a given time more than two minutes ahead, else now with 18:00 in the field', () => {
    const now = at(12, 0);
    expect(preselected(new Date(now + 3_600_000).toISOString(), now)).toEqual({ mode: 'schedule', text: '2026-06-10T13:00' });
    expect(preselected(new Date(now + 60_000).toISOString(), now)).toEqual({ mode: 'now', text: '2026-06-10T18:00' });
    expect(preselected(undefined, at(19, 0))).toEqual({ mode: 'now', text: '2026-06-11T18:00' });
  });
});

describe('the review', () => {
  it('summarises format, images and the post text', async () => {
    const p = await prepared();
    expect(formatSummary(p)).toBe('Carousel · 2 images · JPEG 1080 × 1350');
    expect(captionSummary(p)).toBe('“Hello summer” · 2 hashtags · alt text on 2 images · first comment · 1 collaborator');
    const long = await prepared({ social: { caption: 'x'.repeat(80), hashtags: [] }, altTexts: ['', ''] });
    expect(captionSummary(long)).toBe(`“${'x'.repeat(70)}…”`);
    const film = await prepared({ format: 'reel', items: [{ kind: 'video', path: '/f.mp4', width: 1080, height: 1920, bytes: 1, sha256: 'v' }], durationSec: 14.6 });
    expect(formatSummary(film)).toBe('Reel · 15 s video');
  });

  it.each([
    [{ blockers: true, approval: false }, "Can't be published directly"],
    [{ blockers: true, approval: true }, "Can't be sent as it is"],
    [{ approval: true }, 'Goes for approval'],
    [{ mode: 'now' as const, handle: 'studio' }, 'Publishing now on @studio'],
    [{ mode: 'schedule' as const, handle: 'studio', when: 'today 6:00 PM' }, 'Publishing today 6:00 PM on @studio'],
    [{ mode: 'schedule' as const, when: 'today 6:00 PM' }, 'Publishing today 6:00 PM'],
  ])('headline %j', (fields, text) => {
    expect(reviewHeadline({ blockers: false, approval: false, mode: 'now', handle: null, when: '', ...fields })).toBe(text);
  });
});

describe('approving', () => {
  function store(): ApproveDeps & { enqueued: PublicationJob[] } {
    const enqueued: PublicationJob[] = [];
    return {
      enqueued,
      jobs: () => enqueued,
      // As the job store: the job is there at once, the promise settles once it is stored.
      enqueue: (job) => {
        enqueued.unshift(job);
        return new Promise((r) => setTimeout(r, 5));
      },
      thumbnail: async () => 'data:image/jpeg;base64,T',
      now: () => Date.parse('2026-06-10T10:00:00Z'),
    };
  }
  const input = async (fields: Partial<Parameters<typeof approvePost>[1]> = {}) => ({
    prepared: await prepared(),
    action: 'publish' as const,
    workspace: 'ws-1',
    workspaceName: 'Studio',
    accountId: 'ig-1',
    accountName: 'studio',
    scheduledAt: null,
    project: { id: 'cloud-1', revision: 7 },
    ...fields,
  });

  it('hashes for the account, links the current cloud project and enqueues one job', async () => {
    const deps = store();
    const outcome = await approvePost(deps, await input());
    expect(outcome.ok).toBe(true);
    const [job] = deps.enqueued;
    expect(job.id).toBe(outcome.ok ? outcome.jobId : '');
    expect(job.prepared.projectId).toBe('cloud-1');
    expect(job.prepared.projectRevision).toBe(7);
    expect(job.contentHash).toBe(await deliveryContentHash(job.prepared, { accountId: 'ig-1', scheduledAt: null }));
    // The panel prepared without an account; the job's hash names the account.
    expect(job.contentHash).not.toBe((await prepared()).contentHash);
    expect(job.thumb).toBe('data:image/jpeg;base64,T');
    expect(job.accountId).toBe('ig-1');
  });

  it('approving twice quickly makes one job', async () => {
    const deps = store();
    const given = await input();
    const [a, b] = await Promise.all([approvePost(deps, given), approvePost(deps, given)]);
    expect(a).toEqual(b);
    expect(deps.enqueued).toHaveLength(1);
  });

  it('does not enqueue again while the same job is unfinished', async () => {
    const deps = store();
    const given = await input();
    await approvePost(deps, given);
    await approvePost(deps, given);
    expect(deps.enqueued).toHaveLength(1);
  });

  it('an editor sends a draft for approval with no account', async () => {
    const deps = store();
    const outcome = await approvePost(deps, await input({ action: 'draft', accountId: null, accountName: 'Studio', forApproval: true }));
    expect(outcome.ok).toBe(true);
    expect(deps.enqueued[0]).toMatchObject({ action: 'draft', accountId: null, accountName: 'Studio', forApproval: true, scheduledAt: null });
  });

  it('shows a blocker found at approval time and enqueues nothing', async () => {
    const deps = store();
    const soon = new Date(deps.now() + 90_000).toISOString();
    const outcome = await approvePost(deps, await input({ action: 'schedule', scheduledAt: soon }));
    expect(outcome.ok).toBe(false);
    expect(deps.enqueued).toEqual([]);
    const blocked = await approvePost(deps, await input({ prepared: await prepared({ blockers: [{ code: 'image_too_large', message: 'Too large' }] }) }));
    expect(blocked).toEqual({ ok: false, message: 'Too large' });
  });

  it('drops the project link when there is no cloud project', async () => {
    const p = await prepared();
    expect(withProject(p, null)).not.toHaveProperty('projectId');
    expect(withProject(p, { id: 'n', revision: 2 })).toMatchObject({ projectId: 'n', projectRevision: 2 });
  });
});

import { afterAll, beforeEach, describe, expect, it } from 'vitest';
import { setLanguage } from '../i18n';
import type { PreparedDelivery } from '../publishing/delivery';
import type { PublicationJob, SocialDraft } from '../publishing/jobs';
import { chosenAccount, draftPreview, noteLength, returnNote } from './approval';
import { buttonCount, buttonLabel, draftEntryModel, jobEntryModel, panelModel, showsRemoteError } from './entries';

afterAll(() => setLanguage('sv'));
beforeEach(() => setLanguage('en'));

const NOW = Date.parse('2026-03-16T09:00:00Z');
const draft = (fields: Partial<SocialDraft>): SocialDraft => ({ urls: [], targets: [], ...fields });
function job(id: string, fields: Partial<PublicationJob> = {}): PublicationJob {
  return {
    id, createdAt: NOW, updatedAt: NOW, action: 'publish', workspace: 'ws', accountId: 'a', accountName: 'studio', title: id, format: 'post',
    itemCount: 1, scheduledAt: null, contentHash: id, prepared: { documentId: 'doc-1' } as unknown as PreparedDelivery, status: 'waiting', attempts: 0, nextAt: 0, ...fields,
  };
}
const ctx = (fields: Partial<Parameters<typeof jobEntryModel>[2]> = {}) => ({ now: NOW, jobs: [], openDocumentId: null, focused: false, ...fields });
const review = (id: string, at: string) => draft({ id, status: 'review', delivery_state: 'draft', handed_over_at: at });

describe('the panel', () => {
  it('shows drafts awaiting approval to those who may publish, oldest first, without those approved here', () => {
    const drafts = [review('new', '2026-03-16T08:00:00Z'), review('old', '2026-03-15T08:00:00Z'), review('mine', '2026-03-14T08:00:00Z')];
    const approving = job('approve', { remote: { draftId: 'mine', expected: { title: '', caption: '', format: '', media_urls: [] } }, postId: 'mine' });
    const owner = panelModel({ jobs: [approving], drafts, dismissed: [], workspace: 'ws', role: 'publish' });
    expect(owner.awaiting.map((d) => d.id)).toEqual(['old', 'new']);
    expect(owner.entries.map((e) => e.key)).toEqual(['job:approve']);
    expect(owner.entries[0].draft?.id).toBe('mine');
    const editor = panelModel({ jobs: [], drafts, dismissed: [], workspace: 'ws', role: 'approval' });
    expect(editor.awaiting).toEqual([]);
    expect(editor.entries).toHaveLength(3);
  });

  it('is hidden with nothing to list', () => {
    expect(panelModel({ jobs: [], drafts: [draft({ id: 'x' })], dismissed: ['x'], workspace: 'ws', role: 'publish' }).visible).toBe(false);
  });

  it.each([
    ['nothing on the way', [], 0, 'Publications', null, null],
    ['two on the way, one failed unseen', [job('a'), job('b', { status: 'scheduled' }), job('c', { status: 'failed', unseen: true })], 0, 'Publications, 2 on the way', { n: 2, review: false }, 'bad'],
    ['drafts awaiting win the count', [job('a'), job('p', { status: 'published', unseen: true })], 3, 'Publications, 1 on the way, 3 waiting for your approval', { n: 3, review: true }, 'ok'],
  ] as const)('the button with %s', (_name, jobs, awaiting, label, count, dot) => {
    const drafts = Array.from({ length: awaiting }, (_, i) => review(`r${i}`, '2026-03-15T08:00:00Z'));
    const model = panelModel({ jobs, drafts, dismissed: [], workspace: 'ws', role: 'publish' });
    expect([buttonLabel(model), buttonCount(model), model.dot]).toEqual([label, count, dot]);
  });

  it('moves while a job other than a scheduled one is on its way', () => {
    expect(panelModel({ jobs: [job('s', { status: 'scheduled' })], drafts: [], dismissed: [], workspace: 'ws', role: 'publish' }).moving).toBe(false);
    expect(panelModel({ jobs: [job('s', { status: 'sending' })], drafts: [], dismissed: [], workspace: 'ws', role: 'publish' }).moving).toBe(true);
  });
});

describe('job entries', () => {
  it('follows a finished draft job whose draft Kestro already published', () => {
    const j = job('d', { action: 'draft', status: 'draft', postId: 'k' });
    const m = jobEntryModel(j, draft({ id: 'k', status: 'published', published_at: '2026-03-16T07:30:00Z', post_url: 'https://instagram.com/p/x' }), ctx());
    expect([m.shown, m.status.startsWith('Published '), m.resultsId, m.actions, m.removable]).toEqual(['published', true, 'k', ['instagram'], true]);
  });

  it.each([
    ['reschedule with its design open', { status: 'failed', error: { code: 'past_schedule', message: 'Too late', action: 'reschedule' } }, 'doc-1', ['newTime']],
    ['reschedule with another design open', { status: 'failed', error: { code: 'past_schedule', message: 'Too late', action: 'reschedule' } }, 'doc-2', []],
    ['retry of a job without a post', { status: 'failed', error: { code: 'ksErr.server', message: 'm', action: 'retry' } }, null, ['retry']],
    ['retry of a job with a post', { status: 'failed', postId: 'k', error: { code: 'ksErr.server', message: 'm', action: 'retry' } }, null, []],
    ['an approval with a post may retry', { status: 'failed', postId: 'k', remote: { draftId: 'k', expected: { title: '', caption: '', format: '', media_urls: [] } }, error: { code: 'x', message: 'm', action: 'retry' } }, null, ['retry']],
    ['sign-in while waiting', { status: 'waiting', error: { code: 'ksErr.signedOut', message: 'Sign in', action: 'signin' } }, null, ['signIn', 'cancel']],
    ['zovidi and accounts', { status: 'failed', error: { code: 'x', message: 'm', action: 'accounts' } }, null, ['accounts']],
    ['a finished draft job', { action: 'draft', status: 'draft', postId: 'k' }, null, ['openInZovidi']],
    ['a scheduled job', { action: 'schedule', status: 'scheduled', postId: 'k', scheduledAt: '2026-03-17T09:00:00Z' }, null, ['changeOrCancel']],
  ] as const)('%s', (_name, fields, open, actions) => {
    expect(jobEntryModel(job('j', fields as Partial<PublicationJob>), undefined, ctx({ openDocumentId: open })).actions).toEqual(actions);
  });

  it('reads a replaced job as scheduled again at the new job’s time', () => {
    const fresh = job('fresh', { action: 'schedule', scheduledAt: '2026-03-16T17:00:00Z' });
    const old = job('old', { action: 'schedule', status: 'scheduled', postId: 'k', replacedBy: 'fresh', scheduledAt: '2026-03-17T17:00:00Z' });
    const m = jobEntryModel(old, undefined, ctx({ jobs: [fresh, old] }));
    expect(m.status).toMatch(/^Scheduled again today .+\. Remove this time in Zovidi\.$/);
    expect(m.classes).toBe('pub-job status-scheduled replaced');
    expect(jobEntryModel(old, undefined, ctx()).status).toBe('Scheduled again. Remove this time in Zovidi.');
  });

  it('names the account, the images and the workspace', () => {
    expect(jobEntryModel(job('j', { itemCount: 3, workspaceName: 'Ateljén' }), undefined, ctx()).small).toBe('@studio · 3 images · Ateljén');
    expect(jobEntryModel(job('j', { forApproval: true, action: 'draft' }), undefined, ctx()).small).toBe('For approval');
  });
});

describe('draft entries', () => {
  it.each([
    ['draft', { delivery_state: 'draft' }, ['openInZovidi'], true],
    ['returned', { status: 'rejected' }, ['openInZovidi'], true],
    ['scheduled', { scheduled_at: '2026-03-20T09:00:00Z' }, ['changeOrCancel'], false],
    ['published', { status: 'published', post_url: 'https://instagram.com/p/q' }, ['instagram', 'viewInZovidi'], true],
    ['failed', { status: 'failed' }, ['viewInZovidi'], true],
    ['deleted', { delivery_state: 'deleted' }, [], false],
  ] as const)('%s', (_name, fields, actions, removable) => {
    const m = draftEntryModel(draft({ id: 'd', client_handoff_id: 'h', format: 'carousel', urls: ['a', 'b'], ...fields }), { now: NOW, focused: false });
    expect([m.actions, m.removable, m.small]).toEqual([actions, removable, 'Carousel · 2 images · in Kestro']);
    expect(m.dismissIds).toEqual(['d', 'h']);
  });

  it.each([
    [undefined, 'publish', false],
    ['ksErr.network', 'publish', true],
    ['ksErr.permission', 'publish', true],
    ['ksErr.permission', 'approval', false],
    ['Missing Permission: social', 'approval', false],
    ['ksErr.network', 'approval', true],
  ] as const)('the list error %s for role %s is shown: %s', (error, role, shown) => {
    expect(showsRemoteError(error, role)).toBe(shown);
  });
});

describe('the approval sheet rules', () => {
  it('sends the note trimmed and cut to 500 characters', () => {
    expect(Array.from(returnNote(`  ${'å'.repeat(600)}`))).toHaveLength(500);
    expect(returnNote('   \n ')).toBe('');
    expect(noteLength('😀ab')).toBe(3);
  });

  it('chooses the draft’s account only when it is ready', () => {
    const ready = { is_active: true, publish_engine: 'meta-direct', ig_user_id: 'u' };
    const accounts = [{ id: 'paused', ...ready, is_active: false }, { id: 1, ...ready }, { id: 'b', ...ready }];
    expect(chosenAccount(accounts, draft({ account_id: 'paused' }), NOW)).toBe('1');
    expect(chosenAccount(accounts, draft({ account_id: 'b' }), NOW)).toBe('b');
    expect(chosenAccount([accounts[0]], draft({}), NOW)).toBe('');
  });

  it('previews a reel as its film and a carousel as one page per image', () => {
    expect(draftPreview(draft({ format: 'reel', urls: ['https://m/v.mp4'], cover_url: 'https://m/c.jpg' }), (n) => `P${n}`)).toEqual({
      pages: [],
      video: { src: 'https://m/v.mp4', poster: 'https://m/c.jpg' },
    });
    expect(draftPreview(draft({ format: 'carousel', urls: ['https://m/1', 'https://m/2'] }), (n) => `P${n}`).pages.map((p) => [p.label, p.height])).toEqual([
      ['P1', 1350],
      ['P2', 1350],
    ]);
  });
});

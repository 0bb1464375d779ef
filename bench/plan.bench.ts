// The plan's model with 500 posts (200 jobs, 200 Kestro drafts, 100 recent
// Instagram posts) and 30 local designs: planEntries and planGrid, and the
// minute's clock update (the grid made again at a new time); the publications
// panel's model with 40 finished jobs, 200 drafts and 400 dismissed ids.
// Goals: planEntries and planGrid under 10 ms median; the panel under 100 ms.
// Run: cd ui && npx vitest bench --run --config vitest.bench.config.ts plan
import { bench, describe } from 'vitest';
import type { LocalProjectSummary } from '../ui/src/ipc/types';
import type { PreparedDelivery } from '../ui/src/publishing/delivery';
import type { PublicationJob, SocialDraft } from '../ui/src/publishing/jobs';
import { planEntries, planGrid, type RecentPost } from '../ui/src/publishing/plan';
import { draftEntryModel, jobEntryModel, panelModel } from '../ui/src/publications/entries';
import { tileChip, tileLabel } from '../ui/src/plan/view';

const NOW = Date.parse('2026-03-16T09:00:00Z');
const H = 3_600_000;
const iso = (t: number) => new Date(t).toISOString();
const STATUSES = ['scheduled', 'published', 'waiting', 'draft', 'failed'] as const;

function job(i: number, finished = false): PublicationJob {
  const status = finished ? (i % 2 ? 'published' : 'failed') : STATUSES[i % STATUSES.length];
  return {
    id: `schedule:${i}`, createdAt: NOW - i * H, updatedAt: NOW - i * H, action: status === 'draft' ? 'draft' : 'schedule', workspace: 'ws', accountId: 'acc',
    accountName: 'studio', title: `Post ${i}`, format: 'carousel', itemCount: 3, scheduledAt: iso(NOW + (i + 1) * H), contentHash: `h${i}`,
    prepared: { documentId: `doc-${i}` } as unknown as PreparedDelivery, status, attempts: 0, nextAt: 0, postId: `d${i}`,
    ...(status === 'published' ? { permalink: `https://www.instagram.com/p/P${i}/` } : {}),
  };
}

function draft(i: number): SocialDraft {
  return {
    id: `d${i}`, client_handoff_id: `h${i}`, status: ['draft', 'review', 'published', 'scheduled'][i % 4], delivery_state: i % 4 === 0 ? 'draft' : 'ready',
    title: i % 3 ? `Draft ${i}` : undefined, caption: `Caption ${i}\nmore`, format: 'carousel', urls: [`https://m/${i}/1.jpg`, `https://m/${i}/2.jpg`],
    updated_at: iso(NOW - i * 60_000), handed_over_at: iso(NOW - i * 60_000), scheduled_at: iso(NOW + i * H), targets: [{ provider: 'instagram', status: 'ok' }],
  };
}

const jobs = Array.from({ length: 200 }, (_, i) => job(i));
const drafts = Array.from({ length: 200 }, (_, i) => draft(i + 100));
const recent: RecentPost[] = Array.from({ length: 100 }, (_, i) => ({
  id: `m${i}`, kind: 'image', thumb: null, permalink: `https://instagram.com/p/P${i}/?igsh=x`, at: NOW - i * 86_400_000,
}));
const designs: LocalProjectSummary[] = Array.from({ length: 30 }, (_, i) => ({
  id: `doc-${i * 7}`, title: `Design ${i}`, kind: 'social', pageCount: 1 + (i % 4), width: 1080, height: 1350, path: `/p/${i}`, updatedAt: NOW - i * H,
}));
const dismissed = Array.from({ length: 400 }, (_, i) => `h${i * 3}`);
const entries = planEntries(jobs, drafts, 'ws', dismissed);

describe('plan with 500 posts', () => {
  bench('planEntries', () => {
    planEntries(jobs, drafts, 'ws', dismissed);
  });
  bench('planGrid', () => {
    planGrid({ entries, designs, recent, accountId: 'acc', now: NOW });
  });
  let minute = 0;
  bench("the minute's clock update (entries and grid at a new time)", () => {
    minute += 60_000;
    planGrid({ entries: planEntries(jobs, drafts, 'ws', dismissed), designs, recent, accountId: 'acc', now: NOW + minute });
  });
  const tiles = planGrid({ entries, designs, recent, accountId: 'acc', now: NOW });
  let later = 0;
  bench("every tile's chip and label at a new minute", () => {
    later += 60_000;
    for (const t of tiles) {
      tileChip(t, NOW + later, 1200);
      tileLabel(t, NOW + later);
    }
  });
});

const finished = Array.from({ length: 40 }, (_, i) => job(i, true));
describe('publications panel with 40 finished jobs, 200 drafts and 400 dismissed ids', () => {
  bench('panel model', () => {
    panelModel({ jobs: finished, drafts, dismissed, workspace: 'ws', role: 'publish' });
  });
  const model = panelModel({ jobs: finished, drafts, dismissed, workspace: 'ws', role: 'publish' });
  bench("every entry's model", () => {
    const ctx = { now: NOW, jobs: finished, openDocumentId: null, focused: false };
    for (const e of model.entries) e.job ? jobEntryModel(e.job, e.draft, ctx) : draftEntryModel(e.draft!, ctx);
  });
});

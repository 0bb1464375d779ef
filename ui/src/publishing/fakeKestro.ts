// A Kestro social service in memory for the publishing tests: drafts by hand-off
// id, delivery states that move on when told, roles, scripted failures and lost
// answers, and counters of what was posted. Mirrors the native fake's rules.
import type { Json } from '../ipc/types';
import { deliveryContentHash, type PreparedDelivery } from './delivery';
import type { DeliveryState, DraftRequest, SendApi } from './flow';

export interface FakeDraft {
  id: string;
  workspace: string;
  handoff: string;
  title: string;
  caption: string;
  format: string;
  media_urls: string[];
  status: string;
  scheduled_at: string | null;
  post_url: string | null;
  error_msg: string | null;
  deleted: boolean;
}

type Operation = 'create' | 'read' | 'post' | 'update' | 'approve';

export class FakeKestro {
  drafts = new Map<string, FakeDraft>();
  role = 'owner';
  /** A publish request answers at once with the post published. */
  instant = false;
  creations: DraftRequest[] = [];
  posts: { id: string; payload: Json }[] = [];
  updates: { id: string; patch: Json; coverPath?: string }[] = [];
  reads = 0;
  approvals: string[] = [];
  private failures: { op: Operation; error: string; lost: boolean }[] = [];
  private next = 1;

  /** The next `times` calls of the operation fail with the error (`lost`: done, then the answer is lost). */
  fail(op: Operation, error: string, times = 1, lost = false): void {
    for (let i = 0; i < times; i++) this.failures.push({ op, error, lost });
  }

  private scripted(op: Operation): { error: string; lost: boolean } | undefined {
    const i = this.failures.findIndex((f) => f.op === op);
    return i < 0 ? undefined : this.failures.splice(i, 1)[0];
  }

  private run<T>(op: Operation, work: () => T): T {
    const failure = this.scripted(op);
    if (failure && !failure.lost) throw failure.error;
    const value = work();
    if (failure) throw failure.error;
    return value;
  }

  add(fields: Partial<FakeDraft> & { workspace?: string }): FakeDraft {
    const id = fields.id ?? `d${this.next++}`;
    const draft: FakeDraft = {
      id,
      workspace: 'ws-1',
      handoff: '',
      title: '',
      caption: '',
      format: 'post',
      media_urls: [],
      status: 'draft',
      scheduled_at: null,
      post_url: null,
      error_msg: null,
      deleted: false,
      ...fields,
    };
    this.drafts.set(id, draft);
    return draft;
  }

  draftsFor(handoff: string): FakeDraft[] {
    return [...this.drafts.values()].filter((d) => d.handoff === handoff);
  }

  state(id: string): DeliveryState {
    const d = this.drafts.get(id);
    if (!d || d.deleted) throw 'not_found';
    return {
      post: {
        id: d.id,
        status: d.status,
        title: d.title,
        caption: d.caption,
        format: d.format,
        media_urls: [...d.media_urls],
        scheduled_at: d.scheduled_at,
        post_url: d.post_url,
        error_msg: d.error_msg,
      },
      targets: [{ provider: 'instagram', status: d.status === 'published' ? 'published' : 'pending', post_url: d.post_url }],
    };
  }

  /** Moves a delivery one step on: queued → scheduling → published. */
  advance(id: string): void {
    const d = this.drafts.get(id) as FakeDraft;
    if (d.status === 'queued' || d.status === 'approved' || d.status === 'scheduled') d.status = 'scheduling';
    else if (d.status === 'scheduling') {
      d.status = 'published';
      d.post_url = `https://www.instagram.com/p/${d.id}/?igsh=abc`;
    }
  }

  set(id: string, fields: Partial<FakeDraft>): void {
    Object.assign(this.drafts.get(id) as FakeDraft, fields);
  }

  remove(id: string): void {
    (this.drafts.get(id) as FakeDraft).deleted = true;
  }

  private sameContent(d: FakeDraft, expected: unknown): boolean {
    const e = expected as { title?: string; caption?: string; format?: string; media_urls?: string[] } | undefined;
    if (!e) return true;
    return e.title === d.title && e.caption === d.caption && e.format === d.format && JSON.stringify(e.media_urls) === JSON.stringify(d.media_urls);
  }

  api(): SendApi & {
    approve(id: string, workspace: string, expected: Json): Promise<unknown>;
  } {
    return {
      createDraft: async (request) =>
        this.run('create', () => {
          this.creations.push(request);
          const existing = this.draftsFor(request.clientHandoffId).find((d) => d.workspace === request.workspace);
          if (existing?.deleted) throw 'ksErr.deletedDraft';
          const draft =
            existing ??
            this.add({
              workspace: request.workspace,
              handoff: request.clientHandoffId,
              title: request.title,
              caption: request.caption,
              format: request.format,
              media_urls: request.paths.map((_, i) => `https://media.example/${request.clientHandoffId.slice(-8)}/${i + 1}.jpg`),
              status: this.role === 'owner' || this.role === 'admin' || !request.forApproval ? 'draft' : 'review',
            });
          if (request.forApproval) draft.status = 'review';
          return { id: draft.id, urls: [...draft.media_urls] };
        }),
      delivery: async (id, _workspace, payload) => {
        if (payload === undefined || payload === null) {
          return this.run('read', () => {
            this.reads++;
            return this.state(id);
          });
        }
        return this.run('post', () => {
          const d = this.drafts.get(id);
          if (!d || d.deleted) throw 'not_found';
          if (this.role !== 'owner' && this.role !== 'admin') throw 'approval_required';
          const p = payload as { action?: string; scheduled_at?: string; expected_content?: unknown };
          if (d.status === 'published') throw 'already_published';
          if (d.status === 'queued' || d.status === 'scheduling') throw 'delivery_in_progress';
          if (d.status === 'review' || d.status === 'rejected') throw 'delivery_locked';
          if (!this.sameContent(d, p.expected_content)) throw 'content_changed';
          this.posts.push({ id, payload });
          if (p.action === 'schedule') {
            d.status = 'scheduled';
            d.scheduled_at = p.scheduled_at ?? null;
          } else if (this.instant) {
            d.status = 'published';
            d.post_url = `https://www.instagram.com/p/${d.id}/`;
          } else d.status = 'queued';
          return this.state(id);
        });
      },
      updateDraft: async (id, _workspace, patch, coverPath) =>
        this.run('update', () => {
          const d = this.drafts.get(id);
          if (!d || d.deleted) throw 'not_found';
          if (d.status !== 'draft') throw 'draft_locked';
          const p = patch as Record<string, unknown>;
          if (!this.sameContent(d, p.expected_content)) throw 'content_changed';
          this.updates.push({ id, patch, ...(coverPath ? { coverPath } : {}) });
          if (typeof p.title === 'string') d.title = p.title;
          if (typeof p.caption === 'string') d.caption = p.caption;
          return { urls: [...d.media_urls] };
        }),
      approve: async (id, _workspace, expected) =>
        this.run('approve', () => {
          const d = this.drafts.get(id);
          if (!d || d.deleted) throw 'not_found';
          if (this.role !== 'owner' && this.role !== 'admin') throw 'approval_required';
          if (!this.sameContent(d, expected)) throw 'content_changed';
          if (d.status === 'approved') throw 'already_approved';
          this.approvals.push(id);
          if (d.status === 'review') d.status = 'approved';
          return null;
        }),
    };
  }
}

/** A prepared one- or several-image delivery whose hash is computed for the account and time. */
export async function preparedFixture(
  options: {
    pages?: number;
    caption?: string;
    title?: string;
    format?: PreparedDelivery['format'];
    accountId?: string | null;
    scheduledAt?: string | null;
    seed?: string;
    firstComment?: string;
    collaborators?: string[];
    altText?: string;
  } = {},
): Promise<PreparedDelivery> {
  const pages = options.pages ?? 3;
  const seed = options.seed ?? 'a';
  const format = options.format ?? (pages > 1 ? 'carousel' : 'post');
  const caption = options.caption ?? 'Sommar på Gotland';
  const items = Array.from({ length: pages }, (_, i) => ({
    kind: (format === 'reel' ? 'video' : 'image') as 'image' | 'video',
    path: `/cache/kestro-deliveries/${seed.repeat(24).slice(0, 24)}/0${i + 1}.jpg`,
    width: 1080,
    height: 1350,
    bytes: 1000 + i,
    sha256: `${seed}${i}`.padEnd(64, '0'),
    pageId: `p${i + 1}`,
  }));
  const prepared: PreparedDelivery = {
    version: 1,
    format,
    title: options.title ?? 'Sommar',
    social: {
      caption,
      hashtags: [],
      ...(options.firstComment ? { firstComment: options.firstComment } : {}),
      ...(options.collaborators ? { collaborators: options.collaborators } : {}),
    },
    caption,
    items,
    cover: null,
    altTexts: items.map(() => options.altText ?? ''),
    contentHash: '',
    accountId: options.accountId ?? null,
    scheduledAt: options.scheduledAt ?? null,
    warnings: [],
    blockers: [],
  };
  prepared.contentHash = await deliveryContentHash(prepared, { accountId: prepared.accountId, scheduledAt: prepared.scheduledAt });
  return prepared;
}

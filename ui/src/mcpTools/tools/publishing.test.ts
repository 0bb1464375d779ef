import { beforeEach, describe, expect, it, vi } from 'vitest';
import { setLanguage } from '../../i18n';
import type { DeliveryAdapter, DeliveryReceipt, DeliveryRequest, PreparedSend, SocialAccountRef } from '../../appContext/delivery';
import { requestFingerprint } from '../../appContext/delivery';
import { createApprovalStore, type ApprovalRequest } from '../../aiConfirm/store';
import { sha256Hex } from '../../publishing/delivery';
import { ApprovalRegistry } from '../approvals';
import { ToolRegistry } from '../registry';
import { runToolCall } from '../runner';
import { createPublishTools, scheduledTime } from './publishing';
import { designWith, fakeLiveEditor, kitContext, pageWith, type FakeLive } from './testKit';

const NOW = Date.UTC(2026, 9, 19, 10);

beforeEach(() => setLanguage('sv'));
const WHEN = '2026-10-20T09:00:00+02:00';
const ACCOUNTS: SocialAccountRef[] = [
  { id: 'ig-1', name: 'studio.lind', provider: 'instagram' },
  { id: 'ig-2', name: 'kafe.lind', provider: 'instagram' },
  { id: 'tt-1', name: 'studiolind', provider: 'tiktok' },
];

interface Deferred {
  resolve(): void;
  reject(error: Error): void;
}

// A delivery adapter whose sends wait until the test lets them go (or go at once).
function fakeDelivery(clock: { now: number }) {
  const prepares: DeliveryRequest[] = [];
  const sends: PreparedSend[] = [];
  const held: Deferred[] = [];
  let hold = false;
  let failNext = false;
  const delivery: DeliveryAdapter = {
    accounts: async () => ACCOUNTS,
    suggestCaption: async () => ({ caption: '', hashtags: [], firstComment: '' }),
    bestTimes: async () => ({ access: 'not_granted' }),
    planEntries: async () => [],
    recentPosts: async () => ({ access: 'not_granted' }),
    postResults: async () => ({ access: 'not_granted' }),
    fingerprint: requestFingerprint,
    async prepare(request) {
      prepares.push(request);
      const fingerprint = await requestFingerprint(request);
      return {
        contentHash: await sha256Hex(`content ${fingerprint}`),
        handoffKey: 'k',
        fingerprint,
        documentId: request.document.id,
        title: request.document.title,
        format: request.document.pages.length > 1 ? 'carousel' : 'post',
        caption: '',
        altTexts: [],
        action: request.action,
        workspace: request.workspace,
        ...(request.accountId ? { accountId: request.accountId } : {}),
        ...(request.scheduledAt ? { scheduledAt: request.scheduledAt } : {}),
        items: [],
        itemHashes: [],
        previews: [{ data: 'AAAA', mimeType: 'image/jpeg', width: 288, height: 360 }],
        warnings: [],
        preparedAt: clock.now,
      };
    },
    async deliver(prepared): Promise<DeliveryReceipt> {
      sends.push(prepared);
      const n = sends.length;
      if (hold) await new Promise<void>((resolve, reject) => held.push({ resolve, reject }));
      if (failNext) {
        failNext = false;
        throw new Error('Kestro is busy. Pixmora tries again by itself; check with get_publish_status.');
      }
      const status = prepared.action === 'schedule' ? 'scheduled' : 'queued';
      return { postId: `post-${n}`, status, summary: `line ${n}`, urls: [], state: { post: { status }, targets: [] } };
    },
    drafts: async () => [],
    status: async (postId) => ({ postId, status: 'queued', summary: 'queued', targets: [] }),
  };
  return {
    delivery,
    prepares,
    sends,
    holdSends: () => (hold = true),
    release: () => held.splice(0).forEach((d) => d.resolve()),
    failNextSend: () => (failNext = true),
  };
}

function setup(pages = 2) {
  const clock = { now: NOW };
  const live = fakeLiveEditor(designWith(Array.from({ length: pages }, (_, i) => pageWith(i + 1, []))), 0) as FakeLive;
  const fake = fakeDelivery(clock);
  const dialog = createApprovalStore();
  let chat = false;
  const toasts: string[] = [];
  const context = kitContext(live, {
    extra: {
      delivery: fake.delivery,
      account: { signedIn: () => true, workspaceId: () => 'ws-1', workspaceName: () => 'Studio' },
      settings: { chatApproval: () => chat },
      ui: {
        toast: (t: string) => toasts.push(t),
        confirmPrivateCopy: async () => true,
        requestConfirmation: (r: ApprovalRequest) => dialog.getState().show(r),
        dismissConfirmation: (h: string) => dialog.getState().dismiss(h),
      },
      now: () => clock.now,
    } as never,
  });
  const registry = new ToolRegistry();
  const approvals = new ApprovalRegistry();
  createPublishTools(approvals).forEach((t) => registry.register(t));
  const call = async (name: string, args: Record<string, unknown>) => {
    const r = await runToolCall(registry, name, args, context);
    const text = r.content[0]?.type === 'text' ? r.content[0].text : '';
    return { error: r.isError ? text : undefined, result: (r.structuredContent ?? {}) as Record<string, unknown>, images: r.content.slice(1) };
  };
  const publish = (args: Record<string, unknown> = {}) => call('publish_to_quarn', { action: 'schedule', account: 'ig-1', scheduledAt: WHEN, ...args });
  return { clock, live, fake, dialog, approvals, call, publish, toasts, chatOn: (on: boolean) => (chat = on) };
}

type Setup = ReturnType<typeof setup>;

const edit = async (s: Setup) => {
  const document = s.live.document();
  await s.live.commit({ ...document, title: 'Ändrad' }, { label: 'edit' });
};

// Each case: what happened before, the call, what it answers, how many sends Kestro saw and whether the dialog shows.
const cases: {
  name: string;
  pages?: number;
  /** Asks for a schedule first; the call gets its content hash. */
  preview?: true;
  before?: (s: Setup, hash: string) => Promise<unknown> | unknown;
  call: (s: Setup, hash: string) => Promise<{ error?: string; result: Record<string, unknown> }>;
  status?: string;
  error?: string;
  reason?: string;
  sends: number;
  dialog: boolean;
}[] = [
  {
    name: 'a draft with confirmed',
    call: (s) => s.call('publish_to_quarn', { action: 'draft', confirmed: true }),
    error: 'Drafts need no confirmation; call without confirmed.',
    sends: 0,
    dialog: false,
  },
  {
    name: 'a time without a zone',
    call: (s) => s.publish({ scheduledAt: '2026-10-20T09:00:00' }),
    error: 'scheduledAt "2026-10-20T09:00:00" has no timezone. Add one, e.g. 2026-10-20T09:00:00+02:00 for Swedish summer time.',
    sends: 0,
    dialog: false,
  },
  {
    name: 'a time 30 s ahead',
    call: (s) => s.publish({ scheduledAt: new Date(NOW + 30_000).toISOString() }),
    error: "scheduledAt must be at least a minute from now. Use action 'publish' to post now.",
    sends: 0,
    dialog: false,
  },
  {
    name: 'publishing without an account when two are connected',
    call: (s) => s.call('publish_to_quarn', { action: 'publish' }),
    error: 'Say which account to publish to: pass account (id or name). Available: Instagram · studio.lind (id ig-1); Instagram · kafe.lind (id ig-2).',
    sends: 0,
    dialog: false,
  },
  {
    name: 'an 11-page carousel',
    pages: 11,
    call: (s) => s.publish(),
    error:
      "The design has 11 pages; direct publishing takes at most 10. Split it (delete_page / a second design) or save the images with export_images and post manually (Instagram's app takes up to 20).",
    sends: 0,
    dialog: false,
  },
  {
    name: 'a schedule without confirmed',
    call: (s) => s.publish(),
    status: 'needs_confirmation',
    sends: 0,
    dialog: true,
  },
  {
    name: 'confirmed with chat approval off',
    preview: true,
    call: (s, hash) => s.publish({ confirmed: true, contentHash: hash }),
    error: "Approval in chat is turned off in Pixmora (Inställningar → AI). The person approves in the app's confirm sheet; check the result with get_publish_status.",
    sends: 0,
    dialog: true,
  },
  {
    name: 'confirmed with chat approval on',
    preview: true,
    before: (s) => s.chatOn(true),
    call: (s, hash) => s.publish({ confirmed: true, contentHash: hash }),
    status: 'scheduled',
    sends: 1,
    dialog: false,
  },
  {
    name: 'an edit after the preview',
    preview: true,
    before: async (s) => {
      s.chatOn(true);
      await edit(s);
    },
    call: (s, hash) => s.publish({ confirmed: true, contentHash: hash }),
    reason: 'content_changed',
    sends: 0,
    dialog: false,
  },
  {
    name: 'a preview 31 minutes old',
    preview: true,
    before: async (s) => {
      s.chatOn(true);
      s.clock.now += 31 * 60_000;
      await s.call('publish_to_quarn', { action: 'publish', account: 'ig-2' });
    },
    call: (s, hash) => s.publish({ confirmed: true, contentHash: hash }),
    reason: 'expired',
    sends: 0,
    dialog: true,
  },
  {
    name: 'a hash Pixmora never gave',
    before: (s) => s.chatOn(true),
    call: (s) => s.publish({ confirmed: true, contentHash: 'f'.repeat(64) }),
    reason: 'unknown_preview',
    sends: 0,
    dialog: false,
  },
  {
    name: 'confirmed after "Later"',
    preview: true,
    before: (s) => {
      s.chatOn(true);
      s.dialog.getState().close();
    },
    call: (s, hash) => s.publish({ confirmed: true, contentHash: hash }),
    status: 'scheduled',
    sends: 1,
    dialog: false,
  },
  {
    name: 'confirmed after "Don\'t send"',
    preview: true,
    before: (s) => {
      s.chatOn(true);
      s.dialog.getState().decline();
    },
    call: (s, hash) => s.publish({ confirmed: true, contentHash: hash }),
    reason: 'declined',
    sends: 0,
    dialog: false,
  },
  {
    name: 'a new preview of content the person declined',
    preview: true,
    before: (s) => s.dialog.getState().decline(),
    call: (s) => s.publish(),
    status: 'declined',
    sends: 0,
    dialog: false,
  },
  {
    name: 'a new preview of content sent from the dialog',
    preview: true,
    before: (s) => s.dialog.getState().approve(),
    call: (s) => s.publish(),
    status: 'scheduled',
    sends: 1,
    dialog: true,
  },
];

describe('publishing approvals', () => {
  it.each(cases)('$name', async (c) => {
    const s = setup(c.pages);
    let hash = '';
    if (c.preview) {
      const first = await s.publish();
      hash = String(first.result.contentHash);
    }
    await c.before?.(s, hash);
    const answer = await c.call(s, hash);
    if (c.error) expect(answer.error).toBe(c.error);
    if (c.reason) expect(answer.result.reason).toBe(c.reason);
    if (c.status) {
      expect(answer.error).toBeUndefined();
      expect(answer.result.status).toBe(c.status);
    }
    expect(s.fake.sends).toHaveLength(c.sends);
    expect(s.dialog.getState().request !== null).toBe(c.dialog);
    if (c.pages === 11) expect(s.fake.prepares).toHaveLength(0);
  });

  it('answers a preview with its summary, expiry and the dialog open', async () => {
    const s = setup();
    const answer = await s.publish();
    expect(answer.result).toMatchObject({
      status: 'needs_confirmation',
      expiresAt: new Date(NOW + 30 * 60_000).toISOString(),
      chatApproval: false,
      summary: { what: 'Carousel, 0 images · "Höst"', where: 'Instagram · studio.lind in Studio', when: '2026-10-20T07:00:00.000Z' },
    });
    expect(s.fake.prepares[0].scheduledAt).toBe('2026-10-20T07:00:00.000Z');
    expect(s.dialog.getState().request).toMatchObject({ contentHash: answer.result.contentHash, accountName: 'Instagram · studio.lind' });
    expect(answer.images).toHaveLength(1);
  });

  it('sends once when the dialog and the chat approve together, with one post id for both', async () => {
    const s = setup();
    s.chatOn(true);
    const hash = String((await s.publish()).result.contentHash);
    s.fake.holdSends();
    const fromDialog = s.dialog.getState().approve();
    const fromChat = s.publish({ confirmed: true, contentHash: hash });
    await vi.waitFor(() => expect(s.fake.sends).toHaveLength(1));
    expect((await s.call('get_publish_status', { contentHash: hash })).result.status).toBe('sending');
    s.fake.release();
    const chat = await fromChat;
    await fromDialog;
    expect(s.fake.sends).toHaveLength(1);
    expect(chat.result).toMatchObject({ status: 'scheduled', postId: 'post-1' });
    // The dialog ends done, or closed by the tool's withdrawal after the send; never still sending.
    expect(s.dialog.getState().phase === 'done' || s.dialog.getState().request === null).toBe(true);
    expect((await s.publish()).result).toMatchObject({ status: 'scheduled', postId: 'post-1' });
    expect(s.toasts).toEqual(['Inlägget är schemalagt i Kestro.']);
  });

  it('lets the dialog try again after a failed send, and "Don\'t send" then declines', async () => {
    const s = setup();
    const hash = String((await s.publish()).result.contentHash);
    s.fake.failNextSend();
    await s.dialog.getState().approve();
    expect(s.dialog.getState()).toMatchObject({ phase: 'failed' });
    expect((await s.call('get_publish_status', { contentHash: hash })).result.status).toBe('failed');
    s.dialog.getState().decline();
    expect((await s.call('get_publish_status', { contentHash: hash })).result.status).toBe('declined');
  });

  it('tells the status of a pending, expired and unknown preview', async () => {
    const s = setup();
    const hash = String((await s.publish()).result.contentHash);
    expect((await s.call('get_publish_status', { contentHash: hash })).result.status).toBe('needs_confirmation');
    s.clock.now += 31 * 60_000;
    await s.call('publish_to_quarn', { action: 'draft', scheduledAt: WHEN });
    expect((await s.call('get_publish_status', { contentHash: hash })).result.status).toBe('expired');
    expect((await s.call('get_publish_status', { contentHash: 'a'.repeat(32) })).error).toMatch(/^No preview with that contentHash is known/);
    expect((await s.call('get_publish_status', { postId: 'p-7' })).result).toMatchObject({ postId: 'p-7', status: 'queued' });
  });
});

describe('scheduled times', () => {
  it.each([
    ['2026-10-20T09:00:00+02:00', '2026-10-20T07:00:00.000Z'],
    ['2026-10-20T09:00:00+0200', '2026-10-20T07:00:00.000Z'],
    ['2026-10-20T07:00Z', '2026-10-20T07:00:00.000Z'],
  ])('accepts %s', (value, iso) => {
    expect(scheduledTime('schedule', value, NOW)).toBe(iso);
  });

  it.each([
    ['schedule', undefined, 'Scheduling needs scheduledAt: an ISO 8601 time with a timezone, e.g. 2026-10-20T09:00:00+02:00.'],
    ['schedule', 'tomorrow+02:00', 'scheduledAt "tomorrow+02:00" is not a valid ISO 8601 time.'],
    ['schedule', '2026-13-40T09:00:00Z', 'scheduledAt "2026-13-40T09:00:00Z" is not a valid ISO 8601 time.'],
    ['publish', WHEN, "scheduledAt is only for action 'schedule'."],
  ] as const)('refuses %s %s', (action, value, text) => {
    expect(() => scheduledTime(action, value, NOW)).toThrow(text);
  });
});

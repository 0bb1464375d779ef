// publish_to_quarn and get_publish_status: a private draft at once; scheduling
// and publishing only after the person approved exactly this content, in the
// approval dialog or, when they allow it, in the chat.
import type { AppContext } from '../../appContext';
import { failureCode, type DeliveryReceipt, type DeliveryRequest, type PreparedSend, type SocialAccountRef } from '../../appContext/delivery';
import { publishErrorText } from '../../publishing/errors';
import { deliveryStatusText } from '../../finish/channels';
import { localeTag, translate } from '../../i18n';
import type { DesignDocument } from '../../project';
import { buildReelTimeline } from '../../reel/timeline';
import { pendingApprovals, APPROVAL_VALID_MS, type ApprovalRegistry, type PendingApproval } from '../approvals';
import type { ToolDefinition, ToolImage, ToolOutput } from '../registry';
import { boolean, enumOf, object, OPEN_WORLD, READ, string } from '../schema';
import { ToolError } from '../toolError';
import { accountLabel, chooseTarget, requireWorkspace } from './kestro';

export const DIRECT_PAGES = 10;
export const REEL_LIMIT_S = 90;
const REEL_TOLERANCE_S = 0.05;
export const SCHEDULE_LEAD_MS = 60_000;
const SHEET_WIDTH = 1400;
const SHEET_MAX = 12;
const STORY_RATIO = 9 / 16;

type Action = 'draft' | 'schedule' | 'publish';

export const PUBLISH_SIGNED_OUT =
  'Pixmora is not signed in to Kestro. Ask the person to sign in (Inställningar → Konto in Pixmora), then try again. Meanwhile export_images saves the images locally.';

const isStory = (page: DesignDocument['pages'][number]) => Math.abs(page.doc.w / page.doc.h - STORY_RATIO) <= 0.01;

/** The format the open design goes as, or the refusal. */
export function publishFormat(document: DesignDocument): 'reel' | 'story' | 'post' | 'carousel' {
  if (document.reel) return 'reel';
  const n = document.pages.length;
  if (n > DIRECT_PAGES) {
    throw new ToolError(
      `The design has ${n} pages; direct publishing takes at most ${DIRECT_PAGES}. Split it (delete_page / a second design) or save the images with export_images and post manually (Instagram's app takes up to 20).`,
    );
  }
  if (n === 1) return isStory(document.pages[0]) ? 'story' : 'post';
  const tall = document.pages.flatMap((p, i) => (isStory(p) ? [i + 1] : []));
  if (tall.length > 0) {
    const which = tall.length === 1 ? `Page ${tall[0]} is` : `Pages ${tall.join(', ')} are`;
    throw new ToolError(
      `${which} 9:16, and Instagram carousels only take 4:5 to 1.91:1. Make it a reel with carousel_to_reel, send each 9:16 page as its own story (a one-page design), or use a 4:5 design.`,
    );
  }
  return 'carousel';
}

const ISO_TIME = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}(?::\d{2}(?:\.\d{1,9})?)?$/u;
const ZONE = /(?:Z|[+-]\d{2}:?\d{2})$/iu;

/** The accepted scheduled time as ISO UTC text, or none for other actions. */
export function scheduledTime(action: Action, value: string | undefined, now: number): string | undefined {
  if (action !== 'schedule') {
    if (value !== undefined) throw new ToolError("scheduledAt is only for action 'schedule'.");
    return undefined;
  }
  if (value === undefined || value.trim() === '') {
    throw new ToolError('Scheduling needs scheduledAt: an ISO 8601 time with a timezone, e.g. 2026-10-20T09:00:00+02:00.');
  }
  const zone = ZONE.exec(value);
  if (!zone) throw new ToolError(`scheduledAt "${value}" has no timezone. Add one, e.g. ${value}+02:00 for Swedish summer time.`);
  const local = value.slice(0, zone.index);
  const offset = zone[0].toUpperCase() === 'Z' ? 'Z' : zone[0].replace(/^([+-]\d{2}):?(\d{2})$/u, '$1:$2');
  const at = ISO_TIME.test(local) ? Date.parse(`${local}${offset}`) : NaN;
  if (Number.isNaN(at)) throw new ToolError(`scheduledAt "${value}" is not a valid ISO 8601 time.`);
  if (at - now < SCHEDULE_LEAD_MS) throw new ToolError("scheduledAt must be at least a minute from now. Use action 'publish' to post now.");
  return new Date(at).toISOString();
}

export interface SendSummary {
  what: string;
  where: string;
  when: string;
  action: Action;
  caption: string;
  firstComment?: string;
  altTexts: string[];
  files: { width: number; height: number; type: string }[];
  warnings: string[];
}

export function sendSummary(prepared: PreparedSend, label: string | null, workspaceName: string | undefined): SendSummary {
  const n = prepared.items.length;
  const kind =
    prepared.format === 'carousel' ? `Carousel, ${n} images` : prepared.format === 'reel' ? 'Reel (video)' : prepared.format === 'story' ? 'Story' : 'Post, 1 image';
  const when = prepared.action === 'schedule' ? (prepared.scheduledAt ?? '') : prepared.action === 'publish' ? 'now' : 'not published (private draft)';
  return {
    what: `${kind} · "${prepared.title}"`,
    where: `${label ?? 'Kestro draft'}${workspaceName ? ` in ${workspaceName}` : ''}`,
    when,
    action: prepared.action,
    caption: prepared.caption,
    ...(prepared.firstComment ? { firstComment: prepared.firstComment } : {}),
    altTexts: prepared.altTexts,
    files: prepared.items.map((item) => ({ width: item.width, height: item.height, type: item.mimeType })),
    warnings: prepared.warnings,
  };
}

async function previewImages(context: AppContext, prepared: PreparedSend): Promise<ToolImage[]> {
  const previews = prepared.previews.slice(0, SHEET_MAX);
  if (previews.length === 0) return [];
  if (previews.length === 1) return [{ data: previews[0].data, mimeType: 'image/jpeg' }];
  const sheet = await context.render.contactSheet(
    previews.map((p) => ({ ...p })),
    previews.map((_, i) => String(i + 1)),
    { maxWidth: SHEET_WIDTH },
  );
  return [{ data: sheet.data, mimeType: sheet.mimeType as ToolImage['mimeType'] }];
}

// What the person reads in the dialog once the post went: the status line in the UI language.
const personLine = (receipt: DeliveryReceipt) => deliveryStatusText(receipt.state as never, Date.now(), localeTag());

function sendToast(context: AppContext, prepared: PreparedSend, receipt: DeliveryReceipt) {
  if (receipt.status === 'review') context.ui.toast(translate('system.ai.sentForApproval'));
  else if (prepared.action === 'schedule') context.ui.toast(translate('system.ai.scheduled'));
  else context.ui.toast(translate('system.ai.sent'));
}

function sentMessage(prepared: PreparedSend, receipt: DeliveryReceipt): string {
  if (receipt.status === 'review') {
    return 'The person is an editor in this workspace, so Kestro sent the post to an owner or admin for approval instead of publishing or scheduling it. Nothing is published until they approve it (in Pixmora under Publiceringar, or in Zovidi → Social). Tell the person it is waiting for approval.';
  }
  if (prepared.action === 'schedule') return 'Scheduled. Kestro publishes it automatically at that time; check later with get_publish_status.';
  return 'Sent for publishing. Instagram can take a minute; confirm with get_publish_status.';
}

function draftMessage(receipt: DeliveryReceipt): string {
  const parts: string[] = [];
  if (receipt.replacedBecause === 'content_changed') {
    parts.push(
      'The earlier draft of these pages was edited in Kestro Zovidi since Pixmora saved it, so it was left as it is and this is a new, second draft. Tell the person both drafts are in Kestro.',
    );
  } else if (receipt.replacedBecause === 'draft_locked') {
    parts.push('The earlier draft of these pages was already handed to Social in Kestro, so this is a new, second draft.');
  }
  parts.push(
    receipt.updated
      ? 'Updated the earlier private draft of these same pages in Kestro (text, alt text, first comment, collaborators).'
      : 'Saved as a private draft in Kestro.',
  );
  parts.push(
    'Nothing was published. The person can review it in Kestro (Social), and schedule or publish it there. Scheduling or publishing with publish_to_quarn instead sends an approved copy of the same content; the private draft stays private.',
  );
  return parts.join(' ');
}

const deliverWith = (context: AppContext) => (prepared: PreparedSend) => context.delivery.deliver(prepared, { confirmed: true });

function approvalRequest(context: AppContext, registry: ApprovalRegistry, record: PendingApproval, label: string | null) {
  const hash = record.prepared.contentHash;
  return {
    contentHash: hash,
    prepared: record.prepared,
    accountName: label,
    approve: async () => {
      try {
        return personLine(await registry.send(record, deliverWith(context)));
      } catch (error) {
        throw new Error(publishErrorText(failureCode(error)).message);
      }
    },
    reject: () => registry.reject(hash),
  };
}

export function createPublishTools(registry: ApprovalRegistry = pendingApprovals): ToolDefinition[] {
  const publishToQuarn: ToolDefinition = {
    name: 'publish_to_quarn',
    title: 'Send to Kestro',
    description:
      "Sends the open design to Kestro. action 'draft' saves a private Kestro draft at once; 'schedule' publishes automatically at scheduledAt; 'publish' publishes now. Images go as JPEG 1080×1350 (3:4 and 1:1 pages are fitted into 4:5 on their page colour, never cropped; a one-page 9:16 design goes as a story); a reel (at most 90 s) goes as its MP4 with its cover. Carousels take 2–10 pages, none of them 9:16. Caption, hashtags, first comment, the post's one alt text and collaborators come from set_social_post. Saving the same pages as a draft again updates that draft's text while it is still a draft. schedule and publish first return needs_confirmation with a preview, a summary and a contentHash, and open a confirm sheet in Pixmora; only when the person clearly says yes, call again with the same action, account and scheduledAt plus confirmed:true and that contentHash. A changed design refuses the call. Never set confirmed without the person's yes to exactly this content.",
    inputSchema: object(
      {
        action: enumOf(['draft', 'schedule', 'publish'], "'draft': a private Kestro draft; 'schedule': publish automatically at scheduledAt; 'publish': publish now."),
        account: string('The social account: its id or name. Required for schedule and publish; when left out the error lists the connected accounts.', {
          maxLength: 200,
        }),
        scheduledAt: string('ISO 8601 with a time zone, at least a minute ahead (schedule only), e.g. 2026-10-20T09:00:00+02:00.', { maxLength: 40 }),
        confirmed: boolean('Only after the person approved exactly this preview in the chat; needs contentHash.'),
        contentHash: string('The contentHash of the needs_confirmation answer you showed the person.', { minLength: 16, maxLength: 128 }),
      },
      { required: ['action'] },
    ),
    annotations: { ...OPEN_WORLD, destructiveHint: true, title: 'Send to Kestro' },
    async run(args, context): Promise<ToolOutput> {
      const action = args.action as Action;
      const confirmed = args.confirmed === true;
      const givenHash = args.contentHash as string | undefined;
      registry.sweep(context.now());
      const workspace = requireWorkspace(context, PUBLISH_SIGNED_OUT);
      const live = await context.editor.ensure();
      const document = live.document();
      const format = publishFormat(document);
      if (format === 'reel' && action !== 'draft') {
        const duration = buildReelTimeline(document).duration;
        if (duration > REEL_LIMIT_S + REEL_TOLERANCE_S) {
          const shown = Math.round(duration * 10) / 10;
          throw new ToolError(
            `The reel is ${shown} s; Kestro publishes reels of at most ${REEL_LIMIT_S} s. Shorten scene durations with set_reel (or remove pages), then try again. A private draft (action 'draft') is still possible.`,
            { duration },
          );
        }
      }
      const scheduledAt = scheduledTime(action, args.scheduledAt as string | undefined, context.now());
      let target: SocialAccountRef | undefined;
      const given = args.account as string | undefined;
      if (given !== undefined || action !== 'draft') {
        const all = await context.delivery.accounts(workspace);
        target = chooseTarget(format === 'reel' ? all : all.filter((a) => a.provider === 'instagram'), given, action);
      }
      const label = target ? accountLabel(target) : null;
      const request: DeliveryRequest = {
        document,
        action,
        workspace,
        ...(target ? { accountId: target.id } : {}),
        ...(scheduledAt ? { scheduledAt } : {}),
      };
      const workspaceName = context.account.workspaceName();

      if (action === 'draft') {
        if (args.confirmed !== undefined) throw new ToolError('Drafts need no confirmation; call without confirmed.');
        const prepared = await context.delivery.prepare(request);
        const receipt = await context.delivery.deliver(prepared, { confirmed: false });
        context.ui.toast(
          translate(receipt.updated ? 'system.ai.draftUpdated' : receipt.replacedBecause ? 'system.ai.draftReplaced' : 'system.ai.draftSaved'),
        );
        return {
          result: {
            status: 'draft',
            postId: receipt.postId,
            ...(receipt.updated ? { updated: true } : {}),
            ...(receipt.replacedBecause ? { replacedBecause: receipt.replacedBecause } : {}),
            summary: sendSummary(prepared, label, workspaceName),
            contentHash: prepared.contentHash,
            message: draftMessage(receipt),
          },
        };
      }

      if (!confirmed) {
        if (givenHash !== undefined) throw new ToolError('contentHash goes together with confirmed:true. For a new preview, call without both.');
        const prepared = await context.delivery.prepare(request);
        const hash = prepared.contentHash;
        const known = registry.get(hash);
        if (known?.state === 'delivered' && known.receipt) {
          return {
            result: {
              status: known.receipt.status,
              postId: known.receipt.postId,
              message: 'This exact content was already sent. Check get_publish_status.',
              contentHash: hash,
            },
          };
        }
        if (known && (known.state === 'approved' || known.delivering)) {
          return {
            result: {
              status: 'sending',
              contentHash: hash,
              message:
                'The person already approved exactly this content and it is being sent now. Do not call again with confirmed; check get_publish_status with this contentHash in a moment.',
            },
          };
        }
        if (known?.state === 'rejected') {
          return {
            result: {
              status: 'declined',
              contentHash: hash,
              message:
                "The person declined exactly this content in Pixmora's confirm sheet, so it will not be sent. Ask what they want changed; a changed design, caption, account or time gives a new preview.",
            },
          };
        }
        const record = registry.ask(prepared, context.now());
        context.ui.requestConfirmation(approvalRequest(context, registry, record, label));
        const chatApproval = context.settings.chatApproval();
        return {
          result: {
            status: 'needs_confirmation',
            contentHash: hash,
            expiresAt: new Date(record.createdAt + APPROVAL_VALID_MS).toISOString(),
            summary: sendSummary(prepared, label, workspaceName),
            chatApproval,
            message: chatApproval
              ? 'Nothing is sent yet. Show the person the preview and summary. Only if they clearly approve, call publish_to_quarn again with the same action, account and scheduledAt plus confirmed:true and this contentHash. They can also approve in the sheet Pixmora just opened.'
              : 'Nothing is sent yet. Approval in chat is turned off in Pixmora, so the person must approve in the confirm sheet the app just opened. Then check get_publish_status with this contentHash.',
          },
          images: await previewImages(context, prepared),
        };
      }

      if (givenHash === undefined) throw new ToolError('confirmed:true needs the contentHash from the needs_confirmation answer you showed the person.');
      if (!context.settings.chatApproval()) {
        throw new ToolError(
          "Approval in chat is turned off in Pixmora (Inställningar → AI). The person approves in the app's confirm sheet; check the result with get_publish_status.",
          { chatApproval: false },
        );
      }
      const record = registry.get(givenHash);
      if (record?.state === 'delivered' && record.receipt) {
        return { result: { status: record.receipt.status, postId: record.receipt.postId, summary: record.receipt.summary, message: 'Already sent (approved earlier).' } };
      }
      if (record?.state === 'rejected') {
        throw new ToolError("The person declined exactly this content in Pixmora's confirm sheet (\"Skicka inte\"). Do not send it; ask what to change.", {
          reason: 'declined',
        });
      }
      if (record?.state === 'expired') {
        throw new ToolError(
          'That preview is older than 30 minutes, so a chat approval no longer counts. Call publish_to_quarn again without confirmed, show the new preview and ask again.',
          { reason: 'expired' },
        );
      }
      if (!record) {
        throw new ToolError(
          'Pixmora does not know this contentHash (the app may have restarted, or the preview is too old). Call publish_to_quarn again without confirmed, show the new preview and ask again.',
          { reason: 'unknown_preview' },
        );
      }
      if ((await context.delivery.fingerprint(request)) !== record.prepared.fingerprint) {
        registry.remove(givenHash);
        context.ui.dismissConfirmation(givenHash);
        throw new ToolError(
          'The content, account, time or action changed since the preview was approved, so it was not sent. Call publish_to_quarn again without confirmed to get a new preview and contentHash, and ask the person again.',
          { reason: 'content_changed' },
        );
      }
      const receipt = await registry.send(record, deliverWith(context));
      context.ui.dismissConfirmation(givenHash);
      sendToast(context, record.prepared, receipt);
      return {
        result: {
          status: receipt.status,
          postId: receipt.postId,
          summary: receipt.summary,
          ...(receipt.scheduledAt ? { scheduledAt: receipt.scheduledAt } : {}),
          message: sentMessage(record.prepared, receipt),
        },
      };
    },
  };

  const getPublishStatus: ToolDefinition = {
    name: 'get_publish_status',
    title: 'Check a post in Kestro',
    description:
      'Tells what became of a draft, a pending approval or a send: pass the postId (from publish_to_quarn or get_plan) or the contentHash of a needs_confirmation answer. Answers the post status in Kestro (draft, review, scheduled, published, failed) with its targets and link.',
    inputSchema: object(
      {
        postId: string('The Kestro post id.', { minLength: 1, maxLength: 120 }),
        contentHash: string('The contentHash of a needs_confirmation answer.', { minLength: 16, maxLength: 128 }),
      },
      { minProperties: 1 },
    ),
    annotations: { ...READ, openWorldHint: true, title: 'Check a post in Kestro' },
    async run(args, context): Promise<ToolOutput> {
      let postId = args.postId as string | undefined;
      if (postId === undefined) {
        const record = registry.get(args.contentHash as string);
        if (!record) {
          throw new ToolError('No preview with that contentHash is known (it may have expired or the app restarted). Use the postId, or call publish_to_quarn again.');
        }
        switch (record.state) {
          case 'pending':
            return { result: { status: 'needs_confirmation', message: "Waiting for the person's approval (chat or the app's confirm sheet)." } };
          case 'rejected':
            return { result: { status: 'declined', message: 'The person declined it in the app ("Skicka inte"). Nothing was sent.' } };
          case 'expired':
            return { result: { status: 'expired', message: 'The preview expired without an approval. Nothing was sent.' } };
          case 'failed':
            return {
              result: {
                status: 'failed',
                error: record.error ?? '',
                message: 'Sending failed. You may try publish_to_quarn with confirmed:true and the same contentHash again; Kestro will not post it twice.',
              },
            };
          default:
            if (!record.receipt) return { result: { status: 'sending', message: 'Approved and being sent now.' } };
            postId = record.receipt.postId;
        }
      }
      if (!context.account.signedIn()) throw new ToolError('Pixmora is not signed in to Kestro. Ask the person to sign in, then check again.');
      return { result: { ...(await context.delivery.status(postId, context.account.workspaceId())) } };
    },
  };

  return [publishToQuarn, getPublishStatus];
}

export const publishTools = createPublishTools();

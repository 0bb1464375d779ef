// The post around the design (set_social_post, get_social_post), Kestro's
// caption AI (suggest_caption) and what Kestro knows about the account
// (get_best_times). Insights reach agents only when the workspace owner
// shares them; the tools say so rather than guess.
import { translateForAgent } from '../../appContext/translation';
import { captionTopic } from '../../finish/postText';
import type { DesignDocument, SocialPost } from '../../project';
import {
  fullPostText,
  hasAltTextConflict,
  normalizeSocialPost,
  parseHashtags,
  parseUsernames,
  postAltText,
  validateSocialPost,
} from '../../publishing/post';
import type { ToolDefinition, ToolOutput } from '../registry';
import { array, enumOf, IDEMPOTENT_EDIT, object, READ, string } from '../schema';
import { editResult, requiredPage } from '../shared';
import { ToolError } from '../toolError';
import { chooseInstagram, instagramAccounts, requireWorkspace } from './kestro';

type Format = NonNullable<SocialPost['format']>;
type Aspect = NonNullable<SocialPost['aspect']>;

const ASPECTS: ReadonlyArray<readonly [Aspect, number]> = [
  ['4:5', 4 / 5],
  ['3:4', 3 / 4],
  ['9:16', 9 / 16],
  ['1:1', 1],
];

const ratioOf = (document: DesignDocument) => {
  const first = document.pages[0];
  return first ? first.doc.w / first.doc.h : 0;
};

export function inferredFormat(document: DesignDocument): Format {
  if (document.pages.length > 1) return 'carousel';
  return Math.abs(ratioOf(document) - 9 / 16) <= 0.01 ? 'story' : 'post';
}

export function inferredAspect(document: DesignDocument): Aspect | undefined {
  const ratio = ratioOf(document);
  return ASPECTS.find(([, r]) => Math.abs(ratio - r) <= 0.01)?.[0];
}

const agent = (texts: readonly string[]) => texts.map(translateForAgent);

/** The post package of the open design as agents read it. */
export function postReport(document: DesignDocument) {
  const social = normalizeSocialPost(document.social) ?? null;
  const pageIds = document.pages.map((p) => p.id);
  const check = social ? validateSocialPost(social, document.pages) : { errors: [], warnings: [], captionLength: 0, hashtagCount: 0 };
  const ownAlt = social?.altText?.trim();
  const pages = document.pages.map((p, i) => ({ page: i + 1, pageId: p.id, name: p.name, altText: social?.altTexts?.[p.id]?.trim() || null }));
  return {
    id: document.id || null,
    title: document.title,
    social,
    postText: social ? fullPostText(social) : '',
    captionLength: check.captionLength,
    hashtagCount: check.hashtagCount,
    postAltText: postAltText(social ?? undefined, pageIds) ?? null,
    altTextConflict: hasAltTextConflict(social ?? undefined, pageIds),
    collaborators: social?.collaborators ?? [],
    pages,
    missingAltText: ownAlt ? [] : pages.filter((p) => p.altText === null).map((p) => p.page),
    errors: agent(check.errors),
    warnings: agent(check.warnings),
  };
}

const kept = (text: string | undefined) => (text !== undefined && text.trim() !== '' ? text : undefined);

/** The new post package, or the refusal; nothing is stored here. */
export function nextPost(document: DesignDocument, args: Record<string, unknown>): SocialPost {
  const current = normalizeSocialPost(document.social);
  const caption = (args.caption as string | undefined) ?? current?.caption ?? '';
  const hashtags = args.hashtags !== undefined ? parseHashtags(args.hashtags) : (current?.hashtags ?? []);
  const firstComment = kept((args.firstComment as string | undefined) ?? current?.firstComment);
  const altText = kept(((args.altText as string | undefined) ?? current?.altText)?.trim());
  const collaborators = args.collaborators !== undefined ? parseUsernames(args.collaborators) : (current?.collaborators ?? []);

  const clearAll = args.altText !== undefined && (args.altText as string).trim() === '';
  const altTexts: Record<string, string> = clearAll ? {} : { ...(current?.altTexts ?? {}) };
  for (const entry of (args.altTexts as { page: number; text: string }[] | undefined) ?? []) {
    const page = document.pages[entry.page - 1];
    if (!page) throw new ToolError(translateForAgent(`Sida ${entry.page} finns inte. Designen har ${document.pages.length} sidor.`));
    const text = entry.text.trim();
    if (text !== '') altTexts[page.id] = text;
    else delete altTexts[page.id];
  }

  const format = (args.format as Format | undefined) ?? current?.format ?? inferredFormat(document);
  const aspect = (args.aspect as Aspect | undefined) ?? current?.aspect ?? inferredAspect(document);
  return {
    caption,
    hashtags,
    ...(firstComment !== undefined ? { firstComment } : {}),
    ...(altText !== undefined ? { altText } : {}),
    ...(Object.keys(altTexts).length > 0 ? { altTexts } : {}),
    ...(collaborators.length > 0 ? { collaborators } : {}),
    format,
    ...(aspect ? { aspect } : {}),
  };
}

export const setSocialPost: ToolDefinition = {
  name: 'set_social_post',
  title: 'Set caption, hashtags and alt text',
  description:
    "Sets the Instagram post of the open design. Instagram's limits: caption 2,200 characters including the hashtags, 30 hashtags (letters, digits and _ only), alt text 1,000, first comment 2,200, 3 collaborators. altText is one text for the whole post, which publish_to_quarn sends with every image; per-page altTexts are for manual posting only (export_images). Only the fields you pass change; an empty text or list clears that field. A call over any limit is refused and changes nothing.",
  inputSchema: object(
    {
      caption: string('The caption.', { maxLength: 10_000 }),
      hashtags: array(string('A hashtag, with or without "#".', { maxLength: 100 }), 'Hashtags; [] clears them.', { maxItems: 100 }),
      firstComment: string('The first comment; an empty text removes it.', { maxLength: 10_000 }),
      altText: string("The post's one alt text; an empty text removes it together with older per-page alt texts.", { maxLength: 5_000 }),
      altTexts: array(
        object(
          { page: requiredPage(), text: string('The alt text of that page; an empty text removes it.', { maxLength: 5_000 }) },
          { required: ['page', 'text'] },
        ),
        'Per-page alt texts, for manual posting.',
        { maxItems: 100 },
      ),
      collaborators: array(string('An Instagram username, with or without "@".', { maxLength: 40 }), 'Collaborators; [] removes them.', {
        maxItems: 10,
      }),
      format: enumOf(['carousel', 'post', 'story', 'reel'], 'How the post goes to Instagram.'),
      aspect: enumOf(['4:5', '3:4', '9:16', '1:1'], 'The aspect of the post.'),
    },
    { minProperties: 1 },
  ),
  annotations: { ...IDEMPOTENT_EDIT, title: 'Set caption, hashtags and alt text' },
  run: (args, context) =>
    editResult(context, async (live, before) => {
      const social = nextPost(before, args);
      const check = validateSocialPost(social, before.pages);
      if (check.errors.length > 0) throw new ToolError(agent(check.errors).join(' '));
      const committed: DesignDocument = { ...before, social };
      const focus = before.pages[live.activePage()]?.id ?? before.activePageId;
      await live.commit(committed, { label: 'AI · bildtext', focusPageId: focus });
      return {
        fields: { post: postReport(committed) },
        next: 'When the copy and post are ready: export_images and/or publish_to_quarn.',
        committed,
      };
    }),
};

export const getSocialPost: ToolDefinition = {
  name: 'get_social_post',
  title: 'Read caption, hashtags and alt text',
  description:
    "Reads the Instagram post of the open design: caption, hashtags, the full text as it will be posted, first comment, alt texts (the post's one and per page), collaborators, format, and the errors and warnings against Instagram's limits.",
  inputSchema: object({}),
  annotations: { ...READ, title: 'Read caption, hashtags and alt text' },
  async run(_args, context): Promise<ToolOutput> {
    const live = await context.editor.ensure();
    return { result: postReport(live.document()) };
  },
};

const MODES = ['generate', 'rewrite', 'shorten', 'expand', 'translate', 'hashtags'] as const;

export const suggestCaption: ToolDefinition = {
  name: 'suggest_caption',
  title: 'Suggest a caption (Kestro AI)',
  description:
    "Asks Kestro's caption AI for a caption, hashtags and a first comment for the open design; nothing is saved. Each call uses the workspace's AI credits, so call it only when the person asks for a suggestion. mode: generate (from the design's texts or topic), rewrite, shorten, expand or translate the design's caption, or hashtags. Store what the person wants with set_social_post.",
  inputSchema: object({
    topic: string('What the post is about. Default: the title and the texts of the pages.', { maxLength: 2_000 }),
    mode: enumOf(MODES, "Default: 'rewrite' when the design has a caption, else 'generate'."),
    tone: string('The tone, e.g. "warm and short".', { maxLength: 100 }),
    language: enumOf(['sv', 'en'], 'The language of the suggestion (default sv).'),
  }),
  annotations: { readOnlyHint: false, destructiveHint: false, openWorldHint: true, idempotentHint: false, title: 'Suggest a caption (Kestro AI)' },
  async run(args, context): Promise<ToolOutput> {
    const workspace = requireWorkspace(context);
    const document = (await context.editor.ensure()).document();
    const given = (args.topic as string | undefined)?.trim();
    const topic = given || captionTopic(document.title, document.pages);
    const caption = normalizeSocialPost(document.social)?.caption.trim() ?? '';
    const mode = (args.mode as string | undefined) ?? (caption ? 'rewrite' : 'generate');
    if (mode !== 'generate' && mode !== 'hashtags' && !caption) {
      throw new ToolError(
        `mode '${mode}' works on the design's caption, and it has none yet. Use mode 'generate', or set a caption with set_social_post first.`,
      );
    }
    const draft = mode !== 'generate' && caption ? caption : mode === 'hashtags' && topic ? topic : undefined;
    const suggestion = await context.delivery.suggestCaption(workspace, {
      mode,
      ...(topic ? { topic } : {}),
      ...(draft !== undefined ? { draft } : {}),
      ...(args.tone !== undefined ? { tone: args.tone as string } : {}),
      target: (args.language as 'sv' | 'en' | undefined) ?? 'sv',
    });
    if (!suggestion.caption && suggestion.hashtags.length === 0) {
      throw new ToolError("Kestro's caption AI returned nothing usable. Try again, or write the caption with the person.");
    }
    return {
      result: {
        suggestion: { caption: suggestion.caption, hashtags: suggestion.hashtags, firstComment: suggestion.firstComment },
        saved: false,
        usedAiCredits: true,
        next: 'Show the suggestion to the person. Only if they want it (as is or edited), store it with set_social_post (caption, hashtags, firstComment).',
      },
    };
  },
};

const SHARED_SETTING = '"Låt AI läsa Social"';

export const BEST_TIMES_NOT_SHARED = `Best posting times come from the account's Instagram insights, and the owner of this Kestro workspace has not turned on ${SHARED_SETTING} in Zovidi, so they are not shared with AI. The person can see them in Pixmora when scheduling ("Bästa tider"). Only the owner can change this in Zovidi; do not try to change it, and do not guess times.`;
export const INSIGHTS_NOTE = `Shared with AI only when the owner of the Kestro workspace turned on ${SHARED_SETTING} in Kestro Zovidi; never change that setting.`;

export const accountArgument = () => string('The Instagram account: its id or name. Needed when several are connected.', { maxLength: 200 });

export const getBestTimes: ToolDefinition = {
  name: 'get_best_times',
  title: 'Best posting times (Kestro)',
  description: `The best weekdays and hours to post for the connected Instagram account, from its own published posts, with the next time of each. ${INSIGHTS_NOTE}`,
  inputSchema: object({ account: accountArgument() }),
  annotations: { ...READ, openWorldHint: true, title: 'Best posting times (Kestro)' },
  async run(args, context): Promise<ToolOutput> {
    const workspace = requireWorkspace(context);
    const account = chooseInstagram(await instagramAccounts(context, workspace), args.account as string | undefined);
    const answer = await context.delivery.bestTimes(workspace, account.id);
    if (answer.access === 'not_granted') return { result: { status: 'not_granted', account: account.name, message: BEST_TIMES_NOT_SHARED } };
    return {
      result: {
        status: 'ok',
        account: account.name,
        timezone: answer.timezone,
        measuredPosts: answer.totalPosts,
        slots: answer.slots,
        message:
          answer.slots.length > 0
            ? "Suggestions from the account's own published posts. Offer them to the person; schedule only the time they choose."
            : 'Too few measured posts for a pattern yet, so there is no suggestion. Do not guess one.',
      },
    };
  },
};

export const postTools: ToolDefinition[] = [setSocialPost, getSocialPost, suggestCaption, getBestTimes];

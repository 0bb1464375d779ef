// get_plan and get_post_results: the plan as the person's Planera view builds
// it, and the results Kestro reports of published posts. Instagram's numbers
// reach agents only when the workspace owner shares them; never guessed.
import type { AppContext } from '../../appContext';
import type { SocialAccountRef } from '../../appContext/delivery';
import { planForAgent, planGrid, type RecentPost } from '../../publishing/plan';
import { AI_ACCESS_NOTICE, bestSoFar, type AgentRecentPosts, type PostResults } from '../../publishing/planData';
import type { ToolDefinition, ToolOutput } from '../registry';
import { array, integer, object, READ, string } from '../schema';
import { ToolError } from '../toolError';
import { chooseInstagram, instagramAccounts, requireWorkspace } from './kestro';
import { accountArgument, INSIGHTS_NOTE } from './post';

export const RECENT_DESIGNS = 40;
export const DEFAULT_GRID = 30;
export const DEFAULT_LATEST = 6;

export const NO_ACCOUNT_NOTE =
  'No Instagram account is connected in this workspace. The person connects one once in Kestro under Social → Konton; until then only designs and drafts are planned.';
export const NOTHING_PUBLISHED = 'No post published through Pixmora in this workspace yet, so there are no results to read.';
const PLAN_NEXT =
  "Show the plan to the person in their words. To schedule a design, open it, then publish_to_quarn with action 'schedule' and the time they choose (it asks for their approval). Moving a post that is already scheduled in Kestro is done by the person in Pixmora's Planera or in Zovidi.";
const RESULTS_NOTE =
  'Numbers are as Instagram reports them (null = not reported). bestSoFar compares only the posts read here, by reach (plays for reels without reach), then interactions.';

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

/** The account of the plan: none only when none is asked for and none is connected. */
async function planAccount(context: AppContext, workspace: string, given: string | undefined): Promise<SocialAccountRef | null> {
  const accounts = await instagramAccounts(context, workspace);
  if (given === undefined && accounts.length === 0) return null;
  return chooseInstagram(accounts, given);
}

const recentTile = (post: Extract<AgentRecentPosts, { access: 'granted' }>['data'][number]): RecentPost => {
  const at = post.publishedAt === null ? NaN : Date.parse(post.publishedAt);
  return { id: post.id, kind: post.mediaType, thumb: null, permalink: post.permalink, at: Number.isNaN(at) ? null : at };
};

export const getPlan: ToolDefinition = {
  name: 'get_plan',
  title: 'Instagram plan (grid and schedule)',
  description: `The Instagram plan of the workspace as Pixmora's Planera shows it: the profile grid to come (designs not sent yet, drafts, scheduled and published posts, the account's own recent posts), the posts with their state and times, and the designs not scheduled yet. ${INSIGHTS_NOTE}`,
  inputSchema: object({
    account: accountArgument(),
    limit: integer(`How many grid positions to give (default ${DEFAULT_GRID}).`, { minimum: 1, maximum: 90 }),
  }),
  annotations: { ...READ, openWorldHint: true, title: 'Instagram plan (grid and schedule)' },
  async run(args, context): Promise<ToolOutput> {
    const workspace = requireWorkspace(context);
    const account = await planAccount(context, workspace, args.account as string | undefined);
    const limit = (args.limit as number | undefined) ?? DEFAULT_GRID;
    // Every read at once: the account's posts and times do not wait for the drafts.
    const insights = account
      ? Promise.allSettled([context.delivery.recentPosts(workspace, account.id), context.delivery.bestTimes(workspace, account.id)])
      : null;
    const [entries, projects] = await Promise.all([context.delivery.planEntries(workspace), context.editor.recentProjects(RECENT_DESIGNS)]);
    let notShared = false;
    let recent: Extract<AgentRecentPosts, { access: 'granted' }>['data'] = [];
    let recentNote: string | undefined;
    let bestTimes: { timezone: string; slots: unknown[] } | undefined;
    if (insights) {
      const [posts, times] = await insights;
      if (posts.status === 'rejected') recentNote = messageOf(posts.reason);
      else if (posts.value.access === 'granted') recent = posts.value.data;
      else notShared = true;
      // Best times are an extra here: a failure leaves them out.
      if (times.status === 'fulfilled') {
        if (times.value.access === 'granted') bestTimes = { timezone: times.value.timezone, slots: times.value.slots };
        else notShared = true;
      }
    }
    const tiles = planGrid({
      entries,
      designs: projects.map((p) => ({ ...p, path: '' })),
      recent: recent.map(recentTile),
      accountId: account?.id ?? null,
      now: context.now(),
    });
    const plan = planForAgent(tiles);
    return {
      result: {
        status: 'ok',
        account: account?.name ?? null,
        ...(account ? {} : { accountNote: NO_ACCOUNT_NOTE }),
        grid: plan.grid.slice(0, limit),
        posts: plan.posts,
        unscheduledDesigns: plan.unscheduledDesigns,
        summary: {
          unscheduled: plan.grid.filter((g) => g.state === 'local' || g.state === 'draft' || g.state === 'failed').length,
          scheduled: plan.posts.filter((p) => p.state === 'scheduled' || p.state === 'queued').length,
          published: plan.grid.filter((g) => g.state === 'published').length,
        },
        metaData: notShared ? { access: 'not_granted', message: AI_ACCESS_NOTICE } : { access: account ? 'granted' : 'no_account' },
        ...(recent.length > 0 ? { recentInstagramPosts: recent } : {}),
        ...(recentNote !== undefined ? { recentInstagramPostsNote: recentNote } : {}),
        ...(bestTimes ? { bestTimes } : {}),
        next: PLAN_NEXT,
      },
    };
  },
};

interface WantedPost {
  postId: string;
  title?: string;
  publishedAt?: string | null;
}

/** The plan's published posts with a post id, newest first as the plan orders them. */
async function latestPublished(context: AppContext, workspace: string, count: number): Promise<WantedPost[]> {
  const tiles = planGrid({ entries: await context.delivery.planEntries(workspace), designs: [], now: context.now() });
  return planForAgent(tiles)
    .posts.filter((p): p is typeof p & { postId: string } => p.state === 'published' && !!p.postId)
    .slice(0, count)
    .map((p) => ({ postId: p.postId, title: p.title, publishedAt: p.publishedAt }));
}

export const getPostResults: ToolDefinition = {
  name: 'get_post_results',
  title: 'Results of published posts (Kestro)',
  description: `Reach, likes, comments, saves, shares and plays of posts published through Pixmora, as Instagram reports them, and which did best so far. Pass postIds (from get_plan or get_publish_status), or get the latest published ones. ${INSIGHTS_NOTE}`,
  inputSchema: object({
    postIds: array(string('A Kestro post id.', { minLength: 1, maxLength: 64, pattern: '^[0-9A-Fa-f-]+$' }), 'The posts to read.', {
      minItems: 1,
      maxItems: 20,
      uniqueItems: true,
    }),
    latest: integer(`Without postIds: this many of the latest published posts (default ${DEFAULT_LATEST}).`, { minimum: 1, maximum: 20 }),
  }),
  annotations: { ...READ, openWorldHint: true, title: 'Results of published posts (Kestro)' },
  async run(args, context): Promise<ToolOutput> {
    const workspace = requireWorkspace(context);
    const given = args.postIds as string[] | undefined;
    const wanted: WantedPost[] = given
      ? given.map((postId) => ({ postId }))
      : await latestPublished(context, workspace, (args.latest as number | undefined) ?? DEFAULT_LATEST);
    if (wanted.length === 0) return { result: { status: 'ok', results: [], message: NOTHING_PUBLISHED } };
    const read: { post: WantedPost; numbers?: PostResults; error?: string }[] = [];
    for (const post of wanted) {
      try {
        const answer = await context.delivery.postResults(workspace, post.postId);
        if (answer.access === 'not_granted') return { result: { status: 'not_granted', message: AI_ACCESS_NOTICE } };
        read.push({ post, numbers: answer.data });
      } catch (error) {
        if (error instanceof ToolError) throw error;
        read.push({ post, error: messageOf(error) });
      }
    }
    const best = bestSoFar(new Map(read.filter((r) => r.numbers).map((r) => [r.post.postId, r.numbers])));
    return {
      result: {
        status: 'ok',
        results: read.map(({ post, numbers, error }) => ({
          postId: post.postId,
          ...(post.title !== undefined ? { title: post.title } : {}),
          ...(post.publishedAt !== undefined ? { publishedAt: post.publishedAt } : {}),
          ...(numbers ? { ...numbers, bestSoFar: best.has(post.postId) } : { error }),
        })),
        note: RESULTS_NOTE,
      },
    };
  },
};

export const planTools: ToolDefinition[] = [getPlan, getPostResults];

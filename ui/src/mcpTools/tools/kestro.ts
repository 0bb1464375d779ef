// What the Kestro tools share: the signed-in workspace they need and the
// choice of a connected social account by id or name.
import type { AppContext } from '../../appContext';
import type { SocialAccountRef } from '../../appContext/delivery';
import { ToolError } from '../toolError';

export const NOT_SIGNED_IN = 'Pixmora is not signed in to Kestro. Ask the person to sign in (Inställningar → Konto in Pixmora), then try again.';
export const NO_WORKSPACE = 'No Kestro workspace is selected. Ask the person to pick one in Pixmora (Inställningar → Konto).';
export const NO_INSTAGRAM =
  'No Instagram account is connected in this Kestro workspace. The person connects one once in Kestro under Social → Konton.';

/** The chosen workspace of a signed-in person, or the refusal the tool gives. */
export function requireWorkspace(context: AppContext, notSignedIn = NOT_SIGNED_IN): string {
  if (!context.account.signedIn()) throw new ToolError(notSignedIn);
  const workspace = context.account.workspaceId();
  if (!workspace) throw new ToolError(NO_WORKSPACE);
  return workspace;
}

const nameKey = (text: string) => text.trim().replace(/^@/u, '').toLocaleLowerCase('sv-SE');

/** The account an argument names: its id, or its name without "@" ignoring case. */
export function matchAccount<T extends SocialAccountRef>(accounts: readonly T[], given: string): T | undefined {
  const trimmed = given.trim();
  const key = nameKey(trimmed);
  return accounts.find((a) => a.id === trimmed || nameKey(a.name) === key);
}

export const PROVIDER_LABELS: Record<SocialAccountRef['provider'], string> = { instagram: 'Instagram', tiktok: 'TikTok', youtube: 'YouTube' };

export function accountLabel(account: SocialAccountRef): string {
  const provider = account.provider === 'instagram' || account.provider === 'tiktok' ? account.provider : 'youtube';
  return `${PROVIDER_LABELS[provider]} · ${account.name}`;
}

const listOf = (accounts: readonly SocialAccountRef[], label: (a: SocialAccountRef) => string) =>
  accounts.map((a) => `${label(a)} (id ${a.id})`).join('; ');

export async function instagramAccounts(context: AppContext, workspace: string): Promise<SocialAccountRef[]> {
  return (await context.delivery.accounts(workspace)).filter((a) => a.provider === 'instagram');
}

/** The Instagram account of the insight tools; an empty list is refused by the caller's rule. */
export function chooseInstagram(accounts: readonly SocialAccountRef[], given: string | undefined): SocialAccountRef {
  if (accounts.length === 0) throw new ToolError(NO_INSTAGRAM);
  const list = listOf(accounts, (a) => a.name);
  if (given === undefined) {
    if (accounts.length === 1) return accounts[0];
    throw new ToolError(`Say which Instagram account: pass account (id or name). Connected: ${list}.`);
  }
  const found = matchAccount(accounts, given);
  if (!found) throw new ToolError(`No connected Instagram account matches "${given}". Connected: ${list}.`);
  return found;
}

/** The target of a send: none for a draft without one, else a connected account. */
export function chooseTarget(
  accounts: readonly SocialAccountRef[],
  given: string | undefined,
  action: 'draft' | 'schedule' | 'publish',
): SocialAccountRef | undefined {
  const list = listOf(accounts, accountLabel);
  if (given === undefined) {
    if (action === 'draft') return undefined;
    if (accounts.length > 0) throw new ToolError(`Say which account to ${action} to: pass account (id or name). Available: ${list}.`);
    throw new ToolError(
      "No social account is connected in this Kestro workspace. Save a draft instead (action 'draft'), and ask the person to connect the account once in Kestro under Social → Konton.",
    );
  }
  const found = matchAccount(accounts, given);
  if (!found) throw new ToolError(`No connected account matches "${given}". Available: ${list || 'none'}.`);
  return found;
}

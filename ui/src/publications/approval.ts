// The rules of the approval sheet, free of the view.
import type { SocialDraft } from '../publishing/jobs';
import { accountReadiness, type SocialAccount } from '../publishing/plan';
import { accountIdOf } from '../publishing/planData';
import type { PreviewPage } from '../finish/preview';

export const RETURN_NOTE_MAX = 500;
export const APPROVAL_LEAD_MS = 120_000;

/** The note as it is sent: trimmed and cut to its first 500 characters. */
export function returnNote(text: string): string {
  return Array.from(text.trim()).slice(0, RETURN_NOTE_MAX).join('');
}

export const noteLength = (text: string) => Array.from(text).length;

/** The draft's own account when it is ready, else the first ready one. */
export function chosenAccount(accounts: readonly SocialAccount[], draft: SocialDraft, now: number): string {
  const own = accounts.find((a) => accountIdOf(a) === draft.account_id && accountReadiness(a, now).ok);
  if (own) return accountIdOf(own);
  const first = accounts.find((a) => accountReadiness(a, now).ok);
  return first ? accountIdOf(first) : '';
}

/** The draft as the post preview shows it: one page per image, or the film with its cover. */
export function draftPreview(draft: SocialDraft, pageLabel: (n: number) => string): { pages: PreviewPage[]; video: { src: string; poster?: string } | null } {
  const urls = draft.urls ?? [];
  if (draft.format === 'reel') {
    return { pages: [], video: urls[0] ? { src: urls[0], ...(draft.cover_url ? { poster: draft.cover_url } : {}) } : null };
  }
  const tall = draft.format === 'story';
  return { pages: urls.map((src, i) => ({ src, width: 1080, height: tall ? 1920 : 1350, label: pageLabel(i + 1), pageId: `remote-${i + 1}` })), video: null };
}

// The rules behind the post text editor: counters, hashtag and collaborator
// entry, the one alt text, and the caption suggestion (topic, request, answer,
// error text, merge). Pure; the editor component only wires them to fields.
import { currentLanguage, translate } from '../i18n';
import { normalizeErrorCode, publishErrorText } from '../publishing/errors';
import {
  allHashtags,
  CAPTION_MAX,
  finishTopic,
  fullPostText,
  HASHTAG_ADVICE,
  HASHTAG_MAX,
  COLLABORATOR_MAX,
  isValidHashtag,
  normalizeSocialPost,
  parseHashtags,
  rejectedNamesText,
  splitUsernames,
  type SocialPost,
} from '../publishing/post';

export const CAPTION_WARN = 2000;
export const ALT_TYPED_MAX = 1200;
const DRAFT_MAX = 4000;
const SUGGESTION_MAX = 2200;

export type Tone = 'ok' | 'warn' | 'error';
export type EditorFormat = 'carousel' | 'post' | 'story' | 'reel';

export interface EditorPage {
  id: string;
  label: string;
  thumb?: string;
}

export const emptyPost = (): SocialPost => ({ caption: '', hashtags: [] });

/** A change made on a copy: normalised with the caption exactly as typed, nothing when the post became empty. */
export function settle(post: SocialPost): SocialPost | undefined {
  const normal = normalizeSocialPost(post);
  return normal ? { ...normal, caption: post.caption } : undefined;
}

export function tone(value: number, warnAbove: number | null, max: number): Tone {
  if (value > max) return 'error';
  if (warnAbove !== null && value > warnAbove) return 'warn';
  return 'ok';
}

export function captionCounter(post: SocialPost) {
  const length = fullPostText(post).length;
  return { value: length, max: CAPTION_MAX, tone: tone(length, CAPTION_WARN, CAPTION_MAX) };
}

export function hashtagCounter(post: SocialPost) {
  const count = allHashtags(post).length;
  return { value: count, max: HASHTAG_MAX, tone: tone(count, HASHTAG_ADVICE, HASHTAG_MAX) };
}

/** "1 234 / 2 200" in the UI locale's number format. */
export function counterText(value: number, max: number, locale: string): string {
  const f = new Intl.NumberFormat(locale);
  return `${f.format(value)} / ${f.format(max)}`;
}

// ---------------------------------------------------------------- hashtags

/** The post with the text's valid tags appended (repeats dropped, at most 30), or nothing when none is valid. */
export function addHashtags(post: SocialPost, text: string): SocialPost | null {
  const valid = parseHashtags(text).filter(isValidHashtag);
  if (valid.length === 0) return null;
  return { ...post, hashtags: parseHashtags([...post.hashtags, ...valid]).slice(0, HASHTAG_MAX) };
}

export function removeHashtag(post: SocialPost, index: number): SocialPost {
  return { ...post, hashtags: post.hashtags.filter((_, i) => i !== index) };
}

export type EntryAction = 'take' | 'removeLast' | null;

/** What a key press in a chip field does: Enter, "," or a space take a non-blank text; Backspace in an empty field removes the last chip. */
export function entryKey(key: string, text: string): EntryAction {
  if ((key === 'Enter' || key === ',' || key === ' ') && text.trim() !== '') return 'take';
  if (key === 'Backspace' && text === '') return 'removeLast';
  return null;
}

/** A pasted text with white space or a comma is taken as entries instead of being inserted. */
export const pasteTakes = (pasted: string) => /[\s,]/.test(pasted);

export function hashtagNotes(post: SocialPost): { max: boolean; advice: boolean } {
  const total = allHashtags(post).length;
  return { max: post.hashtags.length >= HASHTAG_MAX, advice: total > HASHTAG_ADVICE && total <= HASHTAG_MAX };
}

// ---------------------------------------------------------------- collaborators

export interface CollaboratorEntry {
  post: SocialPost;
  rest: string;
  error: string;
}

/** The text's valid usernames are appended (repeats dropped, at most 3); the field keeps only the rejected names. */
export function takeCollaborators(post: SocialPost, text: string): CollaboratorEntry {
  const { names, rejected } = splitUsernames(text);
  const merged = [...new Set([...(post.collaborators ?? []), ...names])].slice(0, COLLABORATOR_MAX);
  const next: SocialPost = { ...post };
  if (merged.length > 0) next.collaborators = merged;
  else delete next.collaborators;
  return { post: next, rest: rejected.join(' '), error: rejectedNamesText(rejected) };
}

export function removeCollaborator(post: SocialPost, index: number): SocialPost {
  const names = (post.collaborators ?? []).filter((_, i) => i !== index);
  const next: SocialPost = { ...post };
  if (names.length > 0) next.collaborators = names;
  else delete next.collaborators;
  return next;
}

// ---------------------------------------------------------------- alt text

export const showsAltText = (pages: readonly EditorPage[], format: EditorFormat | undefined) =>
  pages.length > 0 && format !== 'story' && format !== 'reel';

export const isCarousel = (pages: readonly EditorPage[], format: EditorFormat | undefined) =>
  format === 'carousel' || (format === undefined && pages.length > 1);

/** The first page (1-based, in page order) that has its own alt text, with that text trimmed. */
export function altStartPage(post: SocialPost, pages: readonly EditorPage[]): { n: number; text: string } | null {
  for (const [i, page] of pages.entries()) {
    const text = post.altTexts?.[page.id]?.trim();
    if (text) return { n: i + 1, text };
  }
  return null;
}

// ---------------------------------------------------------------- caption suggestions

export interface CaptionSuggestion {
  caption: string;
  hashtags: string[];
  firstComment: string;
}

export interface SuggestionRunner {
  run(post: SocialPost): Promise<CaptionSuggestion>;
}

const TEXT_TYPES = new Set(['textbox', 'i-text', 'text', 'Textbox', 'IText', 'Text']);
const HAS_LETTER = /\p{L}/u;

/** The visible texts of a page canvas, walking into groups, in order. */
export function pageTexts(canvas: unknown): string[] {
  let parsed: unknown = canvas;
  if (typeof canvas === 'string') {
    try {
      parsed = JSON.parse(canvas);
    } catch {
      return [];
    }
  }
  const texts: string[] = [];
  const walk = (objects: unknown) => {
    if (!Array.isArray(objects)) return;
    for (const o of objects) {
      if (typeof o !== 'object' || o === null) continue;
      const object = o as { type?: unknown; text?: unknown; visible?: unknown; objects?: unknown };
      if (object.visible === false) continue;
      if (typeof object.type === 'string' && TEXT_TYPES.has(object.type) && typeof object.text === 'string' && HAS_LETTER.test(object.text))
        texts.push(object.text.replace(/\s+/g, ' ').trim());
      walk(object.objects);
    }
  };
  walk((parsed as { objects?: unknown } | null)?.objects);
  return texts;
}

/** What a suggestion starts from: the title (unless a placeholder name) and each page's texts, one line each. */
export function captionTopic(title: string, pages: readonly (readonly string[] | { canvas: unknown })[]): string {
  const lines = pages.map((page) => (Array.isArray(page) ? (page as readonly string[]) : pageTexts((page as { canvas: unknown }).canvas)));
  return finishTopic(title, lines);
}

export const suggestionTarget = (): 'sv' | 'en' => (currentLanguage().startsWith('en') ? 'en' : 'sv');

export function captionRequest(post: SocialPost | undefined, topic: string | undefined, target: 'sv' | 'en' = suggestionTarget()) {
  const draft = (post?.caption ?? '').trim();
  const withTopic = topic ? { topic } : {};
  if (draft !== '') return { mode: 'rewrite', draft: draft.slice(0, DRAFT_MAX), ...withTopic, target };
  return { mode: 'generate', ...withTopic, target };
}

export function readCaptionSuggestion(answer: unknown): CaptionSuggestion {
  const a = (typeof answer === 'object' && answer !== null ? answer : {}) as Record<string, unknown>;
  const text = (v: unknown) => (typeof v === 'string' ? v.trim().slice(0, SUGGESTION_MAX) : '');
  const tags = Array.isArray(a.hashtags)
    ? parseHashtags(a.hashtags.filter((t): t is string => typeof t === 'string')).filter(isValidHashtag).slice(0, HASHTAG_MAX)
    : [];
  return { caption: text(a.caption), hashtags: tags, firstComment: text(a.first_comment) };
}

export function captionErrorText(error: unknown): string {
  const raw = error instanceof Error ? error.message : String(error ?? '');
  const code = normalizeErrorCode(raw);
  switch (code) {
    case 'ksErr.busy':
      return translate('finish.caption.busy');
    case 'ksErr.network':
      return translate('finish.caption.network');
    case 'ksErr.server':
      return translate('finish.caption.server');
    case 'ksErr.permission':
    case 'social_permission':
      return translate('finish.caption.permission');
    default:
      return publishErrorText(code).message;
  }
}

export function mergeSuggestion(post: SocialPost | undefined, suggestion: CaptionSuggestion): SocialPost {
  const base = post ? { ...post } : emptyPost();
  if (suggestion.caption) base.caption = suggestion.caption;
  if (suggestion.hashtags.length > 0) base.hashtags = [...suggestion.hashtags];
  if (suggestion.firstComment && !base.firstComment?.trim()) base.firstComment = suggestion.firstComment;
  return base;
}

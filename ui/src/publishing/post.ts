// The post a design carries: caption, hashtags, first comment, alt texts,
// collaborators, format and aspect. One normalising reader for every stored
// or incoming value, and the check against Instagram's limits. Pure.
import { translate } from '../i18n';
import type { PostAspect, PostFormat, SocialPost } from '../project';

export type { SocialPost };

export const CAPTION_MAX = 2200;
export const FIRST_COMMENT_MAX = 2200;
export const HASHTAG_MAX = 30;
export const HASHTAG_ADVICE = 5;
export const ALT_TEXT_MAX = 1000;
export const DIRECT_PAGES_MAX = 10;
export const APP_PAGES_MAX = 20;
export const COLLABORATOR_MAX = 3;

const FORMATS: readonly PostFormat[] = ['carousel', 'post', 'story', 'reel'];
const ASPECTS: readonly PostAspect[] = ['4:5', '3:4', '9:16', '1:1'];

const TAG_CHARS = /^[\p{L}\p{M}\p{Nd}_]+$/u;
const ONLY_ASCII_DIGITS = /^[0-9]+$/;
// A "#" at the start or after anything but a tag character or "&" (so "&#39" stays an entity).
const CAPTION_TAG = /(?<![\p{L}\p{M}\p{Nd}_&])#([\p{L}\p{M}\p{Nd}_]+)/gu;
const USERNAME = /^[A-Za-z0-9._]{1,30}$/;
const SEPARATORS = /[\s,]+/u;

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const hasContent = (v: unknown): v is string => typeof v === 'string' && v.trim() !== '';
const foldCase = (s: string) => s.toLocaleLowerCase('sv-SE');

function pieces(input: unknown): string[] {
  if (typeof input === 'string') return input.split(SEPARATORS);
  if (Array.isArray(input)) return input.flatMap((v) => String(v).split(SEPARATORS));
  return [];
}

export function parseHashtags(input: unknown): string[] {
  const seen = new Set<string>();
  const out: string[] = [];
  for (const piece of pieces(input)) {
    const tag = piece.trim().replace(/^#+/, '').replace(/\s+/gu, '');
    if (!tag) continue;
    const key = foldCase(tag);
    if (seen.has(key)) continue;
    seen.add(key);
    out.push(tag);
  }
  return out;
}

export function captionHashtags(caption: string): string[] {
  return parseHashtags([...caption.matchAll(CAPTION_TAG)].map((m) => m[1]));
}

export function allHashtags(post: Pick<SocialPost, 'caption' | 'hashtags'>): string[] {
  return parseHashtags([...captionHashtags(post.caption), ...post.hashtags]);
}

export function isValidHashtag(tag: string): boolean {
  return TAG_CHARS.test(tag) && !ONLY_ASCII_DIGITS.test(tag);
}

/** The text exactly as it goes to Instagram: the caption, then the list's tags it does not already hold. */
export function fullPostText(post: Pick<SocialPost, 'caption' | 'hashtags'>): string {
  const caption = post.caption.trim();
  const written = new Set(captionHashtags(post.caption).map(foldCase));
  const tags = post.hashtags
    .filter((t) => !written.has(foldCase(t)))
    .map((t) => `#${t}`)
    .join(' ');
  return [caption, tags].filter((part) => part !== '').join('\n\n');
}

export function parseUsernames(input: unknown): string[] {
  const seen = new Set<string>();
  const out: string[] = [];
  for (const piece of pieces(input)) {
    const name = piece.trim().replace(/^@+/, '').toLowerCase();
    if (!name || seen.has(name)) continue;
    seen.add(name);
    out.push(name);
  }
  return out;
}

export function isValidUsername(name: string): boolean {
  return USERNAME.test(name) && !name.startsWith('.') && !name.endsWith('.') && !name.includes('..');
}

export function normalizeSocialPost(value: unknown): SocialPost | undefined {
  if (!isRecord(value)) return undefined;
  const post: SocialPost = {
    caption: typeof value.caption === 'string' ? value.caption : '',
    hashtags: Array.isArray(value.hashtags)
      ? parseHashtags(value.hashtags.filter((t): t is string => typeof t === 'string'))
      : typeof value.hashtags === 'string'
        ? parseHashtags(value.hashtags)
        : [],
  };
  if (hasContent(value.firstComment)) post.firstComment = value.firstComment;
  if (hasContent(value.altText)) post.altText = value.altText;
  const names = Array.isArray(value.collaborators)
    ? parseUsernames(value.collaborators.filter((n): n is string => typeof n === 'string'))
    : typeof value.collaborators === 'string'
      ? parseUsernames(value.collaborators)
      : [];
  if (names.length > 0) post.collaborators = names;
  if (isRecord(value.altTexts)) {
    const altTexts: Record<string, string> = {};
    for (const [id, text] of Object.entries(value.altTexts)) {
      // Own data keys only: a stored "__proto__" must not reach the prototype.
      if (id !== '' && hasContent(text)) Object.defineProperty(altTexts, id, { value: text, enumerable: true, writable: true, configurable: true });
    }
    if (Object.keys(altTexts).length > 0) post.altTexts = altTexts;
  }
  if (FORMATS.includes(value.format as PostFormat)) post.format = value.format as PostFormat;
  if (ASPECTS.includes(value.aspect as PostAspect)) post.aspect = value.aspect as PostAspect;
  const holdsSomething =
    post.caption.trim() !== '' ||
    post.hashtags.length > 0 ||
    post.firstComment !== undefined ||
    post.altText !== undefined ||
    post.altTexts !== undefined ||
    post.collaborators !== undefined ||
    post.format !== undefined ||
    post.aspect !== undefined;
  return holdsSomething ? post : undefined;
}

export interface SocialPostCheck {
  errors: string[];
  warnings: string[];
  hashtagCount: number;
  captionLength: number;
}

const tagList = (tags: readonly string[]) => tags.map((t) => `#${t}`).join(', ');
const nameList = (names: readonly string[]) => names.map((n) => `@${n}`).join(', ');

export function validateSocialPost(post: SocialPost, pages: readonly { id: string }[] = []): SocialPostCheck {
  const errors: string[] = [];
  const warnings: string[] = [];
  const full = fullPostText(post);
  if (post.caption.length > CAPTION_MAX) errors.push(translate('finish.post.captionTooLong', { n: post.caption.length, max: CAPTION_MAX }));
  else if (full.length > CAPTION_MAX) errors.push(translate('finish.post.captionWithTagsTooLong', { n: full.length, max: CAPTION_MAX }));

  const invalid = post.hashtags.filter((t) => !isValidHashtag(t));
  if (invalid.length > 0) errors.push(translate('finish.post.invalidHashtags', { tags: tagList(invalid) }));

  const tags = allHashtags(post);
  if (tags.length > HASHTAG_MAX) errors.push(translate('finish.post.tooManyHashtags', { n: tags.length, max: HASHTAG_MAX }));
  else if (tags.length > HASHTAG_ADVICE) warnings.push(translate('finish.post.manyHashtags', { n: tags.length, max: HASHTAG_ADVICE }));

  const comment = post.firstComment ?? '';
  if (comment.length > FIRST_COMMENT_MAX) errors.push(translate('finish.post.commentTooLong', { n: comment.length, max: FIRST_COMMENT_MAX }));

  const alt = (post.altText ?? '').trim();
  if (alt.length > ALT_TEXT_MAX) errors.push(translate('finish.post.altTextTooLong', { n: alt.length, max: ALT_TEXT_MAX }));

  const collaborators = post.collaborators ?? [];
  if (collaborators.length > COLLABORATOR_MAX)
    errors.push(translate('finish.post.tooManyCollaborators', { n: collaborators.length, max: COLLABORATOR_MAX }));
  const badNames = collaborators.filter((n) => !isValidUsername(n));
  if (badNames.length > 0) errors.push(translate('finish.post.invalidCollaborators', { names: nameList(badNames) }));

  const position = new Map(pages.map((p, i) => [p.id, i + 1]));
  for (const [id, text] of Object.entries(post.altTexts ?? {})) {
    const n = position.get(id);
    const page = n !== undefined ? translate('finish.post.pageLabel', { n }) : translate('finish.post.pageIdLabel', { id });
    if (text.length > ALT_TEXT_MAX) errors.push(translate('finish.post.pageAltTextTooLong', { page, n: text.length, max: ALT_TEXT_MAX }));
    if (pages.length > 0 && n === undefined) warnings.push(translate('finish.post.altTextPageGone', { id }));
  }

  if (post.format === 'carousel' && pages.length > 0) {
    if (pages.length > APP_PAGES_MAX) warnings.push(translate('finish.post.carouselTooManyApp', { n: pages.length, max: APP_PAGES_MAX }));
    else if (pages.length > DIRECT_PAGES_MAX) warnings.push(translate('finish.post.carouselTooManyApi', { n: pages.length, max: DIRECT_PAGES_MAX }));
    else if (pages.length < 2) warnings.push(translate('finish.post.carouselTooFew'));
  }
  if (post.aspect === '3:4' && (post.format === 'carousel' || post.format === 'post')) warnings.push(translate('finish.post.portraitManual'));

  return { errors, warnings, hashtagCount: tags.length, captionLength: full.length };
}

// ---------------------------------------------------------------- the finish flow's topic

const TOPIC_MAX = 2000;

/** What the post is about: the title unless it is the product name or "Design", then each page's texts. */
export function finishTopic(title: string, pageTexts: readonly (readonly string[])[]): string {
  const lines: string[] = [];
  const seen = new Set<string>();
  const add = (line: string) => {
    const t = line.trim();
    if (t === '' || seen.has(t)) return;
    seen.add(t);
    lines.push(t);
  };
  const plain = title.trim();
  if (plain !== '' && plain !== 'Pixmora' && plain !== 'Design') add(plain);
  for (const texts of pageTexts) {
    const unique: string[] = [];
    for (const text of texts) {
      const t = text.replace(/\s+/g, ' ').trim();
      if (t !== '' && !unique.includes(t)) unique.push(t);
    }
    add(unique.join(' · '));
  }
  const topic = lines.join('\n');
  return topic.length > TOPIC_MAX ? `${topic.slice(0, TOPIC_MAX - 1)}…` : topic;
}

// ---------------------------------------------------------------- usernames for the editor

export function splitUsernames(input: unknown): { names: string[]; rejected: string[] } {
  const parsed = parseUsernames(input);
  return { names: parsed.filter(isValidUsername), rejected: parsed.filter((n) => !isValidUsername(n)) };
}

export function rejectedNamesText(rejected: readonly string[]): string {
  if (rejected.length === 0) return '';
  return translate(rejected.length === 1 ? 'finish.post.rejectedNameOne' : 'finish.post.rejectedNameMany', { list: nameList(rejected) });
}

// ---------------------------------------------------------------- alt texts

/** The distinct trimmed per-page alt texts in entry order; with `pageIds`, only those pages'. */
export function pageAltTextValues(post: SocialPost | undefined, pageIds?: readonly string[]): string[] {
  const wanted = pageIds ? new Set(pageIds) : undefined;
  const values: string[] = [];
  for (const [id, text] of Object.entries(post?.altTexts ?? {})) {
    const trimmed = text.trim();
    if (trimmed === '' || (wanted && !wanted.has(id)) || values.includes(trimmed)) continue;
    values.push(trimmed);
  }
  return values;
}

export function postAltText(post: SocialPost | undefined, pageIds?: readonly string[]): string | undefined {
  const own = post?.altText?.trim();
  if (own) return own;
  const values = pageAltTextValues(post, pageIds);
  return values.length === 1 ? values[0] : undefined;
}

export function hasAltTextConflict(post: SocialPost | undefined, pageIds?: readonly string[]): boolean {
  return !post?.altText?.trim() && pageAltTextValues(post, pageIds).length > 1;
}

/** Sets the post's one alt text; a blank text clears it and every per-page text. */
export function withPostAltText(post: SocialPost, text: string): SocialPost {
  const { altText: _altText, altTexts, ...rest } = post;
  if (text.trim() !== '') return { ...rest, altText: text, ...(altTexts ? { altTexts } : {}) };
  return rest;
}

// ---------------------------------------------------------------- reels

/** The post carried into a reel: no alt texts (Reels take none), format reel at 9:16; nothing when empty. */
export function reelPostFrom(post: SocialPost | undefined): SocialPost | undefined {
  if (!post) return undefined;
  const { altText: _altText, altTexts: _altTexts, ...rest } = post;
  const empty =
    rest.caption.trim() === '' && rest.hashtags.length === 0 && !rest.firstComment?.trim() && (rest.collaborators ?? []).length === 0;
  if (empty) return undefined;
  return normalizeSocialPost({ ...rest, format: 'reel', aspect: '9:16' });
}

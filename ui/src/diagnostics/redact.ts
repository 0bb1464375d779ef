// The page's twin of the native report rules: the same redaction (without the
// home-folder step, which the page cannot know), cut, code rule and signature,
// so what the page files is already clean before the native side checks again.

export const MESSAGE_LIMIT = 300;
export const STACK_LIMIT = 4000;

// Folder names the home-path rule leaves readable; the native list holds the same names.
const KNOWN_FOLDERS = new Set([
  '.local', '.cache', '.config', 'share', 'state', 'Desktop', 'Documents', 'Downloads', 'Music', 'Pictures',
  'Public', 'Templates', 'Videos', 'Skrivbord', 'Dokument', 'Hämtningar', 'Musik', 'Bilder', 'Publikt', 'Mallar',
  'Videoklipp', 'tmp', 'Temp', 'se.quarn.pixmora', 'pixmora', 'Pixmora', 'WebKit', 'webkitgtk', 'projects',
  'recovery', 'templates', 'packs', 'exports', 'social-deliveries', 'diagnostics', 'delivery', 'finish', 'reels',
  'drafts', 'backups', 'work', 'media', 'mcp', 'mcp-delivery', 'agent-bridge', 'covers', 'queue', 'crash',
]);

const utf8 = new TextEncoder();

export function fnv1a(text: string): number {
  let h = 0x811c9dc5;
  for (const byte of utf8.encode(text)) {
    h ^= byte;
    h = Math.imul(h, 0x01000193) >>> 0;
  }
  return h >>> 0;
}

export const hex8 = (value: number) => value.toString(16).padStart(8, '0');

function hashedName(name: string): string {
  const trimmed = name.replace(/\s+$/u, '');
  const hash = hex8(fnv1a(trimmed));
  const dot = trimmed.lastIndexOf('.');
  const ext = dot >= 0 ? trimmed.slice(dot + 1) : '';
  return /^[A-Za-z0-9]{1,10}$/.test(ext) ? `${hash}.${ext}` : hash;
}

function homePath(prefix: string, path: string): string {
  const parts = path.split('/').filter((p) => p !== '');
  const out: string[] = [];
  parts.forEach((part, i) => {
    if (KNOWN_FOLDERS.has(part)) out.push(part);
    else if (i === parts.length - 1) out.push(hashedName(part));
    else if (out[out.length - 1] !== '…') out.push('…');
  });
  return `${prefix}/${out.join('/')}${parts.length > 0 && path.endsWith('/') ? '/' : ''}`;
}

type Rule = [RegExp, string | ((...groups: string[]) => string)];

// In the order the redaction applies them (per-user runtime folders before other homes).
const RULES: Rule[] = [
  [/((?:https?|file|app|asset|ipc):\/\/[^\s?#"'<>()]+)[?#][^\s"'<>()]*/g, '$1'],
  [/\bbearer\s+[A-Za-z0-9._~+/=-]+/gi, 'Bearer <token>'],
  [
    /\b(access_token|refresh_token|id_token|token|code_verifier|code|state|api_key|apikey|password|secret|authorization|licence|license)(["']?\s*[:=]\s*["']?)[^\s"'&,;}]+/gi,
    '$1$2<token>',
  ],
  [/\beyJ[A-Za-z0-9_-]{5,}\.[A-Za-z0-9_-]{5,}(?:\.[A-Za-z0-9_-]+)?/g, '<token>'],
  [/\b(?:ks_live|ks_test|sk_live|sk_test|pk_live|ghp|gho|xoxb|xoxp)_[A-Za-z0-9_-]{8,}/g, '<token>'],
  [/[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,}/g, '<email>'],
  [/\/run\/user\/\d+/g, '<tmp>'],
  [/(?:\/var)?\/home\/[^/\s:"'<>()]+/g, '~'],
  [new RegExp('(?<![\\w.~-])(?:/var)?/tmp(?=/|[\\s:"\'<>(),;]|$)', 'g'), '<tmp>'],
  [/\/usr\/include\/(?!c\+\+\/)/g, 'include:'],
  [/\/usr\/include\/c\+\+\/[^/\s]+\//g, 'c++:'],
  [/\b[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}\b/g, '<id>'],
  [/(~|<tmp>)(\/[^"'<>()\n\t:]*)/g, (_whole, prefix, path) => homePath(prefix, path)],
  [/\b[A-Za-z0-9_+=-]{40,}/g, '<token>'],
];

export function scrub(text: string): string {
  let out = text.replace(/\u0000/g, '');
  for (const [pattern, replacement] of RULES) {
    out = typeof replacement === 'string' ? out.replace(pattern, replacement) : out.replace(pattern, replacement);
  }
  return out;
}

// At most `limit` code points; a longer text keeps limit - 1 of them and "…".
export function cut(text: string, limit: number): string {
  const points = Array.from(text);
  if (points.length <= limit) return text;
  return points.slice(0, Math.max(0, limit - 1)).join('') + '…';
}

export function normalise(text: string): string {
  const line = text
    .split('\n')
    .map((l) => l.replace(/\r$/, '').trim())
    .find((l) => l !== '');
  return (line ?? '').replace(/\b[0-9a-f]{6,}\b/g, 'x').replace(/\d+/g, '0');
}

export function signature(kind: string, area: string, code: string | null, message: string, stack: string): string {
  return hex8(fnv1a([kind, area, code ?? '', normalise(message), normalise(stack)].join('|')));
}

function textOfValue(value: unknown): string {
  if (typeof value === 'string') return value;
  if (isErrorObject(value)) return String(value.message);
  try {
    return String(value);
  } catch {
    return '';
  }
}

// The filed code: null when absent, else the value's text when it looks like a machine code.
export function normaliseCode(value: unknown): string | null {
  if (value === undefined || value === null) return null;
  const text = textOfValue(value).trim();
  return /^[A-Za-z0-9_.:-]{1,80}$/.test(text) ? text : 'unknown';
}

export function isErrorObject(value: unknown): value is Error {
  return value instanceof Error || Object.prototype.toString.call(value) === '[object Error]';
}

export interface ThrownText {
  message: string;
  stack: string;
}

// What a thrown value says: an error's name and message with its stack, a text
// as it is, anything else as (the start of) its JSON text.
export function thrownText(value: unknown): ThrownText {
  if (isErrorObject(value)) {
    return { message: `${value.name}: ${value.message}`, stack: typeof value.stack === 'string' ? value.stack : '' };
  }
  if (typeof value === 'string') return { message: value, stack: '' };
  let text: string | undefined;
  try {
    text = JSON.stringify(value);
  } catch {
    text = undefined;
  }
  if (text === undefined) {
    try {
      text = String(value);
    } catch {
      text = '';
    }
  }
  return { message: Array.from(text).slice(0, MESSAGE_LIMIT).join(''), stack: '' };
}

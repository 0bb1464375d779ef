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

// --- the disguises a secret or a path may wear -------------------------------------

const hexValue = (c: string) => parseInt(c, 16);
const isControl = (cp: number) => cp < 0x20 || cp === 0x7f;

// "\uXXXX" (with surrogate pairs), "\/", "\"" and "\\" as the characters they stand for; control characters stay escaped.
function jsonUnescaped(s: string): string {
  return s.replace(/\\(?:u([0-9A-Fa-f]{4})(?:\\u([0-9A-Fa-f]{4}))?|([/"\\]))/g, (whole, high, low, plain) => {
    if (plain !== undefined) return plain;
    let cp = hexValue(high);
    let rest = '';
    if (low !== undefined) {
      const l = hexValue(low);
      if (cp >= 0xd800 && cp <= 0xdbff && l >= 0xdc00 && l <= 0xdfff) {
        cp = 0x10000 + ((cp - 0xd800) << 10) + (l - 0xdc00);
      } else {
        // Two separate escapes: the second one is read on its own.
        rest = jsonUnescaped(`\\u${low}`);
      }
    }
    if (isControl(cp) || (cp >= 0xd800 && cp <= 0xdfff)) return low !== undefined && rest === '' ? whole : `\\u${high}${rest}`;
    return String.fromCodePoint(cp) + rest;
  });
}

const strictUtf8 = new TextDecoder('utf-8', { fatal: true });

// Runs of "%XX" that spell valid UTF-8 without control characters.
function percentDecoded(s: string): string {
  return s.replace(/(?:%[0-9A-Fa-f]{2})+/g, (run) => {
    const bytes = new Uint8Array(run.length / 3);
    for (let i = 0; i < bytes.length; i++) bytes[i] = hexValue(run.slice(i * 3 + 1, i * 3 + 3));
    if (bytes.some((b) => isControl(b))) return run;
    try {
      return strictUtf8.decode(bytes);
    } catch {
      return run;
    }
  });
}

// Letters of other scripts that look like ASCII ones.
const LOOK_ALIKES: Record<string, string> = {
  '\u0430': 'a', '\u0435': 'e', '\u043e': 'o', '\u0440': 'p', '\u0441': 'c', '\u0443': 'y', '\u0445': 'x',
  '\u0455': 's', '\u0456': 'i', '\u0458': 'j', '\u0501': 'd', '\u051b': 'q', '\u051d': 'w', '\u0405': 'S',
  '\u0406': 'I', '\u0408': 'J', '\u0410': 'A', '\u0412': 'B', '\u0415': 'E', '\u041a': 'K', '\u041c': 'M',
  '\u041d': 'H', '\u041e': 'O', '\u0420': 'P', '\u0421': 'C', '\u0422': 'T', '\u0423': 'Y', '\u0425': 'X',
  '\u0391': 'A', '\u0392': 'B', '\u0395': 'E', '\u0396': 'Z', '\u0397': 'H', '\u0399': 'I', '\u039a': 'K',
  '\u039c': 'M', '\u039d': 'N', '\u039f': 'O', '\u03a1': 'P', '\u03a4': 'T', '\u03a5': 'Y', '\u03a7': 'X',
  '\u03bf': 'o',
};
const LOOK_ALIKE_CLASS = Object.keys(LOOK_ALIKES).join('');
const WORD = new RegExp(`[A-Za-z0-9_.@${LOOK_ALIKE_CLASS}-]+`, 'gu');
const ANY_LOOK_ALIKE = new RegExp(`[${LOOK_ALIKE_CLASS}]`, 'u');

// Invisible characters dropped, full-width forms as ASCII, and look-alike
// letters as ASCII inside words that mix them with ASCII letters.
function plainLetters(s: string): string {
  const visible = s
    .replace(/[\u200b-\u200d\u2060\ufeff\u00ad\u180e]/g, '')
    .replace(/[\uff01-\uff5e]/g, (c) => String.fromCharCode(c.charCodeAt(0) - 0xfee0))
    .replace(/\u3000/g, ' ');
  return visible.replace(WORD, (word) =>
    /[A-Za-z]/.test(word) && ANY_LOOK_ALIKE.test(word) ? Array.from(word, (c) => LOOK_ALIKES[c] ?? c).join('') : word,
  );
}

export function undisguise(text: string): string {
  return plainLetters(percentDecoded(jsonUnescaped(text)));
}

// --- the rules ------------------------------------------------------------------------

// Where a path after "~", "<tmp>" or "<media>" ends: at a ":" before a line
// number, white space or the end; at a ")" that closes no "(" of the path.
function pathExtent(path: string): number {
  let depth = 0;
  for (let i = 0; i < path.length; i++) {
    const c = path[i];
    if (c === '(') depth++;
    else if (c === ')') {
      if (depth === 0) return i;
      depth--;
    } else if (c === ':') {
      const next = path[i + 1];
      if (next === undefined || /[0-9 )\r]/.test(next)) return i;
    }
  }
  return path.length;
}

// A long run of base64 letters with "/" or "+" is a key when it mixes cases and digits all through.
function looksRandom(run: string): boolean {
  if (run.startsWith('/') || !/[/+]/.test(run)) return false;
  let digits = 0;
  let lower = 0;
  let innerUpper = 0;
  for (let i = 0; i < run.length; i++) {
    const c = run[i];
    if (c >= '0' && c <= '9') digits++;
    else if (c >= 'a' && c <= 'z') lower++;
    else if (c >= 'A' && c <= 'Z' && i > 0 && /[A-Za-z0-9]/.test(run[i - 1])) innerUpper++;
  }
  return digits >= 1 && lower >= 3 && innerUpper >= 3;
}

type Replacement = string | ((match: string, ...groups: (string | undefined)[]) => string);
type Rule = [RegExp, Replacement];

const SCHEME = '[A-Za-z][A-Za-z0-9+.-]*://';
const PATH_NAME = `[^/\\s:"'<>()]+`;
// Where a path root stands alone: not inside another path or word, and ending its component.
const ROOT_BEFORE = '(?<![A-Za-z0-9_.~-])';
const ROOT_AFTER = `(?=[/:"'<>(),;\\s]|$)`;
const SECRET_KEYS =
  '(?:[A-Za-z0-9]+[-_])*(?:access[-_]?token|refresh[-_]?token|id[-_]?token|token|client[-_]?secret|secret|password|' +
  'passwd|api[-_]?key|apikey|private[-_]?key|access[-_]?key|secret[-_]?key|credentials?)|code_verifier|code|state|' +
  'authorization|proxy-authorization|licence|license';

// In the order the redaction applies them; the native rules are the same.
const RULES: Rule[] = [
  [new RegExp(`\\b(${SCHEME})[^\\s/?#"'<>()]*@`, 'g'), '$1'],
  [new RegExp(`\\b(${SCHEME}[^\\s?#"'<>()]+)[?#][^\\s"'<>()]*`, 'g'), '$1'],
  [/\bbearer\s+[A-Za-z0-9._~+/=-]+/gi, 'Bearer <token>'],
  [
    new RegExp(
      `\\b(${SECRET_KEYS})(["']?\\s*[:=]\\s*)(?:"((?:[^"\\\\]|\\\\.)*)"|'([^']*)'|((?:basic|token|digest|negotiate|ntlm|bearer)\\s+)?[^\\s"'&,;}]+)`,
      'gi',
    ),
    (_m, key, sep, dq, sq, scheme) =>
      `${key}${sep}${dq !== undefined ? '"<token>"' : sq !== undefined ? "'<token>'" : `${scheme ?? ''}<token>`}`,
  ],
  [/\beyJ[A-Za-z0-9_-]{5,}\.[A-Za-z0-9_-]{5,}(?:\.[A-Za-z0-9_-]+)?/g, '<token>'],
  [
    /\b(?:(?:ks_live|ks_test|sk_live|sk_test|rk_live|rk_test|pk_live|whsec|ghp|gho|ghu|ghs|ghr|github_pat|xoxb|xoxp)_[A-Za-z0-9_+/=-]{8,}|xox[abposre]-[A-Za-z0-9-]{4,}|AIza[0-9A-Za-z_-]{35}|(?:AKIA|ASIA|ABIA|ACCA|AGPA|AIDA|AIPA|ANPA|ANVA|APKA|AROA|ASCA)[A-Z0-9]{16})/g,
    '<token>',
  ],
  [/[\p{L}\p{N}._%+-]+@(?:(?:[\p{L}\p{N}-]+\.)+\p{L}{2,}|(?=[\p{L}\p{N}-]*\p{L})[\p{L}\p{N}-]+(?![\p{L}\p{N}-]|:\/|\.|@))/gu, '<email>'],
  [/\/run\/user\/\d+/g, '<tmp>'],
  [new RegExp(`(?:/var)?/home/${PATH_NAME}`, 'g'), '~'],
  [new RegExp(`${ROOT_BEFORE}/root${ROOT_AFTER}`, 'g'), '~'],
  [new RegExp(`${ROOT_BEFORE}(?:(?:/run)?/media/${PATH_NAME}|/mnt)${ROOT_AFTER}`, 'g'), '<media>'],
  [new RegExp(`${ROOT_BEFORE}~[A-Za-z_][A-Za-z0-9._-]*${ROOT_AFTER}`, 'g'), '~'],
  [new RegExp(`${ROOT_BEFORE}(?:/var)?/tmp${ROOT_AFTER}`, 'g'), '<tmp>'],
  [/\/usr\/include\/(?!c\+\+\/)/g, 'include:'],
  [/\/usr\/include\/c\+\+\/[^/\s]+\//g, 'c++:'],
  [/\b[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}\b/g, '<id>'],
  [/(~|<tmp>|<media>)(\/[^"'<>\n\t]*)/g, ''],  // paths: applied by homePaths
  [/\b[A-Za-z0-9_+=-]{40,}/g, '<token>'],
  [/(?<![A-Za-z0-9_.~+/=-])[A-Za-z0-9+/=]{40,}/g, (run) => (looksRandom(run) ? '<token>' : run)],
];

const HOME_PATH_RULE = 16;

// The home-path rule: each path ends where pathExtent says, and the search goes on right after it.
function homePaths(text: string): string {
  const re = new RegExp(RULES[HOME_PATH_RULE][0].source, 'g');
  let out = '';
  let copied = 0;
  for (let m = re.exec(text); m !== null; m = re.exec(text)) {
    const prefix = m[1];
    const path = m[2].slice(0, pathExtent(m[2]));
    out += text.slice(copied, m.index) + homePath(prefix, path);
    copied = m.index + prefix.length + path.length;
    re.lastIndex = copied;
  }
  return out + text.slice(copied);
}

// Scrubbing reads at most this much of a raw text, as the native side does.
const SCRUB_INPUT_LIMIT = 64 * 1024;

export function scrub(text: string): string {
  const capped = text.length > SCRUB_INPUT_LIMIT;
  let out = undisguise((capped ? text.slice(0, SCRUB_INPUT_LIMIT) : text).replace(/\u0000/g, ''));
  RULES.forEach(([pattern, replacement], i) => {
    if (i === HOME_PATH_RULE) out = homePaths(out);
    else out = typeof replacement === 'string' ? out.replace(pattern, replacement) : out.replace(pattern, replacement);
  });
  // A word cut off by the read limit may be a secret too short for its rule.
  return capped ? out.replace(/\S+$/, '') : out;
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
// as it is, anything else as its JSON text. It is redacted before it is cut
// to the report's length, so a token across the cut cannot leave half of itself.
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
  return { message: text, stack: '' };
}

// How a PDF font is named and drawn: its PostScript name taken apart, and the
// choice between a carried family, an installed one, the font rebuilt from
// the PDF and the nearest carried substitute.
import { translate } from '../../i18n';

export type FontStyle = 'normal' | 'italic';
export type FontSource = 'bundled' | 'installed' | 'embedded' | 'substitute';

export interface ParsedFontName {
  postScriptName: string;
  family: string;
  weight: number;
  style: FontStyle;
}

export interface PdfFontChoice {
  /** The CSS family list to draw with. */
  fontFamily: string;
  fontWeight: number;
  fontStyle: FontStyle;
  source: FontSource;
  /** The family actually used. */
  drawnWith: string;
  /** The parsed family of the PDF font. */
  requested: string;
}

export interface FontFlags {
  bold?: boolean;
  black?: boolean;
  italic?: boolean;
}

interface CarriedFamily {
  min: number;
  max: number;
  italic: boolean;
  kind: 'sans' | 'serif' | 'display' | 'condensed' | 'mono';
}

export const bundledFontCatalogue: Readonly<Record<string, CarriedFamily>> = Object.freeze({
  'Schibsted Grotesk': { min: 400, max: 700, italic: false, kind: 'sans' },
  'EB Garamond': { min: 400, max: 800, italic: true, kind: 'serif' },
  'Playfair Display': { min: 400, max: 900, italic: true, kind: 'display' },
  'Noto Serif Display Condensed': { min: 100, max: 900, italic: true, kind: 'condensed' },
  'Geist Mono': { min: 400, max: 600, italic: false, kind: 'mono' },
});

const SUBSET_TAG = /^[A-Z]{6}\+/;
const TRAILING_NUMBER = /-\d{2,}$/;
// An optional prefix and a weight word, then an optional slant, or the slant alone.
const TRAILING_STYLE =
  /(?:(?:Ultra|Extra|Semi|Demi)?(?:Black|Heavy|Bold|Medium|Light|Thin|Hairline|Regular|Book|Roman)(?:Italic|Oblique)?|Italic|Oblique)$/;
const WIDTH = /(?:semi|extra|ultra)?(?:condensed|compressed|narrow|expanded|extended)/i;

const WEIGHT_RULES: ReadonlyArray<[RegExp, number]> = [
  [/ultrablack|extrablack/, 900],
  [/extrabold|ultrabold/, 800],
  [/semibold|demibold/, 600],
  [/extralight|ultralight/, 200],
  [/hairline|thin/, 100],
  [/black|heavy/, 900],
  [/bold/, 700],
  [/medium/, 500],
  [/light/, 300],
  [/demi/, 600],
  [/regular|normal|book|roman|plain/, 400],
];

/** Spaces between words written together: "InterDisplay" → "Inter Display", "PTSerif" → "PT Serif". */
function splitWords(text: string): string {
  return text
    .replace(/_/g, ' ')
    .replace(/([a-z0-9])([A-Z])/g, '$1 $2')
    .replace(/([A-Z]+)([A-Z][a-z])/g, '$1 $2')
    .replace(/\s+/g, ' ')
    .trim();
}

export function parsePdfFontName(name: string, flags: FontFlags = {}): ParsedFontName {
  const unknown = () => translate('start.pdf.unknownFont');
  const cleaned = name.trim().replace(SUBSET_TAG, '').replace(TRAILING_NUMBER, '').replace(/^\/+/, '');
  const postScriptName = cleaned || unknown();

  let familyPart = postScriptName;
  let stylePart = '';
  const cut = cleaned.slice(1).search(/[-,]/);
  if (cut >= 0) {
    familyPart = cleaned.slice(0, cut + 1);
    stylePart = cleaned.slice(cut + 2);
  } else if (cleaned) {
    const word = TRAILING_STYLE.exec(cleaned);
    if (word && word[0].length < cleaned.length) {
      familyPart = cleaned.slice(0, word.index);
      stylePart = word[0];
    }
  }

  const lowerStyle = stylePart.toLowerCase();
  let weight = WEIGHT_RULES.find(([re]) => re.test(lowerStyle))?.[1] ?? 400;
  if (weight === 400) weight = flags.black ? 900 : flags.bold ? 700 : 400;

  const italic =
    /italic|oblique|kursiv/i.test(stylePart) ||
    /[a-z]It$/.test(stylePart) ||
    /italic|oblique/i.test(familyPart) ||
    (!!flags.italic && stylePart === '');

  let family = splitWords(familyPart.replace(/(?:Italic|Oblique)$/i, ''));
  const width = WIDTH.exec(stylePart);
  if (width && family && !family.toLowerCase().includes(width[0].toLowerCase())) {
    family = `${family} ${splitWords(width[0][0].toUpperCase() + width[0].slice(1))}`;
  }
  return { postScriptName, family: family || unknown(), weight, style: italic ? 'italic' : 'normal' };
}

/** Names compared without case, spaces, underscores, hyphens, quotes and a final "MT", "PS" or "Std". */
export function fontKey(name: string): string {
  return name
    .toLowerCase()
    .replace(/[\s_\-'"]/g, '')
    .replace(/(?:mt|ps|std)$/, '');
}

const GENERIC = new Set(['serif', 'sans-serif', 'monospace', 'cursive', 'fantasy', 'system-ui']);

/** A family name as CSS: bare when it is a plain identifier, else in single quotes. */
export function cssFamilyName(name: string): string {
  if (/^[A-Za-z][A-Za-z0-9-]*$/.test(name) && !GENERIC.has(name.toLowerCase())) return name;
  return `'${name.replace(/'/g, '')}'`;
}

/** A family or family list as the CSS font shorthand needs it. */
export function cssFontList(fontFamily: string): string {
  return /[,'"]/.test(fontFamily) ? fontFamily : cssFamilyName(fontFamily);
}

const any = (words: readonly (string | RegExp)[]) => (f: string) =>
  words.some((w) => (typeof w === 'string' ? f.includes(w) : w.test(f)));

const isSans = (f: string) => /\bsans\b/.test(f) || f.includes('grotesk') || f.includes('gothic');
const isScript = any([
  'script', 'signature', 'hand', 'brush', 'pacifico', 'vibes', 'dancing', 'allura', 'sacramento', 'parisienne',
  'satisfy', 'brittany', /alex ?brush/, 'caveat', 'kaushan', 'lobster', 'yellowtail', 'marck', 'amatic', 'shadows',
  'homemade', 'calligraph', 'cursive',
]);
const isMono = any(['mono', 'code', 'courier', 'consol', 'menlo', 'typewriter']);
const isDisplaySerif = any([
  'playfair', /dm ?serif/, 'abril', 'bodoni', 'didot', 'prata', 'gloock', 'yeseva', 'caslon display',
  /cormorant(?! garamond)/, 'fraunces', 'rozha', 'chonburi', 'bagnard', 'vogue', 'canela', 'recoleta', 'serif display',
]);
const inSerifList = any([
  'serif', 'garamond', 'lora', 'baskerville', 'merriweather', 'crimson', 'times', 'georgia', 'minion', 'caslon',
  'palatino', /book ?antiqua/, 'cambria', 'alegreya', 'cardo', 'spectral', 'tinos', 'literata', 'newsreader',
  'gelasio', 'domine', 'vollkorn', 'bitter', 'arvo', 'rockwell', 'slab', 'alice', 'amiri', 'charter', 'hoefler',
  'young serif', 'old standard', 'sorts mill', 'gilda', 'ibarra', 'mrs eaves',
]);
const isCondensedSans = any([
  'condensed', 'compressed', 'narrow', 'anton', 'bebas', 'oswald', 'league gothic', 'fjalla', 'barlow condensed',
  'archivo narrow', 'six caps', 'teko', 'pathway gothic', 'big shoulders',
]);

function clampWeight(weight: number, family: CarriedFamily): number {
  return Math.min(family.max, Math.max(family.min, weight));
}

export function substituteFamily(
  parsed: Pick<ParsedFontName, 'family' | 'weight' | 'style'>,
  hints: { serif?: boolean; mono?: boolean } = {},
): { family: string; weight: number; style: FontStyle } {
  const f = parsed.family.toLowerCase();
  const sans = isSans(f);
  const script = isScript(f);
  const displaySerif = isDisplaySerif(f);
  const serif = (!sans && inSerifList(f)) || (!!hints.serif && !script);
  let family: string;
  let style: FontStyle = parsed.style;
  if (isMono(f) || hints.mono) family = 'Geist Mono';
  else if (script) {
    family = 'Playfair Display';
    style = 'italic';
  } else if (f.includes('condensed') && (serif || displaySerif)) family = 'Noto Serif Display Condensed';
  else if (!sans && displaySerif) family = 'Playfair Display';
  else if (serif) family = 'EB Garamond';
  else family = 'Schibsted Grotesk';
  const carried = bundledFontCatalogue[family];
  const weight = isCondensedSans(f) && family === 'Schibsted Grotesk' ? 700 : clampWeight(parsed.weight, carried);
  return { family, weight, style: carried.italic ? style : 'normal' };
}

export interface FontChoiceRequest {
  parsed: ParsedFontName;
  installed: readonly string[];
  serif?: boolean;
  mono?: boolean;
  embeddedAvailable?: boolean;
  embeddedFamily?: string;
}

export function choosePdfFont(request: FontChoiceRequest): PdfFontChoice {
  const { parsed } = request;
  const key = fontKey(parsed.family);
  const requested = parsed.family;
  const bundled = Object.keys(bundledFontCatalogue).find((name) => fontKey(name) === key);
  if (bundled) {
    const carried = bundledFontCatalogue[bundled];
    return {
      fontFamily: bundled,
      fontWeight: clampWeight(parsed.weight, carried),
      fontStyle: carried.italic ? parsed.style : 'normal',
      source: 'bundled',
      drawnWith: bundled,
      requested,
    };
  }
  const installed = request.installed.find((name) => fontKey(name) === key);
  if (installed) {
    return { fontFamily: installed, fontWeight: parsed.weight, fontStyle: parsed.style, source: 'installed', drawnWith: installed, requested };
  }
  const s = substituteFamily(parsed, { serif: request.serif, mono: request.mono });
  if (request.embeddedAvailable && request.embeddedFamily) {
    return {
      fontFamily: `${cssFamilyName(request.embeddedFamily)}, ${cssFamilyName(s.family)}`,
      fontWeight: parsed.weight,
      fontStyle: parsed.style,
      source: 'embedded',
      drawnWith: request.embeddedFamily,
      requested,
    };
  }
  return { fontFamily: s.family, fontWeight: s.weight, fontStyle: s.style, source: 'substitute', drawnWith: s.family, requested };
}

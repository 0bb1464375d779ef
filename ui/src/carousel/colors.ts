// Colour arithmetic of the looks: WCAG luminance and contrast, mixing, rgba().

const HEX = /^#[0-9a-f]{6}$/i;

export const isHexColor = (value: unknown): value is string => typeof value === 'string' && HEX.test(value);

function channels(color: string): [number, number, number] | undefined {
  if (!isHexColor(color)) return undefined;
  return [1, 3, 5].map((i) => parseInt(color.slice(i, i + 2), 16)) as [number, number, number];
}

/** WCAG relative luminance of "#rrggbb"; nothing for other strings. */
export function luminance(color: string): number | undefined {
  const rgb = channels(color);
  if (!rgb) return undefined;
  const [r, g, b] = rgb.map((c) => {
    const s = c / 255;
    return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

export function contrast(a: string, b: string): number {
  const la = luminance(a) ?? 0;
  const lb = luminance(b) ?? 0;
  return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
}

const hex2 = (n: number) => Math.min(255, Math.max(0, Math.round(n))).toString(16).padStart(2, '0');

/** Colour a moved toward b by t. */
export function mix(a: string, b: string, t: number): string {
  const ca = channels(a);
  const cb = channels(b);
  if (!ca || !cb) return a;
  return `#${ca.map((c, i) => hex2(c + (cb[i] - c) * t)).join('')}`;
}

export function rgba(color: string, alpha: number): string {
  const [r, g, b] = channels(color) ?? [0, 0, 0];
  return `rgba(${r},${g},${b},${Number(alpha.toFixed(3))})`;
}

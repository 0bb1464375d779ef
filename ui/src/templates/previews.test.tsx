import { afterEach, describe, expect, it } from 'vitest';
import { renderToStaticMarkup } from 'react-dom/server';
import { setLanguage } from '../i18n';
import { lineWidths } from '../textLayout';
import { builtInTemplates } from './builtIn';
import { TemplatePreview } from './previews';

afterEach(() => setLanguage('en'));

// Each tspan of a sketch with the box it belongs to, read back from the markup.
function sketchedLines(markup: string): { family: string; weight: number; size: number; text: string }[] {
  const out: { family: string; weight: number; size: number; text: string }[] = [];
  for (const m of markup.matchAll(/<text [^>]*font-size="([\d.]+)" font-weight="(\d+)" font-family="([^"]+)"[^>]*>(.*?)<\/text>/g)) {
    for (const span of m[4].matchAll(/<tspan[^>]*>(.*?)<\/tspan>/g)) {
      out.push({ size: Number(m[1]), weight: Number(m[2]), family: m[3], text: span[1].replace(/&amp;/g, '&').replace(/&#x27;/g, "'").replace(/&quot;/g, '"') });
    }
  }
  return out;
}

describe('the SVG sketch of a template', () => {
  it.each(['en', 'sv'] as const)('breaks each text as its box does, so no line runs past it (%s)', (language) => {
    setLanguage(language);
    const wide: string[] = [];
    let lines = 0;
    for (const template of builtInTemplates.filter((t) => t.preview !== 'canvas')) {
      const markup = renderToStaticMarkup(<TemplatePreview template={template} />);
      const boxes = template.objects.filter((o) => typeof o.width === 'number' && typeof o.fontSize === 'number');
      for (const line of sketchedLines(markup)) {
        lines += 1;
        const box = boxes.find((o) => o.fontSize === line.size && (o.fontFamily ?? 'Schibsted Grotesk') === line.family);
        if (!box || line.text.includes(' ') === false) continue;
        const [width] = lineWidths({ ...box, width: Infinity, text: line.text });
        if (width > (box.width as number) + 0.5) wide.push(`${template.id}: "${line.text}" ${Math.round(width)} > ${box.width}`);
      }
    }
    expect(lines).toBeGreaterThan(20);
    expect(wide).toEqual([]);
  });
});

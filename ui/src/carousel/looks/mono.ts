// Mono: grotesque type on a strict grid, monochrome photos, a running page count.
import type { CanvasObjectJson } from '../../textLayout';
import { mix } from '../colors';
import { layoutBand, type BandBlock } from './band';
import { coreContext, pad2, type Composer } from './context';
import { background, label, line, listRules, photoBox } from './pieces';

export const composeMono: Composer = (input) => {
  const c = coreContext(input);
  const { H, top, bottom, palette: p, story } = c;
  const labelFont = c.bodyFont === 'Schibsted Grotesk' ? 'Geist Mono' : c.bodyFont;
  const heading = (fill: string, min: number, max: number, extra: Partial<BandBlock> = {}): BandBlock => ({
    role: 'heading', text: c.heading, x: 72, w: 936, lineHeight: 0.98, weight: 600, charSpacing: -30, font: c.headingFont, fill, min, max, ...extra,
  });
  const body = (fill: string, min: number, max: number, extra: Partial<BandBlock> = {}): BandBlock => ({
    role: 'body', text: c.body, x: 360, w: 648, lineHeight: 1.42, font: c.bodyFont, fill, min, max, opacity: 0.88, ...extra,
  });
  const header = (color: string, y = top): { objects: CanvasObjectJson[]; y0: number } => {
    const objects: CanvasObjectJson[] = [];
    if (c.footer) objects.push(label('footer', c.footer, 72, y, 620, color, labelFont, { weight: 500, spacing: 40 }));
    if (c.number) {
      const text = `${c.number} / ${pad2(input.total)}`;
      objects.push(label('index', text, 708, y, 300, color, labelFont, { align: 'right', weight: 500, spacing: 40 }));
    }
    objects.push(line(72, y + 28 * 1.2 + 18, 936, color, 2, 0.9));
    return { objects, y0: y + 28 * 1.2 + 20 };
  };

  switch (c.kind) {
    case 'cover': {
      const h = header(p.ink);
      if (c.photo) {
        const photoY = h.y0 + 40;
        const photoH = Math.round(H * (story ? 0.44 : 0.42));
        const band = layoutBand([heading(p.ink, 72, 128, { gap: 36 }), body(p.ink, 28, 34)], {
          top: photoY + photoH + 56,
          bottom,
          align: 'bottom',
        });
        return [
          background(H, p.paper),
          photoBox({ x: 72, y: photoY, w: 936, h: photoH }, c.photo, { placeholder: p.accent, monochrome: true }),
          ...h.objects,
          ...band.objects,
        ];
      }
      const first = layoutBand([body(p.ink, 30, 36, { x: 540, w: 468 })], { top: h.y0 + 48, bottom: h.y0 + 48 + 0.3 * H });
      const bodyBottom = first.boxes.length > 0 ? first.bottom : h.y0 + 48;
      const head = layoutBand([heading(p.ink, 96, 176, { lineHeight: 0.94, zone: 0.56 * H })], {
        top: Math.max(bodyBottom + 80, h.y0 + 120),
        bottom,
        align: 'bottom',
      });
      return [background(H, p.paper), ...h.objects, ...first.objects, ...head.objects];
    }
    case 'closing':
    case 'statement': {
      const h = header(p.paper);
      const band = layoutBand(
        [heading(p.paper, 80, 150, { zone: 0.6 * H, gap: 48 }), body(mix(p.paper, p.ink, 0.25), 30, 38, { opacity: 1 })],
        { top: h.y0 + 120, bottom, align: c.kind === 'closing' ? 'top' : 'bottom' },
      );
      return [background(H, p.ink), ...h.objects, ...band.objects];
    }
    case 'image': {
      const photoH = Math.round(0.62 * H);
      const h = header(p.ink, photoH + 32);
      const band = layoutBand(
        [heading(p.ink, 56, 88, { zone: (bottom - h.y0) * 0.6, gap: 28 }), body(p.ink, 28, 34, { x: 72, w: 936 })],
        { top: h.y0 + 40, bottom },
      );
      return [
        background(H, p.paper),
        photoBox({ x: 0, y: 0, w: 1080, h: photoH }, c.photo, { placeholder: p.accent, monochrome: true }),
        ...h.objects,
        ...band.objects,
      ];
    }
    case 'list': {
      const h = header(p.ink);
      const band = layoutBand(
        [heading(p.ink, 64, 104, { zone: 0.34 * H, gap: 80 }), body(p.ink, 30, 40, { x: 72, w: 936, lineHeight: 1.75, opacity: 1 })],
        { top: h.y0 + 80, bottom },
      );
      const bodyBox = band.boxes.find((b) => b.role === 'body');
      return [
        background(H, p.paper),
        ...h.objects,
        ...band.objects,
        ...(bodyBox ? [line(72, bodyBox.top - 36, 936, p.ink)] : []),
        ...listRules(bodyBox, p.ink, 2, 0.5),
      ];
    }
    case 'prose': {
      const h = header(p.ink);
      const band = layoutBand([body(p.ink, 36, 54, { x: 72, w: 936, lineHeight: 1.28, weight: 500, opacity: 1 })], {
        top: h.y0 + 80,
        bottom,
      });
      return [background(H, p.paper), ...h.objects, ...band.objects];
    }
    default: {
      const h = header(p.ink);
      const head = layoutBand([heading(p.ink, 64, 108, { zone: 0.42 * H })], { top: h.y0 + 96, bottom: bottom - 200 });
      const rest = layoutBand([body(p.ink, 30, 40)], { top: head.bottom + 72, bottom });
      return [background(H, p.paper), ...h.objects, ...head.objects, ...rest.objects];
    }
  }
};

// Magazine: a serif heading over a ruled header, photos full-bleed or in half pages.
import { mix } from '../colors';
import { layoutBand, type BandBlock } from './band';
import { coreContext, type Composer, type CoreContext } from './context';
import { background, label, line, listRules, photoBox, shade } from './pieces';
import type { CanvasObjectJson } from '../../textLayout';

const M = 84;

export const composeMagazine: Composer = (input) => {
  const c = coreContext(input);
  const { H, top, bottom, palette: p } = c;
  const heading = (fill: string, min: number, max: number, extra: Partial<BandBlock> = {}): BandBlock => ({
    role: 'heading', text: c.heading, x: M, w: 912, lineHeight: 0.98, font: c.headingFont, fill, min, max, ...extra,
  });
  const body = (fill: string, min: number, max: number, extra: Partial<BandBlock> = {}): BandBlock => ({
    role: 'body', text: c.body, x: M, w: 800, lineHeight: 1.42, font: c.bodyFont, fill, min, max, opacity: 0.86, ...extra,
  });
  const y0 = top + 22 + 28 * 1.2 + 10;
  const header = (color: string, withLine: boolean, y = top): CanvasObjectJson[] => {
    const out: CanvasObjectJson[] = [];
    if (withLine) out.push(line(M, y, 912, color, 2, 0.9));
    if (c.footer) out.push(label('footer', c.footer, M, y + 22, 600, color, c.bodyFont, { spacing: 160 }));
    if (c.number) out.push(label('index', c.number, 696, y + 22, 300, color, c.bodyFont, { align: 'right', spacing: 80 }));
    return out;
  };
  return composeKind(c, { heading, body, header, y0, H, top, bottom, p });
};

interface Parts {
  heading: (fill: string, min: number, max: number, extra?: Partial<BandBlock>) => BandBlock;
  body: (fill: string, min: number, max: number, extra?: Partial<BandBlock>) => BandBlock;
  header: (color: string, withLine: boolean, y?: number) => CanvasObjectJson[];
  y0: number;
  H: number;
  top: number;
  bottom: number;
  p: CoreContext['palette'];
}

function composeKind(c: CoreContext, { heading, body, header, y0, H, bottom, p }: Parts): CanvasObjectJson[] {
  switch (c.kind) {
    case 'cover': {
      if (c.photo) {
        const band = layoutBand(
          [heading('#ffffff', 76, 148, { zone: 0.42 * H, gap: 30 }), body('#ffffff', 30, 38, { opacity: 0.9, w: 820, zone: 260 })],
          { top: 0.36 * H, bottom, align: 'bottom' },
        );
        return [
          background(H, p.ink),
          photoBox({ x: 0, y: 0, w: 1080, h: H }, c.photo),
          shade(0, 420, '#000000', 0.42, 0),
          shade(0.3 * H, 0.7 * H, '#000000', 0, 0.78),
          ...header(p.paper === '#ffffff' ? '#ffffff' : mix(p.paper, '#ffffff', 0.5), true),
          ...band.objects,
        ];
      }
      const head = layoutBand([heading(p.ink, 88, 168, { lineHeight: 0.94, zone: 0.55 * H })], { top: y0 + 64, bottom: bottom - 220 });
      const rest = layoutBand(
        [body(p.ink, 34, 46, { font: c.headingFont, italic: true, lineHeight: 1.18, opacity: 0.9, w: 780 })],
        { top: head.bottom + 96, bottom, align: 'bottom' },
      );
      return [background(H, p.paper), ...header(p.ink, false), ...head.objects, line(M, head.bottom + 44, 132, p.accent, 6), ...rest.objects];
    }
    case 'closing': {
      const band = layoutBand(
        [heading(p.paper, 80, 140, { zone: 0.46 * H, gap: 44 }), body(p.paper, 30, 40, { opacity: 0.8 })],
        { top: y0 + 120, bottom: bottom - 60, align: 'center' },
      );
      return [background(H, p.ink), ...header(p.paper, true), ...band.objects, line(M, band.top - 40, 132, p.accent, 6)];
    }
    case 'statement': {
      const band = layoutBand(
        [heading(p.ink, 72, 136, { italic: true, lineHeight: 1.02, gap: 40 }), body(p.ink, 30, 34, { opacity: 0.75 })],
        { top: y0 + 120, bottom: bottom - 80, align: 'center' },
      );
      const quoted = /^\s*["“”„«»]/.test(c.heading);
      return [
        background(H, p.paper),
        ...header(p.ink, false),
        ...band.objects,
        line(M, band.top - 56, quoted ? 132 : 80, p.accent, 6),
        line(M, band.bottom + 56, 912, p.ink, 2, 0.35),
      ];
    }
    case 'list': {
      const band = layoutBand(
        [heading(p.ink, 64, 112, { zone: 0.3 * H, gap: 64 }), body(p.ink, 30, 42, { lineHeight: 1.7, w: 912, opacity: 0.92 })],
        { top: y0 + 80, bottom: bottom - 60, align: 'center' },
      );
      const bodyBox = band.boxes.find((b) => b.role === 'body');
      return [
        background(H, p.paper),
        ...header(p.ink, false),
        ...band.objects,
        ...(bodyBox ? [line(M, bodyBox.top - 30, 912, p.ink, 2, 0.85)] : []),
        ...listRules(bodyBox, p.ink, 2, 0.22),
      ];
    }
    case 'prose': {
      const band = layoutBand([body(p.ink, 36, 60, { font: c.headingFont, lineHeight: 1.18, w: 912, opacity: 1 })], {
        top: y0 + 80,
        bottom: bottom - 60,
        align: 'center',
      });
      return [background(H, p.paper), ...header(p.ink, false), ...band.objects];
    }
    case 'image': {
      const photoH = Math.round(0.6 * H);
      if (!c.odd) {
        const labels = c.footer !== '' || c.number !== '';
        const band = layoutBand(
          [heading(p.ink, 56, 92, { zone: (bottom - photoH) * 0.62, gap: 26 }), body(p.ink, 28, 36, { w: 860 })],
          { top: photoH + 64, bottom: labels ? bottom - 80 : bottom },
        );
        const out = [background(H, p.paper), photoBox({ x: 0, y: 0, w: 1080, h: photoH }, c.photo), ...band.objects];
        if (labels) {
          const T = bottom - 28;
          out.push(line(M, T - 22, 912, p.ink, 2, 0.9));
          if (c.footer) out.push(label('footer', c.footer, M, T, 600, p.ink, c.bodyFont, { spacing: 160 }));
          if (c.number) out.push(label('index', c.number, 696, T, 300, p.ink, c.bodyFont, { align: 'right', spacing: 80 }));
        }
        return out;
      }
      const photoTop = H - photoH;
      const band = layoutBand(
        [heading(p.ink, 56, 92, { zone: (photoTop - y0) * 0.62, gap: 26 }), body(p.ink, 28, 36, { w: 860 })],
        { top: y0 + 56, bottom: photoTop - 56 },
      );
      return [
        background(H, p.paper),
        photoBox({ x: 0, y: photoTop, w: 1080, h: photoH }, c.photo),
        ...header(p.ink, false),
        ...band.objects,
      ];
    }
    default: {
      const band = layoutBand(
        [heading(p.ink, 68, 120, { zone: 0.4 * H, gap: 48 }), body(p.ink, 30, 40)],
        { top: y0 + 96, bottom: bottom - 80, align: 'center' },
      );
      return [background(H, p.paper), ...header(p.ink, false), ...band.objects];
    }
  }
}

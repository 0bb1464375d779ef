// Statement: heavy display type on colour fields.
import type { CanvasObjectJson } from '../../textLayout';
import { mix } from '../colors';
import { layoutBand, shiftBand, type BandBlock } from './band';
import { coreContext, type Composer } from './context';
import { onColor } from './palette';
import { background, block, label, listRules, photoBox } from './pieces';

export const composeStatement: Composer = (input) => {
  const c = coreContext(input);
  const { H, top, bottom, palette: p, story } = c;
  const P = onColor(p.accent, p);
  const heading = (fill: string, min: number, max: number, extra: Partial<BandBlock> = {}): BandBlock => ({
    role: 'heading', text: c.heading, x: 72, w: 936, lineHeight: 0.92, weight: 800, charSpacing: -20, font: c.headingFont, fill, min, max, ...extra,
  });
  const body = (fill: string, min: number, max: number, extra: Partial<BandBlock> = {}): BandBlock => ({
    role: 'body', text: c.body, x: 72, w: 820, lineHeight: 1.32, font: c.bodyFont, fill, min, max, opacity: 0.9, ...extra,
  });
  const footerLabel = (fill: string, x = 72, y = bottom - 28): CanvasObjectJson[] =>
    c.footer ? [label('footer', c.footer, x, y, 700, fill, c.bodyFont, { weight: 700, spacing: 60 })] : [];
  const numberLabel = (fill: string): CanvasObjectJson[] =>
    c.number
      ? [label('index', c.number, 888, top, 120, fill, c.headingFont, { align: 'right', weight: 800, spacing: 0, size: 64 })]
      : [];
  const k = c.footer ? bottom - 76 : bottom;
  const narrow = c.number ? 936 - 140 : 936;

  switch (c.kind) {
    case 'cover': {
      if (c.photo) {
        const photoTop = Math.round(0.6 * H);
        const band = layoutBand([heading(P, 88, 164, { gap: 32 }), body(P, 30, 36)], {
          top: top + (c.footer ? 80 : 0),
          bottom: photoTop - 56,
          align: 'bottom',
        });
        return [
          background(H, p.accent),
          photoBox({ x: 0, y: photoTop, w: 1080, h: H - photoTop }, c.photo),
          ...footerLabel(P, 72, top),
          ...band.objects,
        ];
      }
      const head = layoutBand([heading(P, 110, 196, { zone: 0.6 * H })], { top, bottom: k - 200 });
      const rest = layoutBand([body(P, 32, 40, { w: 760 })], { top: head.bottom + 64, bottom: k, align: 'bottom' });
      return [background(H, p.accent), ...head.objects, ...rest.objects, ...footerLabel(P)];
    }
    case 'closing': {
      const band = layoutBand([heading(P, 96, 168, { zone: 0.5 * H, gap: 44 }), body(P, 32, 40)], {
        top,
        bottom: bottom - (c.footer ? 150 : 0),
      });
      const out: CanvasObjectJson[] = [background(H, p.accent), ...band.objects];
      if (c.footer) {
        const width = Math.round(Math.max(260, Math.min(936, Array.from(c.footer).length * 28 * 0.76 + 110)));
        out.push(
          block(72, bottom - 88, width, 88, P, 'signaturePlate', { rx: 44, ry: 44 }),
          label('footer', c.footer, 72, bottom - 88 + 28, width, p.accent, c.bodyFont, { align: 'center', weight: 700, spacing: 60 }),
        );
      }
      return out;
    }
    case 'statement': {
      const band = layoutBand([heading(p.paper, 96, 184, { gap: 40 }), body(p.paper, 30, 36, { opacity: 0.8 })], {
        top: top + 140,
        bottom: k - 40,
        align: 'center',
      });
      return [
        background(H, p.ink),
        block(72, band.top - 72, 150, 18, p.accent, 'colorField'),
        ...numberLabel(p.accent),
        ...band.objects,
        ...footerLabel(p.paper),
      ];
    }
    case 'list': {
      const band = layoutBand(
        [
          heading(p.ink, 72, 120, { w: narrow, zone: 0.36 * H, gap: 72 }),
          body(p.ink, 34, 46, { weight: 500, lineHeight: 1.6, w: 936, opacity: 1 }),
        ],
        { top, bottom: k },
      );
      const bodyBox = band.boxes.find((b) => b.role === 'body');
      return [
        background(H, p.paper),
        ...(bodyBox ? [block(72, bodyBox.top - 36, 936, 6, p.accent, 'line')] : []),
        ...numberLabel(p.accent),
        ...band.objects,
        ...listRules(bodyBox, p.ink, 3, 0.9),
        ...footerLabel(p.ink),
      ];
    }
    case 'prose': {
      const band = layoutBand([body(p.ink, 38, 56, { weight: 500, lineHeight: 1.22, w: 936, opacity: 1 })], {
        top: top + (c.number ? 110 : 0),
        bottom: k,
      });
      return [background(H, p.paper), ...numberLabel(p.accent), ...band.objects, ...footerLabel(p.ink)];
    }
    case 'image': {
      const measured = layoutBand(
        [heading(P, 60, 100, { x: 56, w: 848, zone: 0.3 * H, gap: 24 }), body(P, 28, 34, { x: 56, w: 808 })],
        { top: 0, bottom: 0.55 * H },
      );
      const textH = measured.bottom - measured.top;
      const fieldH = textH + 112 + (c.footer ? 64 : 0);
      const fieldY = H - (story ? 340 : 0) - fieldH;
      const band = shiftBand(measured, fieldY + 56 - measured.top);
      return [
        background(H, p.ink),
        photoBox({ x: 0, y: 0, w: 1080, h: H }, c.photo),
        block(0, fieldY, 960, H - fieldY, p.accent, 'colorField'),
        ...band.objects,
        ...(c.footer ? [label('footer', c.footer, 56, fieldY + fieldH - 56 - 28, 700, P, c.bodyFont, { weight: 700, spacing: 60 })] : []),
        ...numberLabel(p.paper),
      ];
    }
    default: {
      const ground = c.odd ? mix(p.paper, p.accent, 0.1) : p.paper;
      const head = layoutBand([heading(p.ink, 80, 140, { w: narrow, zone: 0.52 * H })], { top, bottom: k - 160 });
      const rest = layoutBand([body(p.ink, 32, 42)], { top: head.bottom + 72, bottom: k, align: 'bottom' });
      const bodyBox = rest.boxes[0];
      return [
        background(H, ground),
        ...(bodyBox ? [block(72, bodyBox.top - 44, 88, 10, p.accent, 'line')] : []),
        ...numberLabel(p.accent),
        ...head.objects,
        ...rest.objects,
        ...footerLabel(p.ink),
      ];
    }
  }
};

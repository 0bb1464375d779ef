// Warm: italic serif, hand-drawn marks, taped photos.
import type { CanvasObjectJson } from '../../textLayout';
import { mix } from '../colors';
import { layoutBand, type BandBlock, type BandResult } from './band';
import { coreContext, type Composer } from './context';
import { onColor } from './palette';
import { background, handLine, handRing, label, star, tapedPhoto } from './pieces';

export const composeWarm: Composer = (input) => {
  const c = coreContext(input);
  const { H, top, bottom, palette: p, story } = c;
  const tint = mix(p.paper, p.accent, 0.2);
  const ground = c.odd ? tint : p.paper;
  const heading = (fill: string, min: number, max: number, extra: Partial<BandBlock> = {}): BandBlock => ({
    role: 'heading', text: c.heading, x: 88, w: 904, lineHeight: 1.04, weight: 500, italic: true, font: c.headingFont, fill, min, max, ...extra,
  });
  const body = (fill: string, min: number, max: number, extra: Partial<BandBlock> = {}): BandBlock => ({
    role: 'body', text: c.body, x: 88, w: 860, lineHeight: 1.42, font: c.bodyFont, fill, min, max, opacity: 0.88, ...extra,
  });
  const footerLabel = (fill: string, centred = false): CanvasObjectJson[] =>
    c.footer
      ? [
          label('footer', c.footer, 88, bottom - 32, 904, fill, c.headingFont, {
            upper: false, italic: true, weight: 500, spacing: 10, size: 34, align: centred ? 'center' : 'left',
          }),
        ]
      : [];
  const numberMark = (fill: string): CanvasObjectJson[] =>
    c.number
      ? [
          handRing(132, top + 40, 44, p.accent),
          label('index', c.number, 88, top + 40 - 28 * 0.62, 88, fill, c.headingFont, {
            align: 'center', italic: true, weight: 500, spacing: 0, upper: false, size: 36,
          }),
        ]
      : [];
  const k = c.number ? top + 130 : top + 20;
  const w = c.footer ? bottom - 80 : bottom;
  const underline = (band: BandResult, centred: boolean, most = 300): CanvasObjectJson[] => {
    const box = band.boxes.find((b) => b.role === 'heading');
    if (!box) return [];
    const width = Math.min(box.w, most);
    return [handLine(centred ? 540 - Math.min(width, 300) / 2 : 88, box.top + box.height + 6, width, p.accent)];
  };
  const centred = { align: 'center' as const };

  switch (c.kind) {
    case 'cover': {
      if (c.photo) {
        const photoH = Math.round(Math.min(0.46 * H, story ? 860 : 620));
        const taped = tapedPhoto(540 - (760 + 48) / 2, top + 30, 760, photoH, -2.5, c.photo, mix(p.paper, p.accent, 0.35));
        const band = layoutBand(
          [heading(p.ink, 60, 112, { ...centred, zone: 0.27 * H, gap: 56 }), body(p.ink, 30, 36, { ...centred, x: 140, w: 800 })],
          { top: taped.bottom + 70, bottom: w, align: 'center' },
        );
        return [background(H, p.paper), ...taped.objects, ...band.objects, ...underline(band, true), ...footerLabel(p.accent, true)];
      }
      const band = layoutBand(
        [heading(p.ink, 90, 156, { w: 844, zone: 0.55 * H, gap: 80 }), body(p.ink, 32, 40, { w: 780 })],
        { top: top + 160, bottom: w, align: 'center' },
      );
      return [
        background(H, p.paper),
        star(902, top + 70, 64, p.accent),
        star(972, top + 170, 30, p.accent),
        ...band.objects,
        ...underline(band, false),
        ...footerLabel(p.accent),
      ];
    }
    case 'closing': {
      const band = layoutBand(
        [heading(p.ink, 76, 128, { ...centred, zone: 0.4 * H, gap: 60 }), body(p.ink, 30, 40, { ...centred, x: 130, w: 820 })],
        { top: top + 80, bottom: w - 40, align: 'center' },
      );
      return [background(H, tint), star(118, top + 40, 44, p.accent), ...band.objects, ...underline(band, true), ...footerLabel(p.accent, true)];
    }
    case 'statement': {
      const S = onColor(p.accent, p);
      const band = layoutBand(
        [heading(S, 72, 128, { ...centred, lineHeight: 1.08, gap: 40 }), body(S, 30, 36, { ...centred, x: 140, w: 800 })],
        { top: top + 80, bottom: w - 60, align: 'center' },
      );
      return [
        background(H, p.accent),
        star(128, top + 50, 52, S, 0.85),
        star(932, bottom - 150, 40, S, 0.85),
        ...band.objects,
        ...footerLabel(S, true),
      ];
    }
    case 'image': {
      const photoH = Math.round(Math.min(0.42 * H, story ? 900 : 580));
      const frameTop = c.number ? k - 30 : k;
      const taped = tapedPhoto(540 - (760 + 48) / 2, frameTop, 760, photoH, c.odd ? 2.2 : -2.2, c.photo, mix(p.paper, p.accent, 0.35));
      const band = layoutBand([heading(p.ink, 56, 84, { zone: 0.18 * H, gap: 40 }), body(p.ink, 28, 34)], {
        top: taped.bottom + 56,
        bottom: w,
      });
      return [
        background(H, ground),
        ...taped.objects,
        ...numberMark(p.ink),
        ...band.objects,
        ...underline(band, false, 260),
        ...footerLabel(p.accent),
      ];
    }
    case 'list': {
      const band = layoutBand(
        [heading(p.ink, 64, 100, { zone: 0.3 * H, gap: 76 }), body(p.ink, 32, 42, { lineHeight: 1.62, w: 904, opacity: 0.92 })],
        { top: k, bottom: w },
      );
      return [background(H, p.paper), ...numberMark(p.ink), ...band.objects, ...underline(band, false), ...footerLabel(p.accent)];
    }
    case 'prose': {
      const band = layoutBand([body(p.ink, 38, 52, { font: c.headingFont, lineHeight: 1.32, w: 904, opacity: 1 })], {
        top: k,
        bottom: w,
        align: 'center',
      });
      return [background(H, ground), ...numberMark(p.ink), ...band.objects, ...footerLabel(p.accent)];
    }
    default: {
      const band = layoutBand([heading(p.ink, 64, 104, { zone: 0.4 * H, gap: 76 }), body(p.ink, 30, 40)], {
        top: k + 20,
        bottom: w,
        align: 'center',
      });
      return [background(H, ground), ...numberMark(p.ink), ...band.objects, ...underline(band, false), ...footerLabel(p.accent)];
    }
  }
};

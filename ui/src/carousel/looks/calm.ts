// Calm: centred serif text, arches and circles, soft tints.
import { ellipse, type CanvasObjectJson } from '../../textLayout';
import { mix } from '../colors';
import { layoutBand, shiftBand, type BandBlock } from './band';
import { coreContext, type Composer } from './context';
import { onColor } from './palette';
import { background, block, label, layer, photoBox } from './pieces';

export const composeCalm: Composer = (input) => {
  const c = coreContext(input);
  const { H, top, bottom, palette: p, story } = c;
  const tint = mix(p.paper, p.accent, 0.3);
  const deep = mix(p.accent, p.ink, 0.55);
  const heading = (fill: string, min: number, max: number, extra: Partial<BandBlock> = {}): BandBlock => ({
    role: 'heading', text: c.heading, x: 96, w: 888, lineHeight: 1.08, font: c.headingFont, fill, min, max, align: 'center', ...extra,
  });
  const body = (fill: string, min: number, max: number, extra: Partial<BandBlock> = {}): BandBlock => ({
    role: 'body', text: c.body, x: 150, w: 780, lineHeight: 1.5, font: c.bodyFont, fill, min, max, opacity: 0.8, align: 'center', ...extra,
  });
  const footerLabel = (fill: string): CanvasObjectJson[] =>
    c.footer ? [label('footer', c.footer, 96, bottom - 28, 888, fill, c.bodyFont, { align: 'center', spacing: 240, weight: 500, opacity: 0.8 })] : [];
  const numberLabel = (fill: string): CanvasObjectJson[] =>
    c.number ? [label('index', c.number, 96, top, 888, fill, c.bodyFont, { align: 'center', spacing: 200, weight: 500 })] : [];
  const v = c.footer ? bottom - 92 : bottom;
  const k = c.number ? top + 92 : top + 24;
  const ground = c.odd ? tint : p.paper;
  const dot = (y: number, fill: string, opacity?: number) =>
    ellipse(540 - 7, y - 7, 7, 7, fill, { selectable: false, ...(opacity !== undefined ? { opacity } : {}), pxmName: layer('dot') });

  switch (c.kind) {
    case 'cover': {
      const out: CanvasObjectJson[] = [background(H, p.paper)];
      let start: number;
      if (c.photo || story) {
        const photoH = Math.round(Math.min(0.5 * H, story ? 820 : 640));
        out.push(photoBox({ x: 190, y: top + 8, w: 700, h: photoH }, c.photo, { placeholder: p.accent, clip: { kind: 'arch' } }));
        start = top + 8 + photoH + 64;
      } else {
        out.push(ellipse(390, top + 70, 150, 150, p.accent, { selectable: false, pxmName: layer('sun') }));
        start = top + 450;
      }
      const band = layoutBand([heading(p.ink, 64, 112, { zone: (v - start) * 0.66, gap: 34 }), body(p.ink, 30, 38)], {
        top: start,
        bottom: v,
        align: 'center',
      });
      return [...out, ...band.objects, ...footerLabel(p.ink)];
    }
    case 'closing': {
      const photoSize = c.photo ? 340 : 0;
      const measured = layoutBand(
        [heading(p.ink, 64, 104, { zone: 0.36 * H, gap: 36 }), body(p.ink, 30, 40)],
        { top, bottom: top + (bottom - top - photoSize - (c.footer ? 160 : 0)) },
      );
      const textH = measured.bottom - measured.top;
      const groupH = (c.photo ? photoSize + 72 : 0) + textH + (c.footer ? 156 : 0);
      const groupTop = top + Math.max(0, (bottom - top - groupH) / 2);
      const textTop = groupTop + (c.photo ? photoSize + 72 : 0);
      const band = shiftBand(measured, textTop - measured.top);
      const out: CanvasObjectJson[] = [background(H, tint)];
      if (c.photo) out.push(photoBox({ x: 540 - photoSize / 2, y: groupTop, w: photoSize, h: photoSize }, c.photo, { clip: { kind: 'round', radius: photoSize / 2 } }));
      out.push(...band.objects);
      if (c.footer) {
        const width = Math.round(Math.max(260, Math.min(888, Array.from(c.footer).length * 28 * 0.86 + 120)));
        const y = Math.min(bottom - 84, band.bottom + 72);
        out.push(
          block(540 - width / 2, y, width, 84, '', 'signatureFrame', { stroke: p.ink, strokeWidth: 2, opacity: 0.85, rx: 42, ry: 42 }),
          label('footer', c.footer, 540 - width / 2, y + 26, width, p.ink, c.bodyFont, { align: 'center', spacing: 200, weight: 500 }),
        );
      }
      return out;
    }
    case 'statement': {
      const g = mix(p.accent, p.paper, 0.12);
      const text = onColor(g, p);
      const band = layoutBand(
        [heading(text, 72, 124, { italic: true, lineHeight: 1.12, gap: 40 }), body(text, 30, 34, { opacity: 0.8 })],
        { top: k + 60, bottom: v - 60, align: 'center' },
      );
      return [background(H, g), ...numberLabel(text), ...band.objects, dot(band.top - 70, text, 0.6), ...footerLabel(text)];
    }
    case 'list': {
      const measured = layoutBand(
        [heading(p.ink, 60, 92, { gap: 56 + 64 }), body(p.ink, 30, 40, { x: 168, w: 744, lineHeight: 1.62, opacity: 0.88 })],
        { top: k, bottom: v - 128 },
      );
      const headBox = measured.boxes.find((b) => b.role === 'heading');
      const bodyBox = measured.boxes.find((b) => b.role === 'body');
      const groupH = (headBox ? headBox.height + 56 : 0) + (bodyBox ? bodyBox.height + 128 : 0);
      const band = shiftBand(measured, k + Math.max(0, (v - k - groupH) / 2) - measured.top);
      const out: CanvasObjectJson[] = [background(H, ground)];
      if (bodyBox) {
        const cardTop = bodyBox.top - 64;
        out.push(block(120, cardTop, 840, bodyBox.height + 128, mix(ground, '#ffffff', 0.6), 'card', { rx: 40, ry: 40 }));
      }
      return [...out, ...numberLabel(deep), ...band.objects, ...footerLabel(p.ink)];
    }
    case 'prose': {
      const band = layoutBand(
        [body(p.ink, 38, 54, { font: c.headingFont, x: 96, w: 888, lineHeight: 1.32, opacity: 1 })],
        { top: k, bottom: v, align: 'center' },
      );
      return [background(H, ground), ...numberLabel(deep), ...band.objects, ...footerLabel(p.ink)];
    }
    case 'image': {
      const y = top + (story ? 20 : 8);
      const photo = c.odd
        ? { box: { x: 240, y, w: 600, h: 600 }, clip: { kind: 'round' as const, radius: 300 } }
        : { box: { x: 160, y, w: 760, h: Math.round(Math.min(0.5 * H, story ? 900 : 640)) }, clip: { kind: 'arch' as const } };
      const photoBottom = y + photo.box.h;
      const band = layoutBand(
        [heading(p.ink, 56, 84, { zone: (v - photoBottom - 56) * 0.6, gap: 26 }), body(p.ink, 28, 34)],
        { top: photoBottom + 56, bottom: v, align: 'center' },
      );
      return [
        background(H, ground),
        photoBox(photo.box, c.photo, { placeholder: p.accent, clip: photo.clip }),
        ...band.objects,
        ...footerLabel(p.ink),
      ];
    }
    default: {
      const band = layoutBand(
        [heading(p.ink, 64, 100, { zone: 0.4 * H, gap: 44 }), body(p.ink, 30, 40)],
        { top: k + 40, bottom: v - 20, align: 'center' },
      );
      return [background(H, ground), ...numberLabel(deep), ...band.objects, dot(band.top - 76, deep), ...footerLabel(p.ink)];
    }
  }
};

// Soft photo: the photo carries every page, cropped differently per page.
import type { CanvasObjectJson } from '../../textLayout';
import { layoutBand, shiftBand, type BandBlock } from './band';
import { coreContext, type Composer } from './context';
import { onColor } from './palette';
import { background, block, label, listRules, photoBox, shade, type PhotoOptions } from './pieces';

// [focusX, focusY, zoom] for photos that are not the page's own, by page index modulo 6.
const CROPS: readonly (readonly [number, number, number])[] = [
  [0.5, 0.5, 1],
  [0.3, 0.45, 1.35],
  [0.7, 0.55, 1.3],
  [0.5, 0.3, 1.5],
  [0.42, 0.7, 1.25],
  [0.62, 0.38, 1.4],
];

export const composeSoftPhoto: Composer = (input) => {
  const c = coreContext(input);
  const { H, top, bottom, palette: p, story } = c;
  const [focusX, focusY, zoom] = input.ownPhoto ? CROPS[0] : CROPS[input.index % CROPS.length];
  const crop: PhotoOptions = { focusX, focusY, zoom, placeholder: p.accent };
  const heading = (fill: string, min: number, max: number, extra: Partial<BandBlock> = {}): BandBlock => ({
    role: 'heading', text: c.heading, x: 72, w: 936, lineHeight: 1.04, font: c.headingFont, fill, min, max, ...extra,
  });
  const body = (fill: string, min: number, max: number, extra: Partial<BandBlock> = {}): BandBlock => ({
    role: 'body', text: c.body, x: 72, w: 860, lineHeight: 1.45, font: c.bodyFont, fill, min, max, opacity: 0.84, ...extra,
  });
  const labels = (fill: string, y: number): CanvasObjectJson[] => [
    ...(c.footer ? [label('footer', c.footer, 72, y, 620, fill, c.bodyFont, { spacing: 180, weight: 500 })] : []),
    ...(c.number ? [label('index', c.number, 748, y, 260, fill, c.bodyFont, { align: 'right', spacing: 120, weight: 500 })] : []),
  ];
  const T = c.footer || c.number ? bottom - 72 : bottom;

  switch (c.kind) {
    case 'cover': {
      const band = layoutBand(
        [heading('#ffffff', 72, 124, { zone: 0.36 * H, gap: 28 }), body('#ffffff', 30, 36, { opacity: 0.92 })],
        { top: 0.4 * H, bottom: T, align: 'bottom' },
      );
      return [
        background(H, p.ink),
        photoBox({ x: 0, y: 0, w: 1080, h: H }, c.photo, { placeholder: p.accent }),
        shade(0.34 * H, 0.66 * H, p.ink, 0, 0.74),
        ...band.objects,
        ...labels('#ffffff', bottom - 28),
      ];
    }
    case 'statement': {
      const out: CanvasObjectJson[] = [];
      let text: string;
      if (c.photo) {
        out.push(
          background(H, p.ink),
          photoBox({ x: 0, y: 0, w: 1080, h: H }, c.photo, crop),
          block(0, 0, 1080, H, p.ink, 'photoShade', { opacity: 0.42 }),
        );
        text = '#ffffff';
      } else {
        out.push(background(H, p.accent));
        text = onColor(p.accent, p);
      }
      const band = layoutBand(
        [
          heading(text, 68, 116, { italic: true, align: 'center', lineHeight: 1.1, gap: 36 }),
          body(text, 30, 34, { align: 'center', x: 150, w: 780 }),
        ],
        { top: top + 60, bottom: T - 40, align: 'center' },
      );
      return [...out, ...band.objects, ...labels(text, bottom - 28)];
    }
    case 'image': {
      const measured = layoutBand(
        [heading(p.ink, 56, 80, { x: 88, w: 904, zone: 0.24 * H, gap: 18 }), body(p.ink, 28, 34, { x: 88, w: 904 })],
        { top: 0, bottom: 0.46 * H },
      );
      const height = measured.bottom - measured.top;
      const E = story ? bottom : H - 40;
      const cardTop = E - height - 96;
      const band = shiftBand(measured, cardTop + 48 - measured.top);
      const out: CanvasObjectJson[] = [
        background(H, p.ink),
        photoBox({ x: 0, y: 0, w: 1080, h: H }, c.photo, crop),
        block(40, cardTop, 1000, height + 96, p.paper, 'captionCard', { opacity: 0.94, rx: 30, ry: 30 }),
      ];
      if (c.footer || c.number) out.push(shade(0, top + 220, p.ink, 0.42, 0));
      return [...out, ...band.objects, ...(c.footer || c.number ? labels('#ffffff', top) : [])];
    }
    case 'closing': {
      const out: CanvasObjectJson[] = [background(H, p.paper)];
      let start = top + 60;
      if (c.photo) {
        const y = 56 + (story ? 150 : 0);
        const h = Math.round(H * (story ? 0.4 : 0.44));
        out.push(photoBox({ x: 56, y, w: 968, h }, c.photo, { ...crop, clip: { kind: 'round', radius: 32 } }));
        start = y + h + 72;
      }
      const band = layoutBand(
        [
          heading(p.ink, 64, 104, { align: 'center', zone: 0.32 * H, gap: 30 }),
          body(p.ink, 30, 38, { align: 'center', x: 140, w: 800 }),
        ],
        { top: start, bottom: T, align: 'center' },
      );
      out.push(...band.objects);
      if (c.footer) out.push(label('footer', c.footer, 72, bottom - 28, 936, p.ink, c.bodyFont, { align: 'center', spacing: 180, weight: 500 }));
      return out;
    }
    default: {
      const out: CanvasObjectJson[] = [background(H, p.paper)];
      let frame: { top: number; align: 'top' | 'center' } = { top: top + 40, align: 'center' };
      if (c.photo) {
        const y = story ? top - 60 : 56;
        const h = Math.round(H * (c.kind === 'text' ? 0.52 : 0.38));
        out.push(photoBox({ x: 56, y, w: 968, h }, c.photo, { ...crop, clip: { kind: 'round', radius: 32 } }));
        frame = { top: y + h + 64, align: 'top' };
      }
      let blocks: BandBlock[];
      if (c.kind === 'prose') {
        blocks = [body(p.ink, 36, 50, { font: c.headingFont, lineHeight: 1.3, w: 936, opacity: 1 })];
      } else if (c.kind === 'list') {
        blocks = [heading(p.ink, 56, 84, { zone: 0.22 * H, gap: 40 }), body(p.ink, 30, 40, { lineHeight: 1.62, w: 936, opacity: 0.9 })];
      } else {
        blocks = [heading(p.ink, 56, 88, { zone: 0.26 * H, gap: 30 }), body(p.ink, 30, 38)];
      }
      const band = layoutBand(blocks, { top: frame.top, bottom: T, align: frame.align });
      out.push(...band.objects);
      if (c.kind === 'list') out.push(...listRules(band.boxes.find((b) => b.role === 'body'), p.ink, 2, 0.16));
      return [...out, ...labels(p.ink, bottom - 28)];
    }
  }
};

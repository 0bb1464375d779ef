// Looks no longer offered, kept so older works and templates still build.
import { ellipse, type CanvasObjectJson } from '../../textLayout';
import { pad2, type ComposeInput, type Composer } from './context';
import { lookPalette } from './palette';
import { layer } from './pieces';
import { over, placed, plainRect, signaturePlate, slotPhoto } from './placed';

interface Look {
  light: string;
  dark: string;
  accent: string;
  heading: string;
  body: string;
  odd: boolean;
  cover: boolean;
  closing: boolean;
}

function look(input: ComposeInput, headingDefault = 'Schibsted Grotesk', bodyDefault?: string): Look {
  const { light, dark, accent } = lookPalette(input.style, input.brand);
  const heading = input.brand.headingFont || headingDefault;
  return {
    light,
    dark,
    accent,
    heading,
    body: input.brand.bodyFont || bodyDefault || heading,
    odd: input.index % 2 === 1,
    cover: input.copy.role === 'cover',
    closing: input.copy.role === 'closing',
  };
}

const photoOr = (input: ComposeInput, box: [number, number, number, number], fallback: CanvasObjectJson[], shade?: string) =>
  input.photo
    ? [slotPhoto(input.photo, ...box), ...(shade ? [plainRect(...box, shade, 'photoShade')] : [])]
    : fallback;

export const composeEditorial: Composer = (input) => {
  const L = look(input);
  const { copy, footer } = input;
  if (L.cover) {
    return [
      plainRect(0, 0, 1080, 1350, L.light, 'background'),
      ...photoOr(input, [650, 0, 430, 470], [plainRect(850, 0, 230, 1350, L.accent, 'colorField'), plainRect(80, 205, 70, 5, L.dark, 'line')]),
      ...placed('eyebrow', copy.eyebrow, { x: 78, y: 86, w: 560, size: 23, fill: L.accent, font: L.body, spacing: 165 }),
      ...placed('heading', copy.heading, { x: 78, y: 260, w: input.photo ? 544 : 720, size: 80, fill: L.dark, font: L.heading, fit: [48, 82, 450, 0.51] }),
      ...placed('body', copy.body, { x: 80, y: 865, w: 770, size: 31, fill: L.dark, font: L.body, opacity: 0.72, fit: [23, 32, 250] }),
      ...placed('footer', footer, { x: 80, y: 1208, w: 500, size: 24, fill: L.dark, font: L.body, opacity: 0.58 }),
    ];
  }
  if (L.closing) {
    return [
      plainRect(0, 0, 1080, 1350, L.dark, 'background'),
      ...photoOr(
        input,
        [650, 770, 430, 580],
        [ellipse(740, 840, 270, 270, 'rgba(255,255,255,0.09)', { selectable: false, pxmName: layer('graphic') })],
        'rgba(0,0,0,0.34)',
      ),
      ...placed('heading', copy.heading, { x: 80, y: 220, w: 870, size: 80, fill: L.light, font: L.heading, fit: [48, 82, 285, 0.51] }),
      ...placed('body', copy.body, { x: 82, y: 555, w: 760, size: 33, fill: L.light, font: L.body, opacity: 0.76, fit: [23, 34, 240] }),
      ...signaturePlate(footer, 82, 885, L.accent, L.dark, L.body),
    ];
  }
  const o = L.odd;
  return [
    plainRect(0, 0, 1080, 1350, L.light, 'background'),
    ...photoOr(
      input,
      o ? [730, 0, 350, 1350] : [0, 0, 1080, 310],
      [plainRect(...((o ? [780, 0, 300, 1350] : [0, 0, 1080, 250]) as [number, number, number, number]), L.accent, 'colorField', { opacity: 0.22 })],
      'rgba(0,0,0,0.06)',
    ),
    ...placed('index', copy.eyebrow, { x: 78, y: o ? 74 : 350, w: 300, size: 98, fill: L.dark, font: L.heading, opacity: 0.14 }),
    plainRect(80, o ? 265 : 515, 70, 5, L.dark, 'line'),
    ...placed('heading', copy.heading, { x: 80, y: o ? 335 : 585, w: o ? 570 : 880, size: 72, fill: L.dark, font: L.heading, fit: [42, 72, o ? 230 : 200, 0.51] }),
    ...placed('body', copy.body, { x: 80, y: o ? 610 : 820, w: o ? 570 : 850, size: 32, fill: L.dark, font: L.body, opacity: 0.78, fit: [22, 32, o ? 470 : 320] }),
    ...placed('footer', footer, { x: 80, y: 1220, w: 500, size: 21, fill: L.dark, font: L.body, opacity: 0.5 }),
  ];
};

export const composeSoftFrame: Composer = (input) => {
  const L = look(input);
  const { copy, footer } = input;
  const ground = photoOr(input, [0, 0, 1080, 1350], [plainRect(0, 0, 1080, 1350, L.accent, 'background')]);
  if (L.closing) {
    return [
      ...ground,
      over('rgba(18,25,22,0.58)'),
      ...placed('heading', copy.heading, { x: 86, y: 300, w: 900, size: 80, fill: '#ffffff', font: L.heading, fit: [48, 82, 270, 0.51] }),
      ...placed('body', copy.body, { x: 88, y: 620, w: 780, size: 34, fill: '#ffffff', font: L.body, opacity: 0.78, fit: [24, 34, 360] }),
      ...placed('footer', footer, { x: 88, y: 1180, w: 500, size: 22, fill: '#ffffff', font: L.body, opacity: 0.65 }),
    ];
  }
  const cardY = L.cover ? 430 : L.odd ? 120 : 520;
  const cardH = L.cover ? 760 : 700;
  const [size, fit] = L.cover ? [78, [42, 80] as const] : [70, [42, 72] as const];
  return [
    ...ground,
    over('rgba(20,25,22,0.11)'),
    plainRect(56, cardY, 968, cardH, 'rgba(250,250,247,0.92)', 'card', { rx: 18, ry: 18 }),
    ...placed('eyebrow', copy.eyebrow, { x: 102, y: cardY + 62, w: 700, size: 22, fill: L.accent, font: L.body, spacing: 130 }),
    ...placed('heading', copy.heading, { x: 102, y: cardY + 145, w: 835, size, fill: L.dark, font: L.heading, fit: [fit[0], fit[1], 230, 0.51] }),
    ...placed('body', copy.body, { x: 104, y: cardY + 420, w: 800, size: 31, fill: L.dark, font: L.body, opacity: 0.76, fit: [22, 31, cardH - 510] }),
    ...placed('footer', footer, { x: 104, y: cardY + cardH - 72, w: 500, size: 21, fill: L.dark, font: L.body, opacity: 0.48 }),
  ];
};

export const composeBoldStory: Composer = (input) => {
  const L = look(input);
  const { copy, footer } = input;
  const dark = L.cover || L.closing || !L.odd;
  const ink = dark ? L.light : L.dark;
  return [
    plainRect(0, 0, 1080, 1350, dark ? L.dark : L.light, 'background'),
    ...photoOr(input, [590, 0, 490, L.cover ? 540 : 410], [plainRect(780, 0, 300, 420, L.accent, 'colorField')], 'rgba(0,0,0,0.14)'),
    ...placed('eyebrow', copy.eyebrow, { x: 76, y: 82, w: 470, size: 23, fill: L.accent, font: L.body, spacing: 155 }),
    ...placed('heading', copy.heading, {
      x: 76, y: L.cover ? 520 : 410, w: 920, size: L.cover ? 88 : 80, fill: ink, font: L.heading, fit: [48, L.cover ? 88 : 82, 350, 0.5],
    }),
    ...placed('body', copy.body, { x: 80, y: 870, w: 820, size: 33, fill: ink, font: L.body, opacity: 0.76, fit: [23, 34, 260] }),
    plainRect(80, 1200, 90, 5, L.accent, 'line'),
    ...placed('footer', footer, { x: 200, y: 1187, w: 600, size: 22, fill: ink, font: L.body, opacity: 0.58 }),
  ];
};

export const composeMarginNotes: Composer = (input) => {
  const L = look(input, 'Avenir Next');
  const { copy, footer } = input;
  const ground: CanvasObjectJson[] = [plainRect(0, 0, 1080, 1350, L.light, 'background')];
  for (let y = 126; y < 1240; y += 92) ground.push(plainRect(70, y, 940, 1, L.dark, 'line', { opacity: 0.075 }));
  ground.push(plainRect(235, 0, 2, 1350, L.accent, 'line', { opacity: 0.34 }));
  if (input.pageNumbers && copy.role === 'content') {
    ground.push(...placed('index', pad2(input.index + 1), { x: 72, y: 76, w: 120, size: 27, fill: L.accent, font: L.body, spacing: 120 }));
  }
  if (L.cover) {
    return [
      ...ground,
      ...(input.photo
        ? [
            slotPhoto(input.photo, 690, 72, 320, 380),
            plainRect(678, 60, 320, 380, '', 'photoFrame', { stroke: L.dark, strokeWidth: 2, opacity: 0.32 }),
          ]
        : [plainRect(720, 65, 220, 220, L.accent, 'colorField', { angle: 5, opacity: 0.9 })]),
      ...placed('eyebrow', copy.eyebrow, { x: 285, y: 118, w: 350, size: 21, fill: L.accent, font: L.body, spacing: 150 }),
      ...placed('heading', copy.heading, { x: 285, y: 315, w: 705, size: 78, fill: L.dark, font: L.heading, fit: [46, 80, 420, 0.5] }),
      ...placed('body', copy.body, { x: 285, y: 795, w: 650, size: 30, fill: L.dark, font: L.body, opacity: 0.75, fit: [22, 31, 250] }),
      ...placed('footer', footer, { x: 285, y: 1190, w: 500, size: 21, fill: L.dark, font: L.body, opacity: 0.48 }),
    ];
  }
  if (L.closing) {
    return [
      ...ground,
      plainRect(238, 0, 842, 1350, L.dark, 'colorField'),
      ...placed('heading', copy.heading, { x: 300, y: 250, w: 680, size: 76, fill: L.light, font: L.heading, fit: [46, 78, 330, 0.5] }),
      ...placed('body', copy.body, { x: 302, y: 650, w: 610, size: 31, fill: L.light, font: L.body, opacity: 0.74, fit: [22, 32, 270] }),
      plainRect(302, 1070, 120, 4, L.accent, 'line'),
      ...placed('footer', footer, { x: 450, y: 1053, w: 430, size: 22, fill: L.light, font: L.body, opacity: 0.56 }),
    ];
  }
  return [
    ...ground,
    ...(input.photo ? [L.odd ? slotPhoto(input.photo, 690, 95, 320, 330) : slotPhoto(input.photo, 690, 865, 320, 390)] : []),
    ...placed('eyebrow', copy.eyebrow, { x: 285, y: 112, w: 360, size: 20, fill: L.accent, font: L.body, spacing: 130 }),
    ...placed('heading', copy.heading, { x: 285, y: 270, w: 680, size: 70, fill: L.dark, font: L.heading, fit: [42, 72, 285, 0.5] }),
    ...placed('body', copy.body, { x: 285, y: 630, w: L.odd ? 650 : 620, size: 30, fill: L.dark, font: L.body, opacity: 0.76, fit: [21, 31, 420] }),
    ...placed('footer', footer, { x: 285, y: 1200, w: 370, size: 20, fill: L.dark, font: L.body, opacity: 0.42 }),
  ];
};

export const composePhotoEssay: Composer = (input) => {
  const L = look(input, 'Helvetica Neue');
  const { copy, footer } = input;
  if (L.cover) {
    return [
      ...photoOr(input, [0, 0, 1080, 1350], [
        plainRect(0, 0, 1080, 1350, L.dark, 'background'),
        plainRect(0, 0, 1080, 710, L.light, 'colorField'),
        plainRect(675, 0, 405, 710, L.accent, 'colorField'),
        plainRect(72, 94, 160, 4, L.dark, 'line', { opacity: 0.46 }),
      ]),
      over('rgba(5,10,8,0.28)'),
      plainRect(0, 710, 1080, 640, 'rgba(10,15,13,0.78)', 'colorField'),
      ...placed('eyebrow', copy.eyebrow, { x: 72, y: 752, w: 500, size: 21, fill: L.accent, font: L.body, spacing: 170 }),
      ...placed('heading', copy.heading, { x: 72, y: 840, w: 900, size: 78, fill: '#ffffff', font: L.heading, fit: [46, 80, 310, 0.5] }),
      ...placed('body', copy.body, { x: 74, y: 1150, w: 740, size: 27, fill: '#ffffff', font: L.body, opacity: 0.7, fit: [20, 28, 120] }),
      ...(input.pageNumbers
        ? placed('index', `01 / ${pad2(input.total)}`, { x: 850, y: 1250, w: 150, size: 18, fill: '#ffffff', font: L.body, align: 'right', opacity: 0.6 })
        : []),
      ...placed('footer', footer, { x: 74, y: 1250, w: 600, size: 18, fill: '#ffffff', font: L.body, opacity: 0.6 }),
    ];
  }
  if (L.closing) {
    return [
      plainRect(0, 0, 1080, 1350, L.accent, 'background'),
      ...photoOr(input, [610, 0, 470, 1350], [], 'rgba(0,0,0,0.13)'),
      ...placed('heading', copy.heading, { x: 72, y: 220, w: input.photo ? 470 : 880, size: 78, fill: L.dark, font: L.heading, fit: [44, 80, 330, 0.5] }),
      ...placed('body', copy.body, { x: 74, y: 650, w: input.photo ? 450 : 710, size: 30, fill: L.dark, font: L.body, opacity: 0.72, fit: [21, 31, 250] }),
      ...placed('footer', footer, { x: 74, y: 1200, w: 420, size: 21, fill: L.dark, font: L.body, opacity: 0.5 }),
    ];
  }
  const o = L.odd;
  const box: [number, number, number, number] = o ? [0, 0, 1080, 735] : [0, 615, 1080, 735];
  const v = o ? 770 : 70;
  const eyebrow = copy.eyebrow.trim() !== '';
  const x = eyebrow ? 218 : 72;
  return [
    plainRect(0, 0, 1080, 1350, L.light, 'background'),
    ...photoOr(input, box, [
      plainRect(...box, L.dark, 'colorField'),
      plainRect(o ? 1080 - 310 : 0, box[1], 310, box[3], L.accent, 'colorField'),
    ]),
    ...placed('index', copy.eyebrow, { x: 72, y: v, w: 120, size: 20, fill: L.accent, font: L.body, spacing: 130 }),
    ...placed('heading', copy.heading, { x, y: v - 8, w: 1000 - x, size: 66, fill: L.dark, font: L.heading, fit: [39, 68, 215, 0.5] }),
    ...placed('body', copy.body, { x: x + 2, y: v + 240, w: eyebrow ? 700 : 860, size: 28, fill: L.dark, font: L.body, opacity: 0.72, fit: [20, 29, 200] }),
    ...placed('footer', footer, { x: 72, y: o ? 1290 : 540, w: 350, size: 18, fill: o ? '#ffffff' : L.dark, font: L.body, opacity: 0.56 }),
  ];
};

export const composeSignalGrid: Composer = (input) => {
  const L = look(input, 'Arial Black', 'Helvetica Neue');
  const body = input.brand.bodyFont || 'Helvetica Neue';
  const { copy, footer, index } = input;
  const dark = L.cover || L.closing || index % 3 === 0;
  const ink = dark ? L.light : L.dark;
  const k = L.cover ? 430 : 300;
  const photoBoxes: [number, number, number, number] | undefined = L.closing
    ? undefined
    : L.cover
      ? [675, 42, 405, 430]
      : L.odd
        ? [700, 830, 380, 520]
        : [0, 860, 410, 490];
  return [
    plainRect(0, 0, 1080, 1350, dark ? L.dark : L.light, 'background'),
    plainRect(0, 0, 1080, 42, L.accent, 'colorField'),
    plainRect(L.odd ? 790 : 0, 42, 290, 190, L.accent, 'colorField'),
    ...(input.pageNumbers
      ? placed('index', `${pad2(index + 1)}/${pad2(input.total)}`, { x: 72, y: 80, w: 260, size: 22, fill: ink, font: body, spacing: 80, opacity: 0.72 })
      : []),
    ...(photoBoxes && input.photo ? photoOr(input, photoBoxes, [], 'rgba(0,0,0,0.10)') : []),
    ...placed('eyebrow', copy.eyebrow, { x: 72, y: k - 70, w: 580, size: 20, fill: L.accent, font: body, spacing: 160 }),
    ...placed('heading', copy.heading, {
      x: 70, y: k, w: 930, size: 94, fill: ink, font: L.heading, weight: 900, lineHeight: 0.92, spacing: -25,
      fit: L.cover ? [48, 98, 390, 0.55] : [48, 90, 350, 0.55],
    }),
    ...placed('body', copy.body, { x: L.cover ? 72 : 520, y: 880, w: L.cover ? 510 : 480, size: 30, fill: ink, font: body, opacity: 0.75, fit: [20, 31, 250] }),
    plainRect(72, 1230, 88, 5, L.accent, 'line'),
    ...placed('footer', footer, { x: 192, y: 1215, w: 500, size: 20, fill: ink, font: body, opacity: 0.58 }),
  ];
};

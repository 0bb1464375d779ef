// The page recipes of the hand-made built-in templates: posts, carousel series,
// reel templates and the start templates. Page names are numbers or the page
// roles; slot and layer names are text keys.
import type { CanvasObjectJson } from '../../textLayout';
import { box, centre, ellipse, face, fit, lines, photoSlot, rectangle, signature, stroke, textBox, type TextRole } from './builders';

export type PageName = number | 'cover' | 'closing' | 'title' | 'content';

export interface RawPage {
  name: PageName;
  bg: string;
  objects: CanvasObjectJson[];
}

const BODONI = 'Bodoni 72';
const AVENIR = 'Avenir Next';
const GEORGIA = 'Georgia';
const NOTEWORTHY = 'Noteworthy';
const GEIST = 'Geist Mono';

const full = (w: number, h: number, fill: string, extra?: CanvasObjectJson) => rectangle(0, 0, w, h, fill, extra);

// ---------------------------------------------------------------- single posts (1080 × 1440)

const POST_W = 1080;
const POST_H = 1440;

function post(bg: string, objects: CanvasObjectJson[], photo: CanvasObjectJson[] = [photoSlot(0, 0, POST_W, POST_H, 1, bg)]): RawPage[] {
  return [{ name: 1, bg, objects: [...photo, ...objects] }];
}

const paperLine = { ...face(GEORGIA, 400), ...centre, ...box('rgba(255,254,250,0.97)', 18) };

const POSTS: Record<string, () => RawPage[]> = {
  'instagram-soft-caption': () =>
    post('#8ba09a', [
      rectangle(0, 750, 1080, 690, 'rgba(12,18,15,0.18)'),
      textBox('heading', 'start.slot.message', 118, 900, 844, 50, '#fffdf7', {
        ...face(BODONI, 500), ...centre, lineHeight: 1.08, ...stroke('rgba(13,16,14,0.42)', 1.5), ...fit(34, 58, 190, 0.49),
      }),
    ]),
  'instagram-bold-motion': () =>
    post('#947a68', [
      full(POST_W, POST_H, 'rgba(20,14,12,0.12)'),
      textBox('heading', 'start.slot.mainHeading', 250, 505, 700, 98, '#fffefa', {
        ...face(AVENIR, 650), lineHeight: 0.92, ...stroke('rgba(12,10,9,0.32)', 2), ...fit(58, 112, 330, 0.5),
      }),
    ]),
  'instagram-paper-lines': () =>
    post('#91a9bf', [
      textBox('eyebrow', 'start.slot.lead', 282, 346, 516, 58, '#151515', { ...paperLine, ...fit(38, 62, 80, 0.49) }),
      textBox('heading', 'start.slot.claim', 186, 488, 708, 58, '#151515', { ...paperLine, lineHeight: 1.08, ...fit(38, 62, 158, 0.49) }),
      textBox('body', 'start.slot.landing', 150, 716, 780, 58, '#151515', { ...paperLine, lineHeight: 1.08, ...fit(38, 62, 158, 0.49), ...lines(2) }),
    ]),
  'instagram-intimate-quote': () =>
    post('#53655e', [
      full(POST_W, POST_H, 'rgba(8,14,12,0.48)'),
      textBox('heading', 'start.slot.quote', 104, 246, 872, 72, '#fffdf7', {
        ...face(BODONI, 500), ...centre, lineHeight: 0.98, ...fit(46, 78, 360, 0.49), ...lines(3),
      }),
      textBox('body', 'start.slot.explanation', 160, 860, 760, 38, 'rgba(255,253,247,0.9)', {
        ...face(GEORGIA, 400), ...centre, lineHeight: 1.24, ...fit(27, 42, 130, 0.5), ...lines(2),
      }),
      signature(),
    ]),
  'instagram-highlight': () =>
    post('#708d85', [
      rectangle(0, 850, 1080, 590, 'rgba(13,18,15,0.13)'),
      textBox('heading', 'start.slot.highlighted', 118, 950, 844, 48, '#171713', {
        ...face(GEORGIA, 600), ...centre, lineHeight: 1.12, ...box('#fff284', 10), ...fit(32, 54, 210, 0.5), ...lines(3),
      }),
    ]),
  'instagram-life-collage': () =>
    post(
      '#e9e4dc',
      [
        rectangle(534, 0, 12, 1440, 'rgba(255,255,255,0.9)'),
        rectangle(0, 714, 1080, 12, 'rgba(255,255,255,0.9)'),
        {
          type: 'path',
          left: 245,
          top: 326,
          path: [
            ['M', 273, 112],
            ['C', 186, 20, 45, 72, 73, 190],
            ['C', 101, 305, 273, 425, 273, 425],
            ['C', 273, 425, 446, 305, 474, 190],
            ['C', 502, 72, 360, 20, 273, 112],
          ],
          fill: 'transparent',
          stroke: 'rgba(255,255,255,0.94)',
          strokeWidth: 10,
          strokeLineCap: 'round',
          strokeLineJoin: 'round',
          pxmName: 'start.layer.handLine',
        },
        textBox('heading', 'start.slot.mainGreeting', 358, 494, 468, 48, '#ffffff', {
          ...face(NOTEWORTHY, 400), ...centre, lineHeight: 1.08, angle: -7, ...fit(32, 52, 150, 0.52),
        }),
        textBox('body', 'start.slot.smallGreeting', 694, 808, 290, 38, 'rgba(255,255,255,0.94)', {
          ...face(NOTEWORTHY, 400), ...centre, lineHeight: 1.02, angle: -10, ...fit(26, 42, 104, 0.52), ...lines(2),
        }),
      ],
      [
        photoSlot(0, 0, 540, 720, 1, '#cfc7bc'),
        photoSlot(540, 0, 540, 720, 2, '#9ea797'),
        photoSlot(0, 720, 540, 720, 3, '#b59b80'),
        photoSlot(540, 720, 540, 720, 4, '#a89486'),
      ],
    ),
  'instagram-event-poster': () =>
    post('#43382f', [
      full(POST_W, POST_H, 'rgba(8,6,5,0.52)'),
      textBox('heading', 'start.slot.posterHeading', 108, 218, 864, 78, '#fffdf8', {
        ...face(BODONI, 500), ...centre, lineHeight: 1.1, ...fit(48, 88, 560, 0.5), ...lines(4),
      }),
      textBox('footer', 'start.slot.eventInfo', 280, 1116, 520, 30, '#fffdf8', {
        ...face(BODONI, 500), ...centre, lineHeight: 1.14, charSpacing: 40, ...fit(22, 34, 90, 0.5), ...lines(2),
      }),
    ]),
  'instagram-poetic-overlay': () =>
    post('#827c70', [
      full(POST_W, POST_H, 'rgba(18,17,14,0.28)'),
      textBox('heading', 'start.slot.poeticHeading', 176, 286, 728, 68, '#fffdfa', {
        ...face(BODONI, 400), ...centre, lineHeight: 1.05, ...fit(42, 74, 460, 0.49), ...lines(4),
      }),
      signature(),
    ]),
  'instagram-question': () =>
    post('#a36f5d', [
      rectangle(0, 680, 1080, 760, 'rgba(33,16,12,0.13)'),
      textBox('heading', 'start.slot.question', 112, 830, 856, 60, '#fffdf8', {
        ...face(BODONI, 500), ...centre, lineHeight: 1.02, ...stroke('rgba(25,15,12,0.35)', 1.4), ...fit(40, 68, 190, 0.49),
      }),
      textBox('footer', 'start.slot.hook', 310, 1240, 460, 22, 'rgba(255,255,255,0.9)', { ...face(AVENIR, 650), ...centre, charSpacing: 90 }),
    ]),
  'instagram-paper-note': () =>
    post('#877b6d', [
      textBox('heading', 'start.slot.note', 164, 890, 752, 50, '#171717', {
        ...face(GEORGIA, 400), ...centre, lineHeight: 1.08, ...box('rgba(255,254,250,0.97)', 20), ...fit(34, 56, 150, 0.5), ...lines(2),
      }),
    ]),
  'instagram-monochrome-manifesto': () =>
    post(
      '#595959',
      [
        full(POST_W, POST_H, 'rgba(0,0,0,0.34)'),
        textBox('heading', 'start.slot.manifesto', 172, 540, 736, 54, '#fffdf9', {
          ...face(BODONI, 400), ...centre, lineHeight: 1.06, ...fit(34, 60, 390, 0.49), ...lines(5),
        }),
        signature(),
      ],
      [photoSlot(0, 0, POST_W, POST_H, 1, '#595959', { pxmImageEffect: 'monochrome' })],
    ),
  'instagram-outlined-statement': () =>
    post('#688474', [
      textBox('heading', 'start.slot.outlinedClaim', 232, 140, 616, 58, '#ffffff', {
        ...face(BODONI, 500), ...centre, lineHeight: 1.02, ...stroke('rgba(15,20,17,0.92)', 4), ...fit(38, 66, 250, 0.49), ...lines(3),
      }),
    ]),
};

// ---------------------------------------------------------------- carousel series (1080 × 1440)

type Paper = [top: number, width: number, role: 'eyebrow' | 'heading' | 'body', size: number, lines: number];

const PAPER_SLOT: Record<Paper[2], string> = {
  heading: 'start.slot.mainMessage',
  body: 'start.slot.continuation',
  eyebrow: 'start.slot.lead',
};

function paperText([top, width, role, size = 48, count]: Paper): CanvasObjectJson {
  const height = role === 'eyebrow' ? 130 : 300;
  return textBox(role, PAPER_SLOT[role], (1080 - width) / 2, top, width, size, '#141414', {
    ...face(GEORGIA, 400),
    ...centre,
    lineHeight: 1.1,
    ...box('rgba(255,254,250,0.98)', 18),
    ...fit(29, size, height, 0.49),
    ...lines(count ?? (role === 'eyebrow' ? 1 : 2)),
  });
}

const PAPER_STORY: [PageName, Paper[]][] = [
  ['cover', [[320, 430, 'eyebrow', 56, 1], [500, 680, 'heading', 54, 2], [760, 760, 'body', 54, 2]]],
  [2, [[420, 700, 'heading', 47, 4], [820, 720, 'body', 46, 2]]],
  [3, [[430, 620, 'eyebrow', 49, 1], [620, 780, 'heading', 47, 4]]],
  [4, [[530, 680, 'heading', 39, 6]]],
  [5, [[440, 680, 'heading', 43, 3], [790, 650, 'body', 44, 2]]],
  ['closing', [[290, 660, 'eyebrow', 37, 4], [640, 710, 'heading', 40, 3], [970, 620, 'body', 38, 2]]],
];

function dialoguePage(name: PageName): RawPage {
  const bg = '#53655e';
  const voice = { ...face(AVENIR, 400), fontStyle: 'italic', ...centre, ...fit(28, 46, 220, 0.5), ...lines(3) };
  return {
    name,
    bg,
    objects: [
      photoSlot(0, 0, 1080, 1440, 1, bg),
      full(1080, 1440, 'rgba(8,14,12,0.3)'),
      textBox('heading', 'start.slot.voiceOne', 130, 310, 820, 42, '#ffffff', { ...voice, ...box('rgba(8,8,8,0.96)', 15) }),
      textBox('body', 'start.slot.voiceTwo', 230, 860, 620, 42, '#111111', { ...voice, ...box('rgba(255,255,255,0.97)', 15) }),
      signature(),
    ],
  };
}

type Poetic = [top: number, role: TextRole, overrides?: CanvasObjectJson];

function poeticText([top, role, overrides = {}]: Poetic): CanvasObjectJson {
  const heading = role === 'heading';
  return textBox(role, heading ? 'start.slot.poeticHeading' : 'start.slot.story', 146, top, 788, heading ? 58 : 40, '#fffdf7', {
    ...face(BODONI, heading ? 500 : 400),
    ...centre,
    lineHeight: 1.13,
    ...(heading ? fit(38, 64, 360, 0.49) : fit(27, 44, 600, 0.49)),
    ...lines(heading ? 3 : 5),
    ...overrides,
  });
}

function poeticPage(name: PageName, slot: number, bg: string, mono: boolean, texts: Poetic[]): RawPage {
  return {
    name,
    bg,
    objects: [
      photoSlot(0, 0, 1080, 1440, slot, bg, mono ? { pxmImageEffect: 'monochrome' } : {}),
      full(1080, 1440, mono ? 'rgba(0,0,0,0.38)' : 'rgba(8,12,12,0.36)'),
      ...texts.map(poeticText),
      signature(),
    ],
  };
}

const size = (fontSize: number): CanvasObjectJson => ({ fontSize });
const weight = (fontWeight: number): CanvasObjectJson => ({ fontWeight });

const SERIES: Record<string, () => RawPage[]> = {
  'carousel-paper-story': () =>
    PAPER_STORY.map(([name, papers]) => ({ name, bg: '#91a9bf', objects: [photoSlot(0, 0, 1080, 1440, 1, '#91a9bf'), ...papers.map(paperText)] })),
  'carousel-dialogue': () => (['cover', 2, 3, 'closing'] as PageName[]).map(dialoguePage),
  'carousel-poetic-journey': () => [
    poeticPage('cover', 1, '#716d63', false, [[330, 'heading']]),
    poeticPage(2, 2, '#677582', false, [[250, 'body']]),
    poeticPage(3, 3, '#3d4545', false, [[430, 'heading', size(43)], [900, 'body', weight(600)]]),
    poeticPage('closing', 4, '#485052', false, [[420, 'body'], [710, 'heading', { ...size(46), ...weight(650) }]]),
  ],
  'carousel-monochrome-essay': () => [
    poeticPage('cover', 1, '#595959', true, [[470, 'heading']]),
    poeticPage(2, 1, '#595959', true, [[430, 'body'], [920, 'heading', size(43)]]),
    poeticPage(3, 1, '#595959', true, [[480, 'body'], [880, 'heading', { fontStyle: 'italic', ...size(42) }]]),
    poeticPage('closing', 1, '#595959', true, [
      [300, 'body'],
      [700, 'heading', { ...size(48), ...weight(650) }],
      [940, 'body', { pxmRole: 'note', pxmName: 'start.slot.landing' }],
    ]),
  ],
};

// ---------------------------------------------------------------- reel templates (1080 × 1920)

function reel(bg: string, objects: CanvasObjectJson[]): RawPage[] {
  return [{ name: 1, bg, objects: [photoSlot(0, 0, 1080, 1920, 1, bg), ...objects] }];
}

const reelPaper = { ...centre, ...box('rgba(255,253,247,0.96)', 18) };

const REELS: Record<string, () => RawPage[]> = {
  'reel-paper-hook': () =>
    reel('#8b9c94', [
      full(1080, 1920, 'rgba(15,20,18,0.08)'),
      textBox('eyebrow', 'start.slot.hookLine1', 126, 280, 828, 59, '#171917', { ...face(GEORGIA, 400), ...reelPaper, ...fit(38, 64, 86, 0.5) }),
      textBox('heading', 'start.slot.hookLine2', 245, 382, 590, 70, '#171917', { ...face(GEORGIA, 500), ...reelPaper, ...fit(44, 76, 100, 0.5) }),
      textBox('body', 'start.slot.closingLine', 148, 1490, 784, 34, '#fffdf7', {
        ...weight(550), ...centre, ...stroke('rgba(10,13,11,0.38)', 1.5), ...fit(25, 38, 92, 0.52),
      }),
    ]),
  'reel-quiet-lower-third': () =>
    reel('#6d7772', [
      rectangle(0, 1160, 1080, 760, 'rgba(13,18,15,0.42)'),
      rectangle(82, 1315, 74, 6, '#d6ec72'),
      textBox('heading', 'start.slot.heading', 82, 1365, 890, 66, '#fffdf7', { ...face(BODONI, 500), lineHeight: 1.02, ...fit(42, 72, 178, 0.49) }),
      textBox('body', 'start.slot.subline', 84, 1570, 760, 30, 'rgba(255,253,247,0.78)', { ...weight(450), ...fit(23, 34, 58, 0.53) }),
    ]),
  'reel-editorial-caption': () =>
    reel('#7a746a', [
      rectangle(70, 1180, 940, 410, 'rgba(247,243,235,0.94)', { rx: 10, ry: 10 }),
      textBox('eyebrow', 'start.slot.eyebrow', 126, 1244, 828, 23, '#4f67b6', { ...face(GEIST, 650), charSpacing: 125, ...fit(18, 26, 34, 0.58) }),
      textBox('heading', 'start.slot.quote', 126, 1320, 828, 57, '#203029', { ...face(BODONI, 500), lineHeight: 1.02, ...fit(38, 62, 170, 0.49) }),
      textBox('footer', 'start.layer.signature', 126, 1510, 828, 19, 'rgba(32,48,41,0.56)', { charSpacing: 125, ...weight(650) }),
    ]),
};

// ---------------------------------------------------------------- start templates (fixed sizes)

const rounded = (left: number, top: number, w: number, h: number, fill: string, r: number) => rectangle(left, top, w, h, fill, { rx: r, ry: r });
const circle = (left: number, top: number, r: number, fill: string) => ellipse(left, top, r, r, fill);

function editorialCarousel(): RawPage[] {
  const W = 1080;
  const H = 1350;
  const content = (name: PageName, bg: string): RawPage => ({
    name,
    bg,
    objects: [
      full(W, H, bg),
      textBox('index', 'start.layer.pageNumber', 78, 72, 430, 122, 'rgba(23,32,27,0.18)'),
      rectangle(80, 285, 76, 6, '#17201b'),
      textBox('heading', 'start.slot.heading', 80, 360, 860, 74, '#17201b', { lineHeight: 1.05 }),
      textBox('body', 'start.slot.body', 80, 600, 860, 35, '#414840', { ...weight(400), lineHeight: 1.35, ...lines(4) }),
      textBox('footer', 'start.slot.sender', 80, 1225, 500, 22, '#687068', weight(500)),
    ],
  });
  return [
    {
      name: 'cover',
      bg: '#f4f6f4',
      objects: [
        full(W, H, '#f4f6f4'),
        circle(760, -90, 270, '#4f73e8'),
        textBox('eyebrow', 'start.slot.eyebrow', 82, 92, 600, 24, '#3657c8', { charSpacing: 180 }),
        textBox('heading', 'start.slot.title', 82, 270, 900, 76, '#17201b', { lineHeight: 1.03, ...lines(3) }),
        textBox('footer', 'start.slot.sender', 82, 1198, 620, 27, '#5c625b', weight(500)),
      ],
    },
    content(2, '#dce9df'),
    content(3, '#f3d8c9'),
    content(4, '#dde5f2'),
    content(5, '#efe5b8'),
    {
      name: 'closing',
      bg: '#202522',
      objects: [
        full(W, H, '#202522'),
        circle(750, 860, 250, 'rgba(79,115,232,0.24)'),
        textBox('heading', 'start.slot.closingHeading', 82, 210, 900, 78, '#ffffff', { lineHeight: 1.06, ...lines(2) }),
        textBox('body', 'start.slot.closing', 82, 530, 790, 34, '#c9cfca', { ...weight(400), lineHeight: 1.35, ...lines(3) }),
        rounded(82, 810, 370, 78, '#5977dd', 39),
        textBox('footer', 'start.slot.buttonText', 82, 835, 370, 25, '#ffffff', { ...centre, charSpacing: 90 }),
      ],
    },
  ];
}

function editorialDeck(): RawPage[] {
  const W = 1920;
  const H = 1080;
  return [
    {
      name: 'title',
      bg: '#f4f6f4',
      objects: [
        full(W, H, '#f4f6f4'),
        rectangle(0, 0, 42, 1080, '#4f73e8'),
        textBox('eyebrow', 'start.slot.eyebrow', 130, 110, 900, 28, '#3657c8', { charSpacing: 150 }),
        textBox('heading', 'start.slot.title', 130, 280, 1320, 100, '#17201b', { lineHeight: 1.02, ...lines(2) }),
        textBox('footer', 'start.slot.sender', 130, 925, 900, 28, '#687068', weight(400)),
        circle(1510, 95, 250, '#b9c8f4'),
      ],
    },
    {
      name: 'content',
      bg: '#e3ece5',
      objects: [
        full(W, H, '#e3ece5'),
        textBox('index', 'start.layer.pageNumber', 110, 70, 400, 72, 'rgba(23,32,27,0.22)'),
        textBox('heading', 'start.slot.heading', 110, 230, 850, 70, '#17201b', { lineHeight: 1.06, ...lines(2) }),
        textBox('body', 'start.slot.points', 1070, 260, 700, 34, '#414840', { ...weight(400), lineHeight: 1.3, ...lines(5) }),
        rectangle(110, 910, 1700, 2, 'rgba(23,32,27,0.18)'),
        textBox('footer', 'start.slot.sender', 110, 945, 500, 22, '#687068', { charSpacing: 120 }),
      ],
    },
    {
      name: 'closing',
      bg: '#202522',
      objects: [
        full(W, H, '#202522'),
        textBox('heading', 'start.slot.closingHeading', 130, 280, 1000, 150, '#ffffff'),
        textBox('body', 'start.slot.nextStep', 140, 530, 900, 38, '#d6ddd8', { ...weight(400), ...lines(2) }),
        rounded(140, 680, 480, 82, '#5977dd', 41),
        textBox('footer', 'start.slot.buttonText', 140, 705, 480, 27, '#ffffff', { ...centre, charSpacing: 80 }),
        circle(1500, 520, 270, 'rgba(89,119,221,0.2)'),
      ],
    },
  ];
}

function single(w: number, h: number, bg: string, objects: CanvasObjectJson[]): RawPage[] {
  return [{ name: 1, bg, objects: [full(w, h, bg), ...objects] }];
}

const STARTERS: Record<string, () => RawPage[]> = {
  'editorial-carousel': editorialCarousel,
  'editorial-deck': editorialDeck,
  'ig-post': () =>
    single(1080, 1350, '#171b19', [
      rectangle(90, 90, 120, 8, '#5977dd'),
      textBox('heading', 'start.slot.heading', 90, 160, 880, 88, '#ffffff', { lineHeight: 1.05, ...lines(2) }),
      textBox('body', 'start.slot.subheading', 90, 430, 760, 30, '#aeb7b1', { ...weight(400), ...lines(2) }),
      rectangle(90, 1160, 900, 1.5, 'rgba(255,255,255,0.22)'),
      textBox('footer', 'start.slot.sender', 90, 1200, 500, 24, '#7891e7', weight(600)),
    ]),
  story: () =>
    single(1080, 1920, '#141816', [
      circle(620, 260, 380, 'rgba(89,119,221,0.18)'),
      textBox('heading', 'start.slot.message', 90, 760, 900, 128, '#ffffff', { lineHeight: 1, ...lines(2) }),
      rounded(90, 1120, 340, 78, '#5977dd', 39),
      textBox('footer', 'start.slot.buttonText', 90, 1143, 340, 30, '#ffffff', centre),
    ]),
  quote: () =>
    single(1080, 1080, '#f4f6f4', [
      circle(70, 70, 96, '#b9c8f4'),
      textBox('heading', 'start.slot.quote', 110, 330, 860, 62, '#171b19', { lineHeight: 1.15, ...lines(3) }),
      rectangle(110, 620, 90, 6, '#5977dd'),
      textBox('footer', 'start.slot.name', 110, 680, 700, 28, '#687068', weight(400)),
    ]),
  webinar: () =>
    single(1920, 1080, '#171b19', [
      rectangle(0, 980, 1920, 100, 'rgba(89,119,221,0.16)'),
      rectangle(120, 120, 64, 6, '#7891e7'),
      textBox('eyebrow', 'start.slot.eyebrow', 120, 170, 800, 34, '#7891e7', weight(600)),
      textBox('heading', 'start.slot.heading', 120, 260, 1300, 96, '#ffffff', { lineHeight: 1.05, ...lines(2) }),
      textBox('footer', 'start.slot.dateTime', 120, 880, 900, 30, '#aeb7b1', weight(400)),
    ]),
  poster: () =>
    single(1240, 1754, '#171b19', [
      rectangle(0, 0, 1240, 420, '#7891e7'),
      textBox('eyebrow', 'start.slot.category', 90, 150, 800, 60, '#111513'),
      textBox('heading', 'start.slot.posterHeading', 90, 560, 1060, 108, '#ffffff', { lineHeight: 1.02, ...lines(2) }),
      textBox('body', 'start.slot.information', 90, 900, 800, 34, '#aeb7b1', { ...weight(400), ...lines(2) }),
      rectangle(90, 1520, 1060, 1.5, 'rgba(255,255,255,0.22)'),
      textBox('footer', 'start.slot.sender', 90, 1560, 600, 26, '#7891e7', weight(600)),
    ]),
  product: () => [
    {
      name: 1,
      bg: '#f4f6f4',
      objects: [
        photoSlot(0, 0, 540, 1080, 1, '#d9dfdb'),
        rectangle(540, 0, 540, 1080, '#f4f6f4'),
        textBox('eyebrow', 'start.slot.label', 620, 160, 300, 26, '#5977dd', weight(600)),
        textBox('heading', 'start.slot.productName', 620, 220, 380, 66, '#171b19', { lineHeight: 1.05, ...lines(2) }),
        textBox('body', 'start.slot.price', 620, 420, 380, 54, '#5977dd', lines(1)),
        rounded(620, 540, 220, 64, '#171b19', 32),
        textBox('footer', 'start.slot.buttonText', 620, 558, 220, 26, '#ffffff', { ...centre, ...weight(600) }),
      ],
    },
  ],
};

/** The raw pages of a hand-made template, or none for a generated one. */
export const HAND_MADE_RECIPES: Readonly<Record<string, () => RawPage[]>> = Object.freeze({ ...POSTS, ...SERIES, ...REELS, ...STARTERS });

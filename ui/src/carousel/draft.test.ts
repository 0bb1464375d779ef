import { describe, expect, it, vi } from 'vitest';

vi.mock('../i18n', async (original) => ({
  ...(await original<typeof import('../i18n')>()),
  translate: (key: string) => `<${key}>`,
}));

const { buildPageCopies, carouselTitle, cleanCopyLine, parseDraftText } = await import('./draft');

const lines = (...l: string[]) => l.join('\n');

describe('parseDraftText', () => {
  it.each([
    ['empty text', '  \r\n ', { blocks: [], kind: 'single' }],
    ['numbered items', lines('1. Intro', 'text', '2. Next'), { blocks: ['Intro\ntext', 'Next'], numbers: [1, 2], kind: 'numbered' }],
    ['numbers out of order', lines('3) C', '1) A'), { blocks: ['C', 'A'], numbers: [3, 1], kind: 'numbered' }],
    ['header lines', lines('Slide 1', 'Hello', 'Slide 2', 'World'), { blocks: ['Hello', 'World'], kind: 'numbered' }],
    ['one numbered line is a sentence block', '1. Only', { blocks: ['1. Only'], kind: 'single' }],
    ['dashes', lines('A', '---', 'B', '  -----  ', 'C'), { blocks: ['A', 'B', 'C'], kind: 'dashes' }],
    ['paragraphs', lines('A', 'a', '', '  ', 'B'), { blocks: ['A\na', 'B'], kind: 'paragraphs' }],
    ['two lines are one page', lines('Heading', 'Body'), { blocks: ['Heading\nBody'], kind: 'single' }],
    ['three lines are three pages', lines('A', 'B', 'C'), { blocks: ['A', 'B', 'C'], kind: 'lines' }],
    ['carriage returns', 'A\r\nB\r\nC', { blocks: ['A', 'B', 'C'], kind: 'lines' }],
  ])('%s', (_, text, expected) => {
    expect(parseDraftText(text)).toEqual(expected);
  });

  it.each([
    ['an object with pages', JSON.stringify({ pages: [{ title: 'T1', description: 'D1' }, { heading: 'H2' }, 'S3', 4, {}] })],
    ['a fenced array', '```JSON\n' + JSON.stringify([{ title: 'T1', description: 'D1' }, { heading: 'H2' }, 'S3']) + '\n```'],
  ])('reads JSON: %s', (_, text) => {
    expect(parseDraftText(text)).toEqual({ blocks: ['T1\nD1', 'H2', 'S3'], kind: 'json' });
  });

  it('gives zero JSON blocks for an array without usable items', () => {
    expect(parseDraftText('[1, {}, ""]')).toEqual({ blocks: [], kind: 'json' });
  });

  it('packs a long line of short sentences into blocks of at most 210 characters', () => {
    const text = Array.from({ length: 12 }, (_, i) => `Sentence number ${i} is short.`).join(' ');
    expect(text.length).toBeGreaterThan(300);
    const { blocks, kind } = parseDraftText(text);
    expect(kind).toBe('sentences');
    expect(blocks.length).toBeGreaterThan(1);
    for (const block of blocks) expect(block.length).toBeLessThanOrEqual(210);
    expect(blocks.join(' ')).toBe(text);
  });

  it('keeps one sentence longer than 210 characters whole', () => {
    const long = 'word '.repeat(60).trim() + '.';
    expect(parseDraftText(`Short one. ${long} End.`).blocks).toEqual(['Short one.', long, 'End.']);
  });
});

describe('cleanCopyLine', () => {
  it.each([
    ['# Title', 'Title'],
    ['### - Item', 'Item'],
    ['• Bullet', 'Bullet'],
    ['12) Twelve', 'Twelve'],
    ['123. Too many digits', '123. Too many digits'],
    ['cta:   Follow', 'Follow'],
    ['- CTA: Follow for more', 'Follow for more'],
    ['-not a list', '-not a list'],
  ])('%j → %j', (line, clean) => {
    expect(cleanCopyLine(line)).toBe(clean);
  });
});

describe('buildPageCopies', () => {
  it('numbers content pages by block position for header-line drafts', () => {
    const copies = buildPageCopies(lines('Slide 1', 'Hello', 'Slide 2', 'World'), false, { pageNumbers: true });
    expect(copies.map((c) => [c.role, c.eyebrow])).toEqual([
      ['cover', ''],
      ['content', '02'],
    ]);
  });

  it('shows 02 on the first content page with the cover on', () => {
    const copies = buildPageCopies(lines('A', 'B', 'C'), false, { pageNumbers: true });
    expect(copies.map((c) => c.eyebrow)).toEqual(['', '02', '03']);
    expect(buildPageCopies(lines('A', 'B', 'C'), false, { pageNumbers: true, cover: false }).map((c) => c.eyebrow)).toEqual(['01', '02', '03']);
  });

  it('makes a block that begins with CTA: a closing page, but not one whose CTA follows a bullet', () => {
    const copies = buildPageCopies(lines('Intro', '', 'CTA: Follow for more', '', '- CTA: Follow for more'));
    expect(copies.map((c) => [c.role, c.heading])).toEqual([
      ['cover', 'Intro'],
      ['closing', 'Follow for more'],
      ['content', 'Follow for more'],
    ]);
  });

  it('splits a long line at a first sentence of 16 to 80 characters', () => {
    const text = 'This is the opening sentence. ' + 'And then a body follows that keeps going for a while longer.';
    const [copy] = buildPageCopies(text, false, { cover: false });
    expect(copy.heading).toBe('This is the opening sentence.');
    expect(copy.body).toBe('And then a body follows that keeps going for a while longer.');
  });

  it('makes a line of more than 100 characters without a sentence end the body', () => {
    const text = 'word '.repeat(25).trim();
    const [copy] = buildPageCopies(text, false, { cover: false });
    expect(copy).toMatchObject({ heading: '', body: text, name: '' });
  });

  it('reads headings through the line cleaner and names pages', () => {
    const copies = buildPageCopies(lines('# Title', 'x', '', '1. A heading that is certainly longer than thirty-eight characters', 'y'));
    expect(copies[0]).toMatchObject({ role: 'cover', name: '<start.page.cover>', heading: 'Title', body: 'x', fullText: '# Title\nx' });
    expect(copies[1].name).toBe('A heading that is certainly longer tha');
  });

  it('appends a closing page when asked, and makes the last block the closing with closingLast', () => {
    const added = buildPageCopies(lines('A', 'B', 'C'), true);
    expect(added[3]).toEqual({
      role: 'closing', name: '<start.page.closing>', eyebrow: '',
      heading: '<start.carousel.closingHeading>', body: '<start.carousel.closingBody>',
    });
    expect(buildPageCopies(lines('A', 'B', 'C'), true, { closingLast: true }).map((c) => c.role)).toEqual(['cover', 'content', 'closing']);
    expect(buildPageCopies('Only', false, { closingLast: true, cover: false })[0].role).toBe('content');
  });
});

describe('carouselTitle', () => {
  it.each([
    ['', '<start.carousel.newTitle>'],
    ['Why we rest!', 'Why we rest'],
    ['A'.repeat(70), 'A'.repeat(54)],
  ])('%j → %j', (text, title) => {
    expect(carouselTitle(text)).toBe(title);
  });
});

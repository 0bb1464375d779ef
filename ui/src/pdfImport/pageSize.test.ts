import { describe, expect, it } from 'vitest';
import { pdfPageSize } from './pageSize';

describe('pdfPageSize', () => {
  it.each([
    ['a Canva portrait post at 96 dpi', 810, 1012.5, { width: 1080, height: 1350, known: true }],
    ['within 1.5 px of a known size', 810.9, 1011.5, { width: 1080, height: 1350, known: true }],
    ['a known size given in points', 1080, 1080, { width: 1080, height: 1080, known: true }],
    ['a story', 810, 1440, { width: 1080, height: 1920, known: true }],
    ['A4', 595.28, 841.89, { width: 794, height: 1123, known: false }],
    ['100 × 20 inches, long side cut to 4096', 7200, 1440, { width: 4096, height: 819, known: false }],
    ['a sliver', 0.2, 500, { width: 1, height: 667, known: false }],
  ])('%s', (_name, w, h, expected) => {
    const size = pdfPageSize(w, h);
    expect(size).toMatchObject(expected);
    expect(size.scale).toBeCloseTo(size.width / w, 10);
  });

  it.each([
    [0, 100],
    [-10, 100],
    [100, Number.NaN],
  ])('refuses %d × %d', (w, h) => expect(() => pdfPageSize(w, h)).toThrow());
});

import { describe, expect, it } from 'vitest';
import { newImageSide } from './NewImageDialog';

describe('the sides of a new blank image', () => {
  it.each([
    [1920, 1920],
    [0, 1],
    [-40, 1],
    [9000, 8192],
    [8192.4, 8192],
    [1079.6, 1080],
    ['1350', 1350],
    ['', 1080],
    ['tio', 1080],
    [Number.NaN, 1080],
    [Number.POSITIVE_INFINITY, 1080],
  ])('%s becomes %i', (value, side) => {
    expect(newImageSide(value)).toBe(side);
  });
});

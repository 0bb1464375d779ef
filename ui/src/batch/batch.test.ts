import { beforeAll, describe, expect, it } from 'vitest';
import { setLanguage } from '../i18n';
import type { ExportResult } from '../ipc/types';
import { batchSummary, destinationLabel, fileStatus, formatFileSize, formatSizeChange } from './rules';

beforeAll(() => setLanguage('sv'));

describe('sizes', () => {
  it.each([
    [0, '0 kB'],
    [-5, '0 kB'],
    [Number.NaN, '0 kB'],
    [Number.POSITIVE_INFINITY, '0 kB'],
    [100, '1 kB'],
    [1536, '2 kB'],
    [1048575, '1024 kB'],
    [1048576, '1,0 MB'],
    [5242880, '5,0 MB'],
    [10380902, '9,9 MB'],
    [12 * 1048576, '12 MB'],
  ])('formatFileSize(%s) = %s', (bytes, text) => {
    expect(formatFileSize(bytes)).toBe(text);
  });

  it.each([
    [1000, 250, '\u221275 %'],
    [1000, 1200, '+20 %'],
    [1000, 1002, '±0 %'],
    [0, 100, ''],
    [100, 0, ''],
  ])('formatSizeChange(%s, %s) = %s', (a, b, text) => {
    expect(formatSizeChange(a, b)).toBe(text);
  });
});

const result = (srcPath: string, ok: boolean, bytesIn: number, bytesOut: number, outPath = `${srcPath}.out`): ExportResult => ({
  presetId: 'p',
  presetName: 'P',
  srcPath,
  outPath,
  width: 1,
  height: 1,
  bytesIn,
  bytesOut,
  ok,
  error: ok ? null : 'err.cancelled',
});

describe('the summary of a run', () => {
  it('counts distinct sources once and only finished outputs', () => {
    const summary = batchSummary([
      result('/a.jpg', false, 1000, 0),
      result('/a.jpg', true, 1000, 300, '/Pixmora/a.webp'),
      result('/b.jpg', true, 2000, 500),
      result('/c.jpg', false, 4000, 0),
    ]);
    expect(summary).toEqual({ files: 3, exports: 2, failed: 2, bytesIn: 7000, bytesOut: 800, firstOut: '/Pixmora/a.webp' });
    expect(batchSummary([])).toEqual({ files: 0, exports: 0, failed: 0, bytesIn: 0, bytesOut: 0, firstOut: null });
  });

  it.each([
    [undefined, true, 'editor.batch.waiting'],
    [undefined, false, null],
    [[result('/a', true, 1, 1), result('/a', true, 1, 1)], true, 'editor.batch.statusDone'],
    [[result('/a', true, 1, 1), result('/a', false, 1, 0)], false, 'editor.batch.statusFailed'],
  ])('file status of %j while running %s', (results, running, key) => {
    expect(fileStatus(results, running)?.key ?? null).toBe(key);
  });

  it('the failed status names both counts', () => {
    expect(fileStatus([result('/a', true, 1, 1), result('/a', false, 1, 0), result('/a', false, 1, 0)], false)).toEqual({ key: 'editor.batch.statusFailed', values: { ok: 1, fail: 2 } });
  });
});

describe('the destination label', () => {
  it('says beside the originals, in the Pixmora folder, whatever the account says', () => {
    expect(destinationLabel(null, '/home/anna')).toBe('Bredvid originalen (Pixmora)');
  });

  it.each([
    ['/home/anna/Bilder/Export', '~/Bilder/Export'],
    ['/home/anna', '~'],
    ['/home/annabella/Bilder', '/home/annabella/Bilder'],
    ['/media/usb/Export', '/media/usb/Export'],
  ])('a chosen folder %s shows as %s', (folder, shown) => {
    expect(destinationLabel(folder, '/home/anna')).toBe(shown);
  });
});

import { beforeAll, describe, expect, it } from 'vitest';
import { setLanguage } from '../i18n';
import { interceptDrop, registerDropInterceptor, viewForDocument } from './reel';

beforeAll(() => setLanguage('en'));

describe('reel interfaces', () => {
  it('asks drop interceptors newest first and stops at the first that takes the drop', () => {
    const asked: string[] = [];
    const offOld = registerDropInterceptor(() => (asked.push('old'), true));
    const offNew = registerDropInterceptor(() => (asked.push('new'), false));
    expect(interceptDrop(['/a.mp4'])).toBe(true);
    expect(asked).toEqual(['new', 'old']);
    offOld();
    offNew();
    expect(interceptDrop(['/a.mp4'])).toBe(false);
  });

  it('opens a document in the reel view only with a reel record and pages', () => {
    expect(viewForDocument({ reel: {}, pages: [{}] })).toBe('reel');
    expect(viewForDocument({ reel: {}, pages: [] })).toBe('editor');
    expect(viewForDocument(null)).toBe('editor');
  });
});

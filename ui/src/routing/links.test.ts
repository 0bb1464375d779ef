import { describe, expect, it } from 'vitest';
import { parseImportLink } from './links';

describe('parseImportLink', () => {
  it.each([
    ['pixmora://import?path=%2Fa%2Fb.mp4', { path: '/a/b.mp4', source: null }],
    ['pixmora:import?path=/a.mov&source=clipvane', { path: '/a.mov', source: 'clipvane' }],
    ['pixmora:///IMPORT/?path=%20/a.mov%20', { path: '/a.mov', source: null }],
    ['pixmora://import?path=/a.mp4&cover=', { path: '/a.mp4', source: null, coverTime: 0 }],
    ['pixmora://import?path=/a.mp4&cover=3.25', { path: '/a.mp4', source: null, coverTime: 3.25 }],
    ['pixmora://import?path=/a.mp4&cover=-1', { path: '/a.mp4', source: null }],
    ['pixmora://import?path=/a.mp4&cover=soon', { path: '/a.mp4', source: null }],
  ])('%s is an import link', (url, link) => expect(parseImportLink(url)).toEqual(link));

  it.each([
    'pixmora://import?path=%20',
    'pixmora://import',
    'pixmora://project/abc?path=/a.mp4',
    'https://import?path=/a.mp4',
    'not a url',
  ])('%s is not', (url) => expect(parseImportLink(url)).toBeNull());
});

import { describe, expect, it } from 'vitest';
import { parseFilmLink } from './links';

describe('parseFilmLink', () => {
  it.each([
    ['pixmora://import?path=%2Fa%2Fb.mp4', { path: '/a/b.mp4', source: null }],
    ['pixmora:import?path=/a.mov&source=clipvane', { path: '/a.mov', source: 'clipvane' }],
    ['pixmora:///IMPORT/?path=%20/a.mov%20', { path: '/a.mov', source: null }],
    ['pixmora://import?path=/a.mp4&cover=', { path: '/a.mp4', source: null, coverTime: 0 }],
    ['pixmora://import?path=/a.mp4&cover=3.25', { path: '/a.mp4', source: null, coverTime: 3.25 }],
    ['pixmora://import?path=/a.mp4&cover=-1', { path: '/a.mp4', source: null }],
    ['pixmora://import?path=/a.mp4&cover=soon', { path: '/a.mp4', source: null }],
    ['pixmora://import?path=%2Fhome%2Fkim%2FVideos%2FSommar%20i%20stan.mp4&cover=2.5', { path: '/home/kim/Videos/Sommar i stan.mp4', source: null, coverTime: 2.5 }],
    ['PIXMORA://IMPORT/?path=/a.mp4', { path: '/a.mp4', source: null }],
    ['pixmora://import?path=file%3A%2F%2F%2Fa.mp4&source=', { path: 'file:///a.mp4', source: '' }],
    ['pixmora://import?cover=1&path=/a.mp4&other=x', { path: '/a.mp4', source: null, coverTime: 1 }],
    ['pixmora://import?path=/a.mp4&cover=Infinity', { path: '/a.mp4', source: null }],
  ])('%s is an import link', (url, link) => expect(parseFilmLink(url)).toEqual(link));

  it.each([
    'pixmora://import?path=%20',
    'pixmora://import?path=',
    'pixmora://importer?path=/a.mp4',
    'pixmora://import',
    'pixmora://project/abc?path=/a.mp4',
    'https://import?path=/a.mp4',
    'not a url',
  ])('%s is not', (url) => expect(parseFilmLink(url)).toBeNull());
});

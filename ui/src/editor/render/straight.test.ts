import { describe, expect, it } from 'vitest';
import { drawStraightWherePossible, looksTheSameDrawnStraight, type DrawnObject } from './straight';

describe('one-shot drawings without cache surfaces', () => {
  const group = { getObjects: () => [] };
  it.each<[string, DrawnObject, boolean]>([
    ['a plain opaque object', { opacity: 1, shadow: null, globalCompositeOperation: 'source-over' }, true],
    ['an object with no properties set', {}, true],
    // Fill and stroke would be blended one by one instead of as one picture.
    ['a translucent object', { opacity: 0.5 }, false],
    // Without its cache the stroke would cast a shadow of its own or none.
    ['a shadowed object', { shadow: { blur: 10 } }, false],
    ['a clipped object', { clipPath: {} }, false],
    ['an object composited otherwise', { globalCompositeOperation: 'multiply' }, false],
    ['a group', group, false],
  ])('%s', (_, o, expected) => {
    expect(looksTheSameDrawnStraight(o)).toBe(expected);
  });

  it('leaves the cache of the objects that need it, and gives every object its own setting back', () => {
    // The library's default lives on the prototype; an object's own setting must not replace it for good.
    const inherited = Object.create({ objectCaching: true }) as DrawnObject;
    const plain: DrawnObject = { objectCaching: true };
    const uncached: DrawnObject = { objectCaching: false };
    const faded: DrawnObject = { opacity: 0.4, objectCaching: true };
    const cachesBack = drawStraightWherePossible([inherited, plain, uncached, faded]);
    expect([inherited.objectCaching, plain.objectCaching, uncached.objectCaching, faded.objectCaching]).toEqual([false, false, false, true]);
    cachesBack();
    expect([inherited.objectCaching, plain.objectCaching, uncached.objectCaching, faded.objectCaching]).toEqual([true, true, false, true]);
    expect(Object.prototype.hasOwnProperty.call(inherited, 'objectCaching')).toBe(false);
  });
});

describe('a one-shot drawing of the live canvas', () => {
  it('leaves each object drawn straight its live cache surface and its dirt', () => {
    const surface = { width: 960 };
    const text = { objectCaching: true, _cacheCanvas: surface, _cacheContext: 'ctx', dirty: true };
    const cachesBack = drawStraightWherePossible([text]);
    // What the library does to an object it draws without its cache.
    Object.assign(text, { _cacheCanvas: undefined, _cacheContext: null, dirty: false });
    cachesBack();
    expect(text).toEqual({ objectCaching: true, _cacheCanvas: surface, _cacheContext: 'ctx', dirty: true });
  });
});

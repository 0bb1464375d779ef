import { describe, expect, it } from 'vitest';
import { canvasPatch } from './cardPatch';

const text = (fields: Record<string, unknown> = {}) => ({ type: 'Textbox', pxmId: 't1', text: 'Rubrik', fontSize: 84, top: 100, styles: [], ...fields });
const photo = (fields: Record<string, unknown> = {}) => ({ type: 'Image', pxmId: 'p1', src: 'blob:app://localhost/a', filters: [], ...fields });
const page = (objects: unknown[], fields: Record<string, unknown> = {}) =>
  JSON.stringify({ version: '7.4.0', background: '#ffffff', objects, pxmTemplate: { pageNumber: 3, pageCount: 10 }, ...fields });

describe('canvasPatch', () => {
  const before = page([photo(), text()]);

  it.each([
    ['nothing changed', before, { objects: [] }],
    ['a text typed on, with its fitted size and place', page([photo(), text({ text: 'Rubriken', fontSize: 80, top: 104 })]),
      { objects: [{ index: 1, props: { text: 'Rubriken', fontSize: 80, top: 104 } }] }],
    ['a new background colour', page([photo(), text()], { background: '#101010' }), { objects: [], background: '#101010' }],
    ['an equal nested value written anew', page([photo({ filters: [] }), text({ styles: [] })]), { objects: [] }],
  ])('patches in place: %s', (_name, after, patch) => {
    expect(canvasPatch(before, after)).toEqual(patch);
  });

  it.each([
    ['an object added', page([photo(), text(), text({ pxmId: 't2' })])],
    ['an object removed', page([text()])],
    ['objects in another order', page([text(), photo()])],
    ['another object in the same place', page([photo(), text({ pxmId: 't9' })])],
    ['another kind of object', page([photo(), text({ type: 'IText' })])],
    ['another image source', page([photo({ src: 'blob:app://localhost/b' }), text()])],
    ['a nested value changed', page([photo({ filters: [{ type: 'Grayscale' }] }), text()])],
    ['a value dropped', page([photo(), { type: 'Textbox', pxmId: 't1', text: 'Rubrik', fontSize: 84, styles: [] }])],
    ['a value that becomes a record', page([photo(), text({ top: { x: 1 } })])],
    ['a value new to the object', page([photo(), text({ underline: true })])],
    ['page details changed', page([photo(), text()], { pxmTemplate: { pageNumber: 4, pageCount: 10 } })],
    ['no text of a canvas', 'not json'],
    ['no objects', JSON.stringify({ version: '7.4.0' })],
  ])('loads again: %s', (_name, after) => {
    expect(canvasPatch(before, after)).toBeNull();
  });
});

import { describe, expect, it } from 'vitest';
import { builtInFontFaces, collectCanvasFaces, expandBuiltInFaces, fontDescription } from './faces';

const face = (family: string, weight = '400', style = 'normal') => ({ family, weight, style });

describe('collectCanvasFaces', () => {
  it('resolves each text object against its enclosing objects, in order of first appearance', () => {
    const doc = {
      version: '7.0.0',
      objects: [
        { type: 'textbox', text: 'Rubrik', fontFamily: 'Playfair Display', fontWeight: 700, fontStyle: 'italic' },
        {
          type: 'group',
          fontFamily: 'Geist Mono',
          objects: [
            { type: 'textbox', text: 'inherits the group family' },
            { type: 'textbox', text: 'again, deduplicated' },
            { type: 'textbox', text: 'own weight', fontWeight: '500' },
          ],
        },
        { type: 'rect', fill: '#fff' },
        { type: 'textbox', text: 'Rubrik', fontFamily: 'Playfair Display', fontWeight: 700, fontStyle: 'italic' },
      ],
    };
    expect(collectCanvasFaces(doc)).toEqual([
      face('Playfair Display', '700', 'italic'),
      face('Geist Mono'),
      face('Geist Mono', '500'),
    ]);
  });

  it('counts per-character style overrides, which inherit from their text object', () => {
    const doc = {
      objects: [
        {
          type: 'textbox',
          text: 'Hej då',
          fontFamily: 'EB Garamond',
          styles: [
            { start: 0, end: 3, style: { fontWeight: 'bold' } },
            { start: 4, end: 6, style: { fontStyle: 'italic', fontFamily: 'Fraunces Soft' } },
          ],
        },
      ],
    };
    expect(collectCanvasFaces(doc)).toEqual([
      face('EB Garamond'),
      face('EB Garamond', 'bold'),
      face('Fraunces Soft', '400', 'italic'),
    ]);
  });

  it('splits family lists and strips one pair of quotes', () => {
    const doc = { objects: [{ text: 'x', fontFamily: ` "Playfair Display", Georgia ,, 'serif' ` }] };
    expect(collectCanvasFaces(doc)).toEqual([face('Playfair Display'), face('Georgia'), face('serif')]);
  });

  it('asks for Times New Roman at 400 normal when nothing says otherwise', () => {
    expect(collectCanvasFaces('{"objects":[{"type":"textbox","text":"plain"}]}')).toEqual([face('Times New Roman')]);
  });

  it.each([
    ['no text objects', { objects: [{ type: 'rect' }, { type: 'image', src: 'a.png' }] }],
    ['a non-text family', { objects: [{ fontFamily: 42 }] }],
    ['a bare value', 17],
    ['null', null],
  ])('yields nothing for %s', (_name, doc) => {
    expect(collectCanvasFaces(doc)).toEqual([]);
  });

  it('takes a list of objects as PDF import passes it', () => {
    const mapped = [
      { fontFamily: 'Instrument Serif', fontWeight: '400', fontStyle: 'normal', text: '' },
      { fontFamily: 'Schibsted Grotesk', fontWeight: 600, fontStyle: 'normal', text: '' },
    ];
    expect(collectCanvasFaces(mapped)).toEqual([face('Instrument Serif'), face('Schibsted Grotesk', '600')]);
  });

  it('passes a JSON parse error to the caller', () => {
    expect(() => collectCanvasFaces('{"objects": [')).toThrow(SyntaxError);
  });

  it('walks deeply nested documents without exhausting the stack', () => {
    let node: Record<string, unknown> = { text: 'deep', fontFamily: 'Geist Mono' };
    for (let i = 0; i < 50_000; i++) node = { objects: [node] };
    expect(collectCanvasFaces(node)).toEqual([face('Geist Mono')]);
  });

  it('does not treat inherited object properties as built-in families', () => {
    const faces = expandBuiltInFaces(collectCanvasFaces({ objects: [{ text: 'x', fontFamily: 'constructor' }] }));
    expect(faces).toEqual([face('constructor')]);
  });
});

describe('built-in faces', () => {
  it('carries the eight families', () => {
    expect(Object.keys(builtInFontFaces).sort()).toEqual([
      'Bricolage Display',
      'EB Garamond',
      'Fraunces Soft',
      'Geist Mono',
      'Instrument Serif',
      'Noto Serif Display Condensed',
      'Playfair Display',
      'Schibsted Grotesk',
    ]);
  });

  it('expands a built-in request to the family table and keeps other requests', () => {
    const faces = expandBuiltInFaces([
      face('Schibsted Grotesk', '700'),
      face('Playfair Display', '900', 'italic'),
      face('Georgia', '700'),
    ]);
    expect(faces).toEqual([
      face('Schibsted Grotesk', '400'),
      face('Schibsted Grotesk', '500'),
      face('Schibsted Grotesk', '600'),
      face('Schibsted Grotesk', '700'),
      face('Playfair Display', '400', 'normal'),
      face('Playfair Display', '400', 'italic'),
      face('Georgia', '700'),
    ]);
  });

  it('writes the family of a description as a JSON string', () => {
    expect(fontDescription(face('EB Garamond'))).toBe('normal 400 16px "EB Garamond"');
    expect(fontDescription(face('Odd "name"', 'bold', 'italic'))).toBe('italic bold 16px "Odd \\"name\\""');
  });
});

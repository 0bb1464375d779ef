import { describe, expect, it } from 'vitest';
import { isTabPress, tabStops, tabTarget, topmostModalIndex, type ControlLike, type ModalLike } from './modalFocus';

describe('the topmost open modal', () => {
  const m = (shown: boolean, layer = 0): ModalLike => ({ shown, layer });
  it.each<[string, ModalLike[], number]>([
    ['none open', [], -1],
    ['only hidden ones', [m(false), m(false, 50)], -1],
    ['the last shown in document order among equal layers', [m(true), m(true), m(false)], 1],
    ['a higher stacked one before a lower one', [m(true, 100), m(true, 10)], 0],
    ['a hidden high one does not count', [m(true, 10), m(false, 100)], 0],
  ])('%s', (_name, modals, want) => expect(topmostModalIndex(modals)).toBe(want));
});

describe('the controls Tab stops at', () => {
  const c = (tag: string, more: Partial<ControlLike> = {}): ControlLike => ({ tag, tabIndex: 0, shown: true, ...more });
  it.each<[string, ControlLike[], number[]]>([
    ['shown enabled controls, in order', [c('button'), c('input'), c('a')], [0, 1, 2]],
    ['hidden ones are skipped', [c('button', { shown: false }), c('button')], [1]],
    ['disabled form controls are skipped', [c('button', { disabled: true }), c('select', { disabled: true }), c('textarea')], [2]],
    ['inert ones are skipped', [c('button', { inert: true }), c('button')], [1]],
    ['tabindex -1 and hidden inputs are skipped', [c('div', { tabIndex: -1 }), c('input', { type: 'hidden' }), c('div')], [2]],
    [
      'a radio group is one stop, at its checked button',
      [c('input', { type: 'radio', name: 'g' }), c('input', { type: 'radio', name: 'g', checked: true }), c('button')],
      [1, 2],
    ],
    ['a radio group with none checked stops at its first', [c('input', { type: 'radio', name: 'g' }), c('input', { type: 'radio', name: 'g' })], [0]],
  ])('%s', (_name, controls, want) => expect(tabStops(controls)).toEqual(want));
});

describe('where Tab moves focus inside a modal', () => {
  it.each<[string, number, number | null, boolean, number | null]>([
    ['from the last stop on to the first', 3, 2, false, 0],
    ['Shift+Tab from the first stop back to the last', 3, 0, true, 2],
    ['between two stops the browser moves it', 3, 1, false, null],
    ['Shift+Tab between two stops too', 3, 2, true, null],
    ['from outside the modal Tab goes to the first', 3, null, false, 0],
    ['from outside Shift+Tab goes to the last', 3, null, true, 2],
    ['a single stop stays', 1, 0, false, 0],
    ['inside on no stop the browser moves it', 3, -1, false, null],
    ['no stop at all: nothing to move to', 0, null, false, null],
  ])('%s', (_name, count, current, backwards, want) => expect(tabTarget(count, current, backwards)).toBe(want));
});

describe('a Tab press', () => {
  const k = (key: string, code: string, more: Partial<Record<'ctrlKey' | 'altKey' | 'metaKey', boolean>> = {}) => ({ key, code, ctrlKey: false, altKey: false, metaKey: false, ...more });
  it.each<[string, ReturnType<typeof k>, boolean]>([
    ['Tab', k('Tab', 'Tab'), true],
    ['Shift+Tab as the web view reports it', k('Unidentified', 'Tab'), true],
    ['Ctrl+Tab is not', k('Tab', 'Tab', { ctrlKey: true }), false],
    ['Alt+Tab is not', k('Tab', 'Tab', { altKey: true }), false],
    ['another key is not', k('Enter', 'Enter'), false],
  ])('%s', (_name, e, want) => expect(isTabPress(e)).toBe(want));
});

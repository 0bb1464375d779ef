import { describe, expect, it } from 'vitest';
import { deleteKeyLabel, hasCommandModifier, isDesktopPlatform, shortcutLabel, usesMetaModifier } from './platform';

describe('platform', () => {
  it.each([
    ['linux', true],
    ['macos', true],
    ['browser', false],
    ['ios', false],
    ['', false],
  ])('%s is a desktop platform: %s', (platform, expected) => {
    expect(isDesktopPlatform(platform)).toBe(expected);
  });

  it.each([
    ['linux', { ctrlKey: true, metaKey: false }, true],
    ['linux', { ctrlKey: false, metaKey: true }, false],
    ['linux', { ctrlKey: true, metaKey: true }, false],
    ['macos', { ctrlKey: false, metaKey: true }, true],
    ['macos', { ctrlKey: true, metaKey: false }, false],
  ])('on %s the command modifier of %o is %s', (platform, keys, expected) => {
    expect(hasCommandModifier(keys, platform)).toBe(expected);
  });

  it('labels shortcuts the way the platform writes them', () => {
    expect(shortcutLabel('z', { shift: true }, 'linux')).toBe('Ctrl+Shift+Z');
    expect(shortcutLabel('s', {}, 'linux')).toBe('Ctrl+S');
    expect(shortcutLabel('Enter', { alt: true }, 'linux')).toBe('Ctrl+Alt+Enter');
    expect(shortcutLabel('z', { shift: true }, 'macos')).toBe('⇧⌘Z');
    expect(usesMetaModifier('linux')).toBe(false);
    expect([deleteKeyLabel('linux'), deleteKeyLabel('macos')]).toEqual(['Delete', '⌫']);
  });
});

import { describe, expect, it } from 'vitest';
import { rendersInSoftware } from './rendering';

describe('rendersInSoftware', () => {
  it.each([
    [{ softwareRendering: true }, true],
    [{ softwareRendering: false }, false],
    [{ softwareRendering: 'true' }, false],
    [{ kestroMediaOrigin: 'https://media.example' }, false],
    [undefined, false],
    [null, false],
  ])('%j → %s', (boot, software) => {
    expect(rendersInSoftware(boot)).toBe(software);
  });
});

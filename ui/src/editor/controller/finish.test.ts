import { describe, expect, it } from 'vitest';
import type { RenderedPage } from '../../shell/activeEditor';
import type { EditorController } from './EditorController';
import { finishHook } from './finish';
import type { RenderedPageImage } from './types';

// An editor that draws its two pages and tells what it was handed.
function fakeEditor() {
  const pages = [
    { id: 'a', canvas: JSON.stringify({ background: '#112233', objects: [] }) },
    { id: 'b', canvas: JSON.stringify({ background: 'rgba(0, 0, 0, 0.5)', objects: [] }) },
  ];
  const seen: { busy?: boolean; signal?: AbortSignal } = {};
  const editor = {
    pages,
    async renderAllPages(_side: unknown, busy: boolean, signal?: AbortSignal): Promise<RenderedPageImage[]> {
      Object.assign(seen, { busy, signal });
      return pages.map((p) => ({ pageId: p.id, dataUrl: `data:image/png;base64,${p.id}`, width: 1080, height: 1350, name: p.id }));
    },
  } as unknown as EditorController;
  return { editor, seen };
}

describe("the finish sheet's view of the open editor", () => {
  it('hands on the pages with a plain background only where the page has one, and passes its stop signal', async () => {
    const { editor, seen } = fakeEditor();
    const stop = new AbortController();
    const all: RenderedPage[] = await finishHook(editor).renderPages(stop.signal);
    expect(all.map((p) => [p.pageId, p.src, p.background])).toEqual([
      ['a', 'data:image/png;base64,a', '#112233'],
      ['b', 'data:image/png;base64,b', null],
    ]);
    expect(seen).toEqual({ busy: false, signal: stop.signal });
  });
});

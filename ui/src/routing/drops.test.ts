import { describe, expect, it, vi } from 'vitest';
import type { DragDropPayload } from '../ipc';
import type { ViewId } from '../store';
import { WORK_DRAG_EVENT, WORK_DROP_EVENT, createDropHandler, pasteMakesDesign, type DropEnv } from './drops';

function setup(view: ViewId, intercept = false) {
  const env = {
    view: () => view,
    devicePixelRatio: () => 2,
    showOverlay: vi.fn(),
    dispatch: vi.fn(),
    offerDrop: vi.fn(() => intercept),
    dropMedia: vi.fn(),
    route: vi.fn(),
  } satisfies DropEnv;
  return { env, handle: createDropHandler(env) };
}

const event = (type: DragDropPayload['type'], paths: string[]): DragDropPayload => ({ type, paths, position: { x: 200, y: 100 } });

describe('drag and drop', () => {
  it('shows the overlay outside the work view and remembers a PDF in the set', () => {
    const { env, handle } = setup('mallar');
    handle(event('enter', ['/a.png', '/b.pdf']));
    handle(event('over', ['/a.png', '/b.pdf']));
    expect(env.showOverlay).toHaveBeenLastCalledWith(true, true);
    handle(event('leave', []));
    expect(env.showOverlay).toHaveBeenLastCalledWith(false, true);
    expect(env.dispatch).not.toHaveBeenCalled();
  });

  it('tells the work view where the drag is, in page pixels, and hands it a drop of images', () => {
    const { env, handle } = setup('work');
    handle(event('enter', ['/a.png']));
    expect(env.dispatch).toHaveBeenCalledWith(WORK_DRAG_EVENT, { x: 100, y: 50 });
    expect(env.showOverlay).not.toHaveBeenCalledWith(true, expect.anything());
    handle(event('drop', ['/a.png', '/b.JPG']));
    expect(env.dispatch).toHaveBeenLastCalledWith(WORK_DROP_EVENT, { paths: ['/a.png', '/b.JPG'], x: 100, y: 50 });
    expect(env.route).not.toHaveBeenCalled();
  });

  it('routes a drop on the work view that holds a PDF, after ending the work view drag', () => {
    const { env, handle } = setup('work');
    handle(event('drop', ['/a.png', '/b.png', '/c.pdf']));
    expect(env.dispatch).toHaveBeenCalledWith(WORK_DRAG_EVENT, null);
    expect(env.dispatch).not.toHaveBeenCalledWith(WORK_DROP_EVENT, expect.anything());
    expect(env.route).toHaveBeenCalledWith(['/a.png', '/b.png', '/c.pdf']);
  });

  it('hands media dropped on the start screen to the start screen, films included', () => {
    const { env, handle } = setup('start');
    handle(event('drop', ['/clip.webm', '/doc.pdf', '/a.png']));
    expect(env.dropMedia).toHaveBeenCalledWith(['/clip.webm', '/a.png']);
    expect(env.route).not.toHaveBeenCalled();
  });

  it('lets an interceptor take the drop before anyone else', () => {
    const { env, handle } = setup('work', true);
    handle(event('drop', ['/a.png']));
    expect(env.offerDrop).toHaveBeenCalledWith(['/a.png']);
    expect(env.dispatch).not.toHaveBeenCalled();
    expect(env.route).not.toHaveBeenCalled();
  });
});

describe('pasting an image as a design', () => {
  it.each<[string, Parameters<typeof pasteMakesDesign>, boolean]>([
    ['on the start screen', [{ tagName: 'DIV' }, 'start', false], true],
    ['in a text field of the start screen', [{ tagName: 'INPUT', type: 'text' }, 'start', false], false],
    ['in a text area', [{ tagName: 'TEXTAREA' }, 'mallar', false], false],
    ['in editable text', [{ tagName: 'DIV', isContentEditable: true }, 'start', false], false],
    ['on a checkbox', [{ tagName: 'INPUT', type: 'checkbox' }, 'start', false], true],
    ['in the editor', [null, 'editor', true], false],
    ['in the work view', [null, 'work', false], false],
    ['in the settings with an open design', [null, 'profil', true], false],
    ['in the settings without one', [null, 'profil', false], true],
  ])('%s', (_name, args, expected) => expect(pasteMakesDesign(...args)).toBe(expected));
});

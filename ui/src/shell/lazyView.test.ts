import { describe, expect, it } from 'vitest';
import { Suspense, createElement } from 'react';
import { renderToString } from 'react-dom/server';
import { lazyView } from './lazyView';

const Page = ({ name }: { name: string }) => createElement('p', null, `page ${name}`);
const shown = (view: (props: { name: string }) => React.ReactElement) =>
  renderToString(createElement(Suspense, { fallback: createElement('i', null, 'waiting') }, createElement(view, { name: 'one' })));

describe('lazyView', () => {
  it('shows the placeholder only while the code is missing, and the view at once after', async () => {
    let loads = 0;
    const view = lazyView(
      async () => {
        loads++;
        return { Page };
      },
      (m) => m.Page,
    );
    expect(shown(view)).toContain('waiting');
    await Promise.all([view.load(), view.load()]);
    expect(loads).toBe(1);
    expect(view.module()).not.toBeNull();
    const html = shown(view);
    expect(html).toContain('page one');
    expect(html).not.toContain('waiting');
  });

  it('tries a failed load again on the next call', async () => {
    let fail = true;
    const view = lazyView(
      async () => {
        if (fail) throw new Error('chunk missing');
        return { Page };
      },
      (m) => m.Page,
    );
    view.preload();
    await expect(view.load()).rejects.toThrow('chunk missing');
    expect(view.module()).toBeNull();
    fail = false;
    await view.load();
    expect(shown(view)).toContain('page one');
  });
});

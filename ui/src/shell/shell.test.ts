import { beforeAll, describe, expect, it, vi } from 'vitest';
import { setLanguage } from '../i18n';
import { parseDesignDocument } from '../project';
import { activeEditor, onActiveEditorChange, registerActiveEditor, type EditorHandle } from './activeEditor';
import { commandEffect, listenAppCommands, parseAppCommand, APP_COMMANDS } from './menuCommands';
import { highlightedView } from './rail';
import { SHORTCUT_ROWS, rootKeyAction, shortcutRowLabel, syntheticKeyInit, type KeyLike } from './shortcuts';
import { designTitle, windowTitle } from './windowTitle';

beforeAll(() => setLanguage('en'));

describe('window title', () => {
  const editor = { originalPath: '/home/me/Pictures/.hidden' };
  const read = (json: string) => parseDesignDocument(json, 'fallback').title;
  it.each([
    ['the editor with a titled project', { view: 'editor', editor, projectJson: '{"v":2,"pages":[{}],"title":"Höst"}' }, 'Pixmora — Höst'],
    ['an untitled project falls back to the given file name', { view: 'reel', editor: { originalPath: '/a/b/Summer.v2.pixmora' }, projectJson: '{"v":2,"pages":[{}]}' }, 'Pixmora — fallback'],
    ['an image without a project, its file name without extension', { view: 'work', editor: { originalPath: '/a/photo.final.png' }, projectJson: null }, 'Pixmora — photo.final'],
    ['a leading dot is part of the name', { view: 'editor', editor, projectJson: null }, 'Pixmora — .hidden'],
    ['an unreadable project falls back to the file name', { view: 'editor', editor: { originalPath: '/x/Plan.pixmora' }, projectJson: 'nope' }, 'Pixmora — Plan'],
    ['another view', { view: 'start', editor, projectJson: null }, 'Pixmora'],
    ['no editor record', { view: 'editor', editor: null, projectJson: null }, 'Pixmora'],
  ] as const)('%s', (_name, inputs, title) => expect(windowTitle(inputs, read)).toBe(title));
});

describe('the title read out of a design text', () => {
  const pages = JSON.stringify([{ id: 'p1', canvas: JSON.stringify({ objects: [{ type: 'Textbox', text: '"title": "Fel" } ] {', title: 'Inuti' }] }) }]);
  it.each([
    ['a title written first', '{"v":2,"title":"Höst","pages":[]}', 'Höst'],
    ['a title after pages whose texts hold quotes, brackets and titles of their own', `{"v":2,"pages":${pages},"meta":{"title":"Djup"},"title":"Sist"}`, 'Sist'],
    ['escapes in the title', String.raw`{ "title" : "Sm\u00e5 \"steg\" \\ ", "v": 2 }`, 'Små "steg" \\ '],
    ['a key that only ends in an escaped backslash', String.raw`{"a\\":1,"title":"Ja"}`, 'Ja'],
    ['numbers, literals and white space between members', '{\n "v" : 2 ,\t"ok": true, "n": null, "x": -1.5e3, "title": "Tal" }', 'Tal'],
    ['no title', '{"v":2,"pages":[{"title":"Sida"}]}', ''],
    ['a title that is not text', '{"title":{"sv":"Höst"}}', ''],
    ['an empty object', ' {} ', ''],
  ] as const)('%s', (_name, json, title) => {
    expect(designTitle(json)).toBe(title);
    // The same answer as reading the whole document would give.
    const whole = JSON.parse(json) as { title?: unknown };
    expect(typeof whole.title === 'string' ? whole.title : '').toBe(title);
  });

  it.each([['not an object', '[1]'], ['not JSON', 'nope'], ['cut short', '{"v":2,"pages":[{"canvas":"{']])('throws for %s', (_name, json) => {
    expect(() => designTitle(json)).toThrow();
  });
});

const key = (k: string, mods: Partial<KeyLike> = {}): KeyLike => ({ key: k, metaKey: false, ctrlKey: false, shiftKey: false, altKey: false, ...mods });

describe('shortcuts', () => {
  it.each([
    ['Ctrl+/ on Linux', key('/', { ctrlKey: true }), 'linux', 'toggle-shortcuts'],
    ['Ctrl+? on Linux', key('?', { ctrlKey: true, shiftKey: true }), 'linux', 'toggle-shortcuts'],
    ['Ctrl+O on Linux', key('o', { ctrlKey: true }), 'linux', 'open'],
    ['Ctrl+Shift+O is not open', key('O', { ctrlKey: true, shiftKey: true }), 'linux', null],
    ['Ctrl+V on Linux', key('v', { ctrlKey: true }), 'linux', 'paste'],
    ['Ctrl+Shift+V pastes too', key('V', { ctrlKey: true, shiftKey: true }), 'linux', 'paste'],
    ['Meta+O on Linux is nothing', key('o', { metaKey: true }), 'linux', null],
    ['Command+O on macOS', key('o', { metaKey: true }), 'macos', 'open'],
    ['Ctrl+O on macOS is nothing', key('o', { ctrlKey: true }), 'macos', null],
    ['a plain key', key('o'), 'linux', null],
  ] as const)('%s', (_name, event, platform, action) => expect(rootKeyAction(event, platform)).toBe(action));

  it('presses synthetic keys with the platform modifier, shift only for redo', () => {
    expect(syntheticKeyInit({ key: 'z', shift: true }, 'linux')).toMatchObject({ key: 'z', ctrlKey: true, metaKey: false, shiftKey: true, bubbles: true });
    expect(syntheticKeyInit({ key: 's', shift: false }, 'macos')).toMatchObject({ key: 's', ctrlKey: false, metaKey: true, shiftKey: false });
  });

  it('labels the popover rows with Ctrl on Linux', () => {
    expect(SHORTCUT_ROWS.map((r) => shortcutRowLabel(r, 'linux'))).toEqual([
      'Ctrl+N', 'Ctrl+O', 'Ctrl+S', 'Ctrl+E', 'Ctrl+Z', 'Ctrl+Shift+Z', 'Ctrl+Shift+A', 'Ctrl+/',
    ]);
  });
});

describe('menu commands', () => {
  it('takes only the eleven commands, and only from the menu', () => {
    expect(APP_COMMANDS).toHaveLength(11);
    expect(parseAppCommand({ command: 'save-as', source: 'menu' })).toEqual({ command: 'save-as', source: 'menu' });
    for (const payload of [{ command: 'save-as', source: 'agent' }, { command: 'quit', source: 'menu' }, 'save-as', null, ['save-as']])
      expect(parseAppCommand(payload)).toBeNull();
  });

  it('maps each command onto a key press, a window event or a view change', () => {
    expect(commandEffect('save-as')).toEqual({ kind: 'window-event', name: 'pixmora:command:save-as' });
    expect(commandEffect('all-pages')).toEqual({ kind: 'window-event', name: 'pixmora:command:all-pages' });
    expect(commandEffect('open')).toEqual({ kind: 'key', press: { key: 'o', shift: false } });
    expect(commandEffect('save')).toEqual({ kind: 'key', press: { key: 's', shift: false } });
    expect(commandEffect('export')).toEqual({ kind: 'key', press: { key: 'e', shift: false } });
    expect(commandEffect('undo')).toEqual({ kind: 'key', press: { key: 'z', shift: false } });
    expect(commandEffect('redo')).toEqual({ kind: 'key', press: { key: 'z', shift: true } });
    expect(commandEffect('shortcut-help')).toEqual({ kind: 'shortcuts' });
    expect(commandEffect('settings')).toEqual({ kind: 'settings', scrollToAccount: false });
    expect(commandEffect('account')).toEqual({ kind: 'settings', scrollToAccount: true });
    expect(commandEffect('new-design')).toEqual({ kind: 'new-design' });
  });

  it('listens only inside the shell and drops what the menu never sends', async () => {
    const outside = vi.fn();
    await listenAppCommands(vi.fn(), { insideShell: false, listen: outside });
    expect(outside).not.toHaveBeenCalled();

    let deliver: (payload: unknown) => void = () => {};
    const got = vi.fn();
    await listenAppCommands(got, {
      insideShell: true,
      listen: async (_event, handler) => {
        deliver = handler;
        return () => {};
      },
    });
    deliver({ command: 'undo', source: 'menu' });
    deliver({ command: 'undo', source: 'mcp' });
    expect(got).toHaveBeenCalledTimes(1);
  });
});

describe('active editor registry', () => {
  const handle = (): EditorHandle => ({ getDocument: () => ({}), renderPages: async () => [], setSocial: () => {} });

  it('keeps the newer editor when an older one unregisters late', () => {
    const changes = vi.fn();
    const off = onActiveEditorChange(changes);
    const older = handle();
    const newer = handle();
    const dropOlder = registerActiveEditor(older);
    const dropNewer = registerActiveEditor(newer);
    dropOlder();
    expect(activeEditor()).toBe(newer);
    expect(changes).toHaveBeenCalledTimes(2);
    dropNewer();
    expect(activeEditor()).toBeNull();
    expect(changes).toHaveBeenCalledTimes(3);
    off();
  });
});

describe('start-up rules', () => {
  it('counts "editor" and "reel" as the design in the rail', () => {
    expect(['editor', 'reel', 'work', 'foto', 'profil'].map((v) => highlightedView(v as never))).toEqual(['work', 'work', 'work', 'foto', 'profil']);
  });
});

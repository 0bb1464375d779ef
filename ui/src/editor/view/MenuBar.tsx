// The editor's menu bar with its command bar, and the context menu of the canvas.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { translate } from '../../i18n';
import { deleteKeyLabel, shortcutLabel } from '../../platform';
import { useStore } from '../../store';
import type { ActionName } from '../controller/actions';
import { useEditorUi, useSession } from '../EditorView';
import { Icon } from './icons';
import { menuPlace } from './menuPlace';
import { AiCommandButton } from '../../ai';

interface Item {
  label: string;
  action: ActionName;
  keys?: string;
}

type Entry = Item | 'sep';

function useShortcut() {
  const platform = useStore((s) => s.platform);
  return (key: string, parts: { shift?: boolean; alt?: boolean } = {}) => shortcutLabel(key, parts, platform);
}

function useMenus(): { id: string; title: string; items: Entry[] }[] {
  const k = useShortcut();
  const platform = useStore((s) => s.platform);
  const zen = useEditorUi((s) => s.zen);
  return [
    {
      id: 'image',
      title: translate('editor.menu.image'),
      items: [
        { label: translate('editor.menu.levels'), action: 'openLevels', keys: k('L') },
        { label: translate('editor.menu.curves'), action: 'openCurves', keys: k('M') },
        'sep',
        { label: translate('editor.menu.imageSize'), action: 'imageSize' },
        { label: translate('editor.menu.canvasSize'), action: 'canvasSize' },
        'sep',
        { label: translate('editor.menu.rotateLeft'), action: 'rotateLeft' },
        { label: translate('editor.menu.rotateRight'), action: 'rotateRight' },
        { label: translate('editor.menu.rotate180'), action: 'rotate180' },
        { label: translate('editor.menu.flipHorizontal'), action: 'flipDocH' },
        { label: translate('editor.menu.flipVertical'), action: 'flipDocV' },
        'sep',
        { label: translate('editor.menu.crop'), action: 'selectToolCrop', keys: 'C' },
      ],
    },
    {
      id: 'layer',
      title: translate('editor.menu.layer'),
      items: [
        { label: translate('editor.menu.newTextLayer'), action: 'addText', keys: 'T' },
        { label: translate('editor.menu.newColorFillBehind'), action: 'newColorFillBehind' },
        'sep',
        { label: translate('editor.menu.group'), action: 'groupSelection', keys: k('G') },
        { label: translate('editor.menu.ungroup'), action: 'ungroupSelection', keys: k('G', { shift: true }) },
        { label: translate('editor.menu.duplicateLayer'), action: 'duplicateActive', keys: k('D') },
        { label: translate('editor.menu.deleteLayer'), action: 'deleteActive', keys: deleteKeyLabel(platform) },
      ],
    },
    {
      id: 'filter',
      title: translate('editor.menu.filter'),
      items: [
        { label: translate('editor.menu.gaussianBlur'), action: 'gaussianBlur' },
        { label: translate('editor.adjust.sharpness'), action: 'sharpness' },
        { label: translate('editor.adjust.vignette'), action: 'vignette' },
        { label: translate('editor.menu.desaturate'), action: 'desaturate' },
        'sep',
        { label: translate('editor.menu.autoCorrect'), action: 'autoCorrect' },
      ],
    },
    {
      id: 'view',
      title: translate('editor.menu.view'),
      items: [
        { label: translate('editor.menu.zoomIn'), action: 'zoomIn', keys: k('+') },
        { label: translate('editor.menu.zoomOut'), action: 'zoomOut', keys: k('-') },
        { label: translate('editor.menu.fitWindow'), action: 'fitView', keys: k('0') },
        { label: translate('editor.menu.actualSize'), action: 'zoom100', keys: k('1') },
        'sep',
        { label: translate(zen ? 'editor.menu.showPanels' : 'editor.menu.zenMode'), action: 'toggleZen', keys: 'Tab' },
      ],
    },
  ];
}

export function MenuBar() {
  const { editor, actions } = useSession();
  const [open, setOpen] = useState<string | null>(null);
  const menus = useMenus();
  const historyIndex = useEditorUi((s) => s.historyIndex);
  const historyCount = useEditorUi((s) => s.historyLabels.length);
  const exporting = useEditorUi((s) => s.exporting);
  const kind = useEditorUi((s) => s.kind);
  const pages = useEditorUi((s) => s.pages.length);
  const k = useShortcut();
  const run = (a: ActionName) => {
    setOpen(null);
    actions.run(a);
  };
  return (
    <div className="menu-bar">
      {menus.map((menu) => (
        <div key={menu.id} className="menu-root">
          <button type="button" className={`menu-title${open === menu.id ? ' on' : ''}`} onClick={() => setOpen(open === menu.id ? null : menu.id)} onMouseEnter={() => open && setOpen(menu.id)}>
            {menu.title}
          </button>
          {open === menu.id ? (
            <>
              <div className="menu-catcher" onClick={() => setOpen(null)} />
              <div className="menu-drop" role="menu">
                {menu.items
                  .filter((it) => it === 'sep' || actions.has(it.action))
                  .map((it, i, list) =>
                    it === 'sep' ? (
                      i > 0 && list[i - 1] !== 'sep' && i < list.length - 1 ? <div key={`s${i}`} className="menu-sep" /> : null
                    ) : (
                      <button key={it.action} type="button" role="menuitem" className="menu-item" onClick={() => run(it.action)} data-action={it.action}>
                        <span>{it.label}</span>
                        {it.keys ? <kbd>{it.keys}</kbd> : null}
                      </button>
                    ),
                  )}
              </div>
            </>
          ) : null}
        </div>
      ))}
      <div className="editor-commandbar">
        <button type="button" className="command-icon" title={`${translate('editor.command.undoTitle')} (${k('Z')})`} disabled={historyIndex <= 0 && !editor.canDesignUndo()} onClick={() => actions.run('undo')}>
          <Icon name="undo" size={16} />
        </button>
        <button type="button" className="command-icon" title={`${translate('editor.command.redoTitle')} (${k('Z', { shift: true })})`} disabled={historyIndex >= historyCount - 1} onClick={() => actions.run('redo')}>
          <Icon name="redo" size={16} />
        </button>
        <span className="command-divider" />
        {pages > 1 || kind === 'social' || kind === 'presentation' ? (
          <button type="button" className="command-series" onClick={() => actions.run('showAllPages')}>
            {translate('editor.series.allPages')}
          </button>
        ) : null}
        <AiCommandButton />
        {actions.has('saveProject') ? (
          <button type="button" className="command-save" title={translate('editor.command.saveTitle')} onClick={() => actions.run('saveProject')}>
            {translate('common.save')}
          </button>
        ) : null}
        {actions.has('saveAsTemplate') ? (
          <button type="button" className="command-template" title={translate('editor.command.templateTitle')} onClick={() => actions.run('saveAsTemplate')}>
            {translate('editor.command.template')}
          </button>
        ) : null}
        <button type="button" className="command-export" title={translate('editor.command.exportTitle')} disabled={exporting} onClick={() => actions.run('doExport')}>
          {translate('editor.command.export')}
        </button>
      </div>
    </div>
  );
}

export function ContextMenu() {
  const { editor, actions } = useSession();
  const at = useEditorUi((s) => s.contextMenu);
  const k = useShortcut();
  const platform = useStore((s) => s.platform);
  const menu = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState<{ left: number; top: number } | null>(null);
  useEffect(() => {
    if (!at) return;
    const close = () => editor.ui.setState({ contextMenu: null });
    window.addEventListener('blur', close);
    return () => window.removeEventListener('blur', close);
  }, [at, editor]);
  // Measured before it is painted, so a menu opened low or far right shows whole in the window from its first frame.
  useLayoutEffect(() => {
    const r = menu.current?.getBoundingClientRect();
    setPlace(at && r ? menuPlace(at, { w: r.width, h: r.height }, { w: window.innerWidth, h: window.innerHeight }) : null);
  }, [at]);
  if (!at) return null;
  const items: Item[] = [
    { label: translate('editor.menu.duplicateLayer'), action: 'duplicateActive', keys: k('D') },
    { label: translate('editor.menu.deleteLayer'), action: 'deleteActive', keys: deleteKeyLabel(platform) },
    { label: translate('common.undo'), action: 'undo', keys: k('Z') },
    { label: translate('editor.command.redo'), action: 'redo', keys: k('Z', { shift: true }) },
    { label: translate('editor.ctx.saveProject'), action: 'saveProject', keys: k('S') },
    { label: translate('editor.ctx.saveAs'), action: 'saveProjectAs', keys: k('S', { shift: true, alt: true }) },
    { label: translate('editor.ctx.export'), action: 'doExport', keys: k('E') },
  ];
  const close = () => editor.ui.setState({ contextMenu: null });
  return (
    <>
      <div className="menu-catcher" onClick={close} onContextMenu={(e) => (e.preventDefault(), close())} />
      <div ref={menu} className="menu-drop context-menu" role="menu" style={place ?? { left: at.x, top: at.y }}>
        {items
          .filter((it) => actions.has(it.action))
          .map((it) => (
            <button
              key={it.action}
              type="button"
              role="menuitem"
              className="menu-item"
              onClick={() => {
                close();
                actions.run(it.action);
              }}
            >
              <span>{it.label}</span>
              <kbd>{it.keys}</kbd>
            </button>
          ))}
      </div>
    </>
  );
}

// The tool rail: the working-mode switch, the tools of the mode and the colour pair.
import { translate } from '../../i18n';
import { TOOLS_BY_MODE, type ToolId } from '../canvas/keys';
import { toolAction } from '../controller/actions';
import { useEditorUi, useSession } from '../EditorView';
import { ToolIcon } from './icons';

const GROUP_AFTER: Partial<Record<ToolId, true>> = { move: true, pen: true, crop: true, gradient: true, dodge: true };

export function ToolRail() {
  const { editor, actions, tools } = useSession();
  const mode = useEditorUi((s) => s.mode);
  const tool = useEditorUi((s) => s.tool);
  const fg = useEditorUi((s) => s.options.foreground);
  const bg = useEditorUi((s) => s.options.background);
  const list = TOOLS_BY_MODE[mode];
  return (
    <nav className="tool-rail" aria-label={translate('editor.rail.tools')}>
      <div className="workspace-mode-switch" role="group" aria-label={translate('editor.rail.mode')}>
        {(['design', 'image'] as const).map((m) => (
          <button
            key={m}
            type="button"
            className={mode === m ? 'on' : ''}
            title={translate(m === 'design' ? 'editor.rail.designTitle' : 'editor.rail.photoTitle')}
            onClick={() => editor.setMode(m)}
            data-mode={m}
          >
            <span aria-hidden="true">{m === 'design' ? '◧' : '◐'}</span>
            <span>{translate(m === 'design' ? 'editor.rail.design' : 'editor.rail.photo')}</span>
          </button>
        ))}
      </div>
      <div className="rail-group-wrap">
        {list.map((id) => (
          <div key={id} className="rail-item-wrap">
            <button
              type="button"
              className={`rail-btn${tool === id ? ' on' : ''}`}
              data-tool={id}
              data-tip={translate(`editor.toolTitle.${id}`)}
              aria-label={translate(`editor.toolTitle.${id}`)}
              onClick={() => actions.run(toolAction(id))}
            >
              <ToolIcon tool={id} />
              <span className="rail-caption">{translate(`editor.tool.${id}`)}</span>
            </button>
            {GROUP_AFTER[id] ? <div className="rail-sep" /> : null}
          </div>
        ))}
      </div>
      <div className="rail-colors" title={translate('editor.rail.colorsTitle')}>
        <label className="swatch bg" style={{ background: bg }}>
          <input
            type="color"
            value={bg}
            onChange={(e) => editor.ui.setState((s) => ({ options: { ...s.options, background: e.target.value } }))}
          />
        </label>
        <label className="swatch fg" style={{ background: fg }}>
          <input
            type="color"
            value={fg}
            onChange={(e) => {
              editor.setForeground(e.target.value);
              tools.refreshBrush();
            }}
          />
        </label>
      </div>
    </nav>
  );
}

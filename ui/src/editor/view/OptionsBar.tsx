// The options bar of the current tool: geometry and alignment for the move
// tool, quick texts, shape and stroke settings, brush size and the swatches.
import { useEffect, useState, type ComponentType } from 'react';
import { translate } from '../../i18n';
import { profileById, profileColors } from '../brand';
import { quickTextBox, type QuickText } from '../canvas/drawing';
import type { Alignment } from '../canvas/geometry';
import { alignActive, distributeActive, setGeometry } from '../controller/objectActions';
import type { ToolOptions } from '../controller/types';
import { useEditorUi, useSession } from '../EditorView';

function NumberOption({ label, value, onLive, onCommit }: { label: string; value: number; onLive: (v: number) => void; onCommit: (v: number) => void }) {
  const [text, setText] = useState(String(value));
  useEffect(() => setText(String(value)), [value]);
  return (
    <label className="opt num">
      <span>{label}</span>
      <input
        type="number"
        value={text}
        onChange={(e) => {
          setText(e.target.value);
          const v = Number(e.target.value);
          if (e.target.value !== '' && Number.isFinite(v)) onLive(v);
        }}
        onBlur={(e) => {
          const v = Number(e.target.value);
          if (e.target.value !== '' && Number.isFinite(v)) onCommit(v);
        }}
        onKeyDown={(e) => {
          if (e.key === 'Enter') (e.target as HTMLInputElement).blur();
        }}
      />
    </label>
  );
}

function RangeOption({ label, min, max, value, onChange }: { label: string; min: number; max: number; value: number; onChange: (v: number) => void }) {
  return (
    <label className="opt">
      <span>{label}</span>
      <input type="range" min={min} max={max} value={value} onChange={(e) => onChange(Number(e.target.value))} />
      <span className="opt-value">{value}</span>
    </label>
  );
}

export function Swatches({ onPick, current }: { onPick: (c: string) => void; current?: string }) {
  const brandId = useEditorUi((s) => s.brandProfileId);
  const recent = useEditorUi((s) => s.recentColors);
  const brand = profileColors(profileById(brandId));
  if (brand.length === 0 && recent.length === 0) return null;
  return (
    <div className="swatch-row" title={translate('editor.options.swatchesTitle')}>
      {brand.map((c) => (
        <button key={`b${c}`} type="button" className={`mini-swatch brand${current === c ? ' on' : ''}`} style={{ background: c }} aria-label={c} onClick={() => onPick(c)} />
      ))}
      {recent.map((c) => (
        <button key={`r${c}`} type="button" className={`mini-swatch${current === c ? ' on' : ''}`} style={{ background: c }} aria-label={c} onClick={() => onPick(c)} />
      ))}
    </div>
  );
}

const ALIGNMENTS: { how: Alignment; key: string; glyph: string }[] = [
  { how: 'left', key: 'editor.options.alignLeft', glyph: '⇤' },
  { how: 'center', key: 'editor.options.alignCenterH', glyph: '↔' },
  { how: 'right', key: 'editor.options.alignRight', glyph: '⇥' },
  { how: 'top', key: 'editor.options.alignTop', glyph: '⤒' },
  { how: 'middle', key: 'editor.options.alignCenterV', glyph: '↕' },
  { how: 'bottom', key: 'editor.options.alignBottom', glyph: '⤓' },
];

const toolOptions = new Map<string, ComponentType>();

/** Photo mode adds the options of its tools here. */
export function registerToolOptions(tool: string, options: ComponentType): void {
  toolOptions.set(tool, options);
}

export function OptionsBar() {
  const { editor, tools } = useSession();
  const tool = useEditorUi((s) => s.tool);
  const o = useEditorUi((s) => s.options);
  const selection = useEditorUi((s) => s.selection);
  const set = (patch: Partial<ToolOptions>) => {
    editor.ui.setState((s) => ({ options: { ...s.options, ...patch } }));
    tools.refreshBrush();
  };
  const pickForeground = (c: string) => {
    editor.setForeground(c);
    tools.refreshBrush();
  };
  const parts: React.ReactNode[] = [];

  if (tool === 'move' && selection) {
    const geo = (field: 'left' | 'top' | 'width' | 'height' | 'angle', label: string, value: number) => (
      <NumberOption key={field} label={label} value={value} onLive={(v) => setGeometry(editor, field, v, false)} onCommit={(v) => setGeometry(editor, field, v, true)} />
    );
    parts.push(
      geo('left', 'X', selection.left),
      geo('top', 'Y', selection.top),
      geo('width', translate('editor.options.widthShort'), selection.width),
      geo('height', translate('editor.options.heightShort'), selection.height),
      geo('angle', '°', selection.angle),
      <div key="align" className="opt" role="group" aria-label={translate('editor.options.align')}>
        {ALIGNMENTS.map((a) => (
          <button key={a.how} type="button" className="btn xs" title={translate(a.key)} onClick={() => alignActive(editor, a.how)}>
            {a.glyph}
          </button>
        ))}
      </div>,
    );
    if (selection.multiple) {
      parts.push(
        <div key="distribute" className="opt">
          <button type="button" className="btn xs" title={translate('editor.options.distributeH')} onClick={() => distributeActive(editor, 'x')}>
            ⇹
          </button>
          <button type="button" className="btn xs" title={translate('editor.options.distributeV')} onClick={() => distributeActive(editor, 'y')}>
            ⤊
          </button>
        </div>,
      );
    }
  }

  if (tool === 'text') {
    const quick = (kind: QuickText, key: string) => (
      <button
        key={kind}
        type="button"
        className="btn xs"
        onClick={() => {
          const q = quickTextBox(kind, editor.page);
          tools.addTextBox({ x: q.left, y: q.top }, { width: q.width, fontSize: q.fontSize, fontWeight: q.fontWeight, text: kind === 'body' ? translate('editor.options.bodyText') : undefined });
        }}
      >
        {translate('editor.options.addText', { kind: translate(key) })}
      </button>
    );
    parts.push(
      quick('heading', 'editor.options.heading'),
      quick('subheading', 'editor.options.subheading'),
      quick('body', 'editor.options.bodyText'),
      <Swatches key="sw" current={o.foreground} onPick={pickForeground} />,
    );
  }

  if (tool === 'shape') {
    parts.push(
      <label key="kind" className="opt">
        <span>{translate('editor.options.shape')}</span>
        <select value={o.shapeKind} onChange={(e) => set({ shapeKind: e.target.value as 'rect' | 'ellipse' })}>
          <option value="rect">{translate('editor.layer.rectangle')}</option>
          <option value="ellipse">{translate('editor.layer.ellipse')}</option>
        </select>
      </label>,
      <label key="fill" className="opt check-row">
        <input type="checkbox" checked={o.shapeFill} onChange={(e) => set({ shapeFill: e.target.checked })} />
        <span>{translate('editor.layerPanel.fill')}</span>
        <input type="color" value={o.shapeColor} onChange={(e) => set({ shapeColor: e.target.value })} />
      </label>,
      <label key="stroke" className="opt check-row">
        <input type="checkbox" checked={o.shapeStroke} onChange={(e) => set({ shapeStroke: e.target.checked })} />
        <span>{translate('editor.layerPanel.stroke')}</span>
        <input type="color" value={o.strokeColor} onChange={(e) => set({ strokeColor: e.target.value })} />
      </label>,
      <RangeOption key="sw" label={translate('editor.options.thickness')} min={1} max={80} value={o.strokeWidth} onChange={(v) => set({ strokeWidth: v })} />,
      <Swatches key="sws" current={o.shapeColor} onPick={(c) => set({ shapeColor: c })} />,
    );
  }

  if (tool === 'line' || tool === 'pen' || tool === 'brush') {
    parts.push(<RangeOption key="size" label={translate('common.size')} min={1} max={80} value={Math.min(80, o.brushSize)} onChange={(v) => set({ brushSize: v })} />);
    if (tool === 'brush') parts.push(<RangeOption key="op" label={translate('common.opacity')} min={5} max={100} value={o.brushOpacity} onChange={(v) => set({ brushOpacity: v })} />);
    if (tool === 'line') {
      parts.push(
        <label key="arrow" className="opt check-row">
          <input type="checkbox" checked={o.arrowhead} onChange={(e) => set({ arrowhead: e.target.checked })} />
          <span>{translate('editor.options.arrowhead')}</span>
        </label>,
      );
    }
    if (tool === 'pen') parts.push(<span key="hint" className="opt">{translate('editor.hud.penHint')}</span>);
    parts.push(<Swatches key="sw" current={o.foreground} onPick={pickForeground} />);
  }

  if (tool === 'gradient') {
    parts.push(
      <label key="tt" className="opt check-row">
        <input type="checkbox" checked={o.toTransparent} onChange={(e) => set({ toTransparent: e.target.checked })} />
        <span>{translate('editor.options.toTransparent')}</span>
      </label>,
      <Swatches key="sw" current={o.foreground} onPick={pickForeground} />,
    );
  }

  const Extra = toolOptions.get(tool);
  if (Extra) parts.push(<Extra key="tool-options" />);

  if (parts.length === 0) return null;
  return <div className="options-bar">{parts}</div>;
}

// The inspector: the properties of the selection and the document, the
// photo adjustments, the history, the layers and the export tab.
import { useState, type ComponentType } from 'react';
import { translate } from '../../i18n';
import { NEUTRAL_ADJUST } from '../../project';
import { ADJUST_GROUPS, isNeutral, type AdjustKey } from '../adjust/adjustments';
import { brandProfiles, profileById, profileColors, setActiveProfile } from '../brand';
import {
  fitOriginalText,
  moveLayer,
  placeInCorner,
  removeLayer,
  selectLayer,
  setColorFill,
  setFont,
  setOutline,
  setProps,
  setShadow,
  toggleLayerLock,
  toggleLayerVisible,
} from '../controller/objectActions';
import { autoCorrect, commitAdjust, resetAdjust, setAdjustValue } from '../controller/photoAdjust';
import type { InspectorTab } from '../controller/types';
import { useEditorUi, useSession } from '../EditorView';
import { ExportTab } from './ExportTab';
import { Icon } from './icons';
import { Swatches } from './OptionsBar';

const extraPanels: { media?: ComponentType; document?: ComponentType; photo?: ComponentType; post?: ComponentType } = {};

/** Photo mode, the media library and the post text put their panels into the inspector here ('photo' heads the properties tab). */
export function registerInspectorPanel(slot: 'media' | 'document' | 'photo' | 'post', panel: ComponentType): void {
  extraPanels[slot] = panel;
}

const BLENDS: { value: string; key: string }[] = [
  { value: 'source-over', key: 'editor.blend.normal' },
  { value: 'multiply', key: 'editor.blend.multiply' },
  { value: 'screen', key: 'editor.blend.screen' },
  { value: 'overlay', key: 'editor.blend.overlay' },
  { value: 'darken', key: 'editor.blend.darken' },
  { value: 'lighten', key: 'editor.blend.lighten' },
  { value: 'soft-light', key: 'editor.blend.softLight' },
  { value: 'difference', key: 'editor.blend.difference' },
];

function Slider({ label, min, max, value, onLive, onCommit, unit = '' }: { label: string; min: number; max: number; value: number; onLive(v: number): void; onCommit(): void; unit?: string }) {
  return (
    <label className="slider-row">
      <span>{label}</span>
      <input type="range" min={min} max={max} value={value} onChange={(e) => onLive(Number(e.target.value))} onPointerUp={onCommit} onKeyUp={onCommit} />
      <span>
        {value}
        {unit}
      </span>
    </label>
  );
}

function ObjectPanel() {
  const { editor } = useSession();
  const sel = useEditorUi((s) => s.selection)!;
  const fonts = useEditorUi((s) => s.fontList);
  const live = (props: Record<string, unknown>) => setProps(editor, props, false);
  const commit = (label?: string) => editor.pushHistory(label);
  return (
    <div className="obj-panel" data-selection={sel.type}>
      <Slider label={translate('common.opacity')} min={10} max={100} value={sel.opacity} unit=" %" onLive={(v) => live({ opacity: v / 100 })} onCommit={() => commit()} />
      <label className="field-row">
        <span>{translate('editor.layerPanel.blend')}</span>
        <select value={sel.blend} onChange={(e) => setProps(editor, { globalCompositeOperation: e.target.value })}>
          {BLENDS.map((b) => (
            <option key={b.value} value={b.value}>
              {translate(b.key)}
            </option>
          ))}
        </select>
      </label>
      {sel.text ? (
        <>
          <label className="field-row">
            <span>{translate('common.font')}</span>
            <select value={sel.text.fontFamily} onChange={(e) => void setFont(editor, e.target.value)}>
              {[...new Set([sel.text.fontFamily, ...fonts])].map((f) => (
                <option key={f} value={f}>
                  {f}
                </option>
              ))}
            </select>
          </label>
          <label className="field-row">
            <span>{translate('common.color')}</span>
            <input type="color" value={toHex(sel.text.fill)} onChange={(e) => setProps(editor, { fill: e.target.value })} />
          </label>
          <Swatches current={sel.text.fill} onPick={(c) => setProps(editor, { fill: c })} />
          <label className="field-row">
            <span>{translate('common.size')}</span>
            <input type="number" min={8} max={800} value={Math.round(sel.text.fontSize)} onChange={(e) => live({ fontSize: Math.min(800, Math.max(8, Number(e.target.value) || 8)) })} onBlur={() => commit()} />
          </label>
          <label className="field-row">
            <span>{translate('editor.text.weight')}</span>
            <select value={sel.text.fontWeight >= 700 ? 700 : sel.text.fontWeight >= 600 ? 600 : 400} onChange={(e) => setProps(editor, { fontWeight: Number(e.target.value) })}>
              <option value={400}>{translate('editor.text.weightNormal')}</option>
              <option value={600}>{translate('editor.text.weightSemibold')}</option>
              <option value={700}>{translate('editor.text.weightBold')}</option>
            </select>
          </label>
          <div className="field-row" role="group" aria-label={translate('editor.text.alignment')}>
            <span>{translate('editor.text.alignment')}</span>
            {(['left', 'center', 'right'] as const).map((a) => (
              <button key={a} type="button" className={`btn xs${sel.text!.textAlign === a ? ' on' : ''}`} onClick={() => setProps(editor, { textAlign: a })}>
                {translate(a === 'left' ? 'editor.text.alignLeft' : a === 'center' ? 'editor.text.alignCenter' : 'editor.text.alignRight')}
              </button>
            ))}
          </div>
          <Slider label={translate('editor.text.lineHeight')} min={80} max={220} value={Math.round(sel.text.lineHeight * 100)} unit=" %" onLive={(v) => live({ lineHeight: v / 100 })} onCommit={() => commit('editor.history.text')} />
          <Slider label={translate('editor.text.letterSpacing')} min={-50} max={300} value={Math.round(sel.text.charSpacing / 10)} onLive={(v) => live({ charSpacing: v * 10 })} onCommit={() => commit('editor.history.text')} />
          <label className="field-row check-row">
            <input type="checkbox" checked={!!sel.text.background} onChange={(e) => setProps(editor, { textBackgroundColor: e.target.checked ? '#ffffff' : '' })} />
            <span>{translate('editor.text.background')}</span>
            {sel.text.background ? <input type="color" value={toHex(sel.text.background)} onChange={(e) => setProps(editor, { textBackgroundColor: e.target.value })} /> : null}
          </label>
        </>
      ) : null}
      {sel.type === 'image' ? (
        <div className="field-row" role="group" aria-label={translate('editor.layerPanel.corner')}>
          <span>{translate('editor.layerPanel.corner')}</span>
          {(['tl', 'tr', 'bl', 'br'] as const).map((c) => (
            <button key={c} type="button" className="btn xs" onClick={() => placeInCorner(editor, c)}>
              {c === 'tl' ? '↖' : c === 'tr' ? '↗' : c === 'bl' ? '↙' : '↘'}
            </button>
          ))}
        </div>
      ) : null}
      {sel.path ? (
        <>
          <label className="field-row">
            <span>{translate('editor.layerPanel.stroke')}</span>
            <input type="color" value={toHex(sel.path.stroke)} onChange={(e) => setProps(editor, { stroke: e.target.value })} />
          </label>
          <Slider label={translate('editor.options.thickness')} min={1} max={200} value={Math.round(sel.path.strokeWidth)} onLive={(v) => live({ strokeWidth: v })} onCommit={() => commit()} />
          <label className="field-row check-row">
            <input type="checkbox" checked={!!sel.path.fill} onChange={(e) => setProps(editor, { fill: e.target.checked ? '#ffffff' : '' })} />
            <span>{translate('editor.layerPanel.fill')}</span>
            {sel.path.fill ? <input type="color" value={toHex(sel.path.fill)} onChange={(e) => setProps(editor, { fill: e.target.value })} /> : null}
          </label>
        </>
      ) : null}
      <div className="field-row" role="group">
        <span>{translate('editor.layerPanel.flip')}</span>
        <button type="button" className={`btn xs${sel.flipX ? ' on' : ''}`} onClick={() => setProps(editor, { flipX: !sel.flipX })}>
          ⇋
        </button>
        <button type="button" className={`btn xs${sel.flipY ? ' on' : ''}`} onClick={() => setProps(editor, { flipY: !sel.flipY })}>
          ⥮
        </button>
      </div>
      <label className="field-row check-row">
        <input type="checkbox" checked={sel.shadow.on} onChange={(e) => setShadow(editor, e.target.checked)} />
        <span>{translate('editor.layerPanel.shadow')}</span>
      </label>
      {sel.shadow.on ? (
        <Slider
          label={translate('editor.adjust.blur')}
          min={2}
          max={40}
          value={Math.round(sel.shadow.blur)}
          onLive={(v) => setProps(editor, { shadow: shadowOf(v) }, false)}
          onCommit={() => commit()}
        />
      ) : null}
      {!sel.path ? (
        <>
          <label className="field-row check-row">
            <input type="checkbox" checked={sel.outline.on} onChange={(e) => setOutline(editor, e.target.checked)} />
            <span>{translate('editor.layerPanel.outline')}</span>
            {sel.outline.on ? <input type="color" value={toHex(sel.outline.color)} onChange={(e) => setOutline(editor, true, e.target.value, sel.outline.width)} /> : null}
          </label>
          {sel.outline.on ? (
            <Slider label={translate('editor.options.thickness')} min={1} max={40} value={Math.round(sel.outline.width)} onLive={(v) => setOutline(editor, true, sel.outline.color, v, false)} onCommit={() => commit()} />
          ) : null}
        </>
      ) : null}
    </div>
  );
}

function shadowOf(blur: number) {
  return { color: 'rgba(0,0,0,0.55)', blur, offsetX: 0, offsetY: Math.max(1, 0.35 * blur) };
}

function toHex(color: string): string {
  if (/^#[0-9a-f]{6}$/i.test(color)) return color;
  if (/^#[0-9a-f]{3}$/i.test(color)) return `#${color[1]}${color[1]}${color[2]}${color[2]}${color[3]}${color[3]}`;
  const m = /rgba?\((\d+)\D+(\d+)\D+(\d+)/.exec(color);
  return m ? `#${[m[1], m[2], m[3]].map((v) => Number(v).toString(16).padStart(2, '0')).join('')}` : '#000000';
}

function AdjustPanel() {
  const { editor } = useSession();
  const adjust = useEditorUi((s) => s.adjust);
  const autoOn = useEditorUi((s) => s.autoOn);
  const value = (k: AdjustKey) => (typeof adjust[k] === 'number' ? (adjust[k] as number) : NEUTRAL_ADJUST[k]);
  return (
    <section className="tool-section" data-section="adjust">
      <div className="tool-section-head">
        <h3>{translate('editor.adjust.title')}</h3>
        <button type="button" className={`auto-btn btn xs${autoOn ? ' on' : ''}`} title={translate('editor.adjust.autoTitle')} onClick={() => autoCorrect(editor)}>
          {translate('editor.adjust.auto')}
        </button>
      </div>
      {ADJUST_GROUPS.map((group) => (
        <div key={group.heading} className="adjust-group">
          <div className="adjust-group-label">{translate(group.heading)}</div>
          {group.keys.map(({ key, min, max }) => {
            const v = value(key);
            const bipolar = min < 0;
            const pct = (x: number) => `${((x - min) / (max - min)) * 100}%`;
            const style = bipolar ? ({ '--fill-a': pct(Math.min(0, v)), '--fill-b': pct(Math.max(0, v)) } as React.CSSProperties) : undefined;
            return (
              <label key={key} className={`slider-row adjust-slider${bipolar ? ' bipolar' : ''}`} title={translate('editor.adjust.resetOneTitle')}>
                <span>{translate(`editor.adjust.${key}`)}</span>
                <input
                  type="range"
                  min={min}
                  max={max}
                  value={v}
                  style={style}
                  data-adjust={key}
                  onChange={(e) => setAdjustValue(editor, key, Number(e.target.value))}
                  onPointerUp={() => commitAdjust(editor)}
                  onKeyUp={() => commitAdjust(editor)}
                  onDoubleClick={() => {
                    setAdjustValue(editor, key, 0);
                    commitAdjust(editor);
                  }}
                />
                <span>{v > 0 && bipolar ? `+${v}` : v}</span>
              </label>
            );
          })}
        </div>
      ))}
      <div className="chip-row">
        <button
          type="button"
          className={`chip${adjust.bw ? ' on' : ''}`}
          onClick={() => {
            setAdjustValue(editor, 'bw', !adjust.bw);
            commitAdjust(editor);
          }}
        >
          {translate('editor.adjust.blackAndWhite')}
        </button>
        {!isNeutral(adjust) ? (
          <button type="button" className="chip" onClick={() => resetAdjust(editor)}>
            {translate('editor.adjust.resetAll')}
          </button>
        ) : null}
      </div>
    </section>
  );
}

function HistoryPanel() {
  const { editor } = useSession();
  const labels = useEditorUi((s) => s.historyLabels);
  const index = useEditorUi((s) => s.historyIndex);
  if (labels.length <= 1) return null;
  return (
    <section className="tool-section" data-section="history">
      <h3 title={translate('editor.historyPanel.startTitle')}>{translate('editor.historyPanel.title')}</h3>
      <div className="history-list">
        {labels.map((label, i) => (
          <button key={i} type="button" className={`hist-row${i === index ? ' on' : ''}${i > index ? ' future' : ''}`} onClick={() => void editor.moveHistory(i)}>
            {i === 0 ? translate('editor.historyPanel.start') : translate(label || 'editor.history.change')}
          </button>
        ))}
      </div>
    </section>
  );
}

function DocumentPanel() {
  const { editor } = useSession();
  const brandId = useEditorUi((s) => s.brandProfileId);
  const pages = useEditorUi((s) => s.pages);
  const active = useEditorUi((s) => s.activeIndex);
  const safe = useEditorUi((s) => s.safeZones);
  const kind = useEditorUi((s) => s.kind);
  const page = pages[active];
  const profiles = brandProfiles();
  const profile = profileById(brandId);
  const [name, setName] = useState<string | null>(null);
  const Extra = extraPanels.document;
  const story = page && Math.abs(page.w / page.h - 9 / 16) < 0.012;
  const presenter = page && kind === 'presentation' && page.w > page.h;
  return (
    <section className="tool-section design-only" data-section="document">
      <label className="field-row">
        <span>{translate('editor.inspector.brandProfile')}</span>
        <select
          value={profile?.id ?? ''}
          onChange={(e) => {
            setActiveProfile(e.target.value);
            editor.meta = { ...editor.meta, brandProfileId: e.target.value };
            editor.rebuildFontList();
            editor.publish();
            editor.pushHistory('editor.inspector.brandProfile');
          }}
        >
          {profiles.map((p) => (
            <option key={p.id} value={p.id}>
              {p.name}
            </option>
          ))}
        </select>
      </label>
      {profile ? (
        <div className="active-profile-summary">
          <div className="active-profile-swatches">
            {profileColors(profile)
              .slice(0, 6)
              .map((c) => (
                <span key={c} style={{ background: c }} />
              ))}
          </div>
          <div>
            <div>{translate('editor.inspector.profileSummary', { name: profile.name })}</div>
            <div className="tool-note">
              {profile.headingFont} · {profile.bodyFont}
            </div>
          </div>
        </div>
      ) : null}
      {page ? (
        <label className="field-row page-name-field">
          <span>{translate('editor.inspector.pageName')}</span>
          <input
            type="text"
            value={name ?? page.name}
            onChange={(e) => setName(e.target.value)}
            onBlur={() => {
              if (name !== null) editor.renamePage(active, name);
              setName(null);
            }}
          />
        </label>
      ) : null}
      {story || presenter ? (
        <button type="button" className={`safe-zone-toggle${safe ? ' on' : ''}${presenter ? ' presentation-safe' : ''}`} onClick={() => editor.setSafeZones(!safe)}>
          <span className="safe-zone-mark" />
          <span>{translate(presenter ? 'editor.inspector.presenterZone' : 'editor.inspector.storySafeZone')}</span>
          <span className="mono">{translate(safe ? 'common.on' : 'common.off')}</span>
        </button>
      ) : null}
      {Extra ? <Extra /> : null}
    </section>
  );
}

function FillPanel() {
  const { editor } = useSession();
  const fillColor = useEditorUi((s) => s.fillColor);
  return (
    <section className="tool-section" data-section="fill">
      <label className="field-row check-row">
        <input type="checkbox" checked={fillColor !== null} onChange={(e) => setColorFill(editor, e.target.checked ? editor.ui.getState().options.background : null)} />
        <span>{translate('editor.background.addFill')}</span>
        {fillColor !== null ? <input type="color" value={toHex(fillColor)} onChange={(e) => setColorFill(editor, e.target.value)} /> : null}
      </label>
    </section>
  );
}

function OutgrownTexts() {
  const { editor } = useSession();
  const ids = useEditorUi((s) => s.outgrownTexts);
  if (ids.length === 0) return null;
  return (
    <section className="tool-section" data-section="overflow">
      <h3>{translate('editor.overflow.title')}</h3>
      <p className="tool-note">{translate('editor.overflow.body')}</p>
      {ids.map((id, i) => (
        <button key={id} type="button" className="btn xs" title={translate('editor.overflow.label')} onClick={() => fitOriginalText(editor, id)}>
          {translate('editor.overflow.fit')}
          {ids.length > 1 ? ` ${i + 1}` : ''}
        </button>
      ))}
    </section>
  );
}

function LayersTab() {
  const { editor } = useSession();
  const layers = useEditorUi((s) => s.layers);
  return (
    <section className="tool-section grow" data-section="layers">
      <div className="layer-list">
        {layers.map((l) => (
          <div key={l.id} className={`layer-row${l.selected ? ' on' : ''}${l.visible ? '' : ' dim'}`} data-layer={l.id}>
            <button type="button" className="layer-eye" title={translate(l.visible ? 'editor.layerPanel.hideLayer' : 'editor.layerPanel.showLayer')} onClick={() => toggleLayerVisible(editor, l.id)}>
              {l.visible ? '●' : '○'}
            </button>
            <button type="button" className="layer-name" onClick={() => selectLayer(editor, l.id)}>
              {l.label}
            </button>
            <span className="layer-actions">
              <button type="button" className={l.locked ? 'on' : ''} title={translate(l.locked ? 'editor.layerPanel.unlock' : 'editor.layerPanel.lock')} onClick={() => toggleLayerLock(editor, l.id)}>
                <Icon name={l.locked ? 'lock' : 'unlock'} size={12} />
              </button>
              <button type="button" title={translate('editor.layerPanel.moveUp')} onClick={() => moveLayer(editor, l.id, 'up')}>
                ↑
              </button>
              <button type="button" title={translate('editor.layerPanel.moveDown')} onClick={() => moveLayer(editor, l.id, 'down')}>
                ↓
              </button>
              <button type="button" title={translate('common.remove')} onClick={() => removeLayer(editor, l.id)}>
                ×
              </button>
            </span>
          </div>
        ))}
        {layers.length === 0 ? <p className="tool-note">{translate('editor.layerPanel.none')}</p> : null}
      </div>
    </section>
  );
}

function MediaTab() {
  const Panel = extraPanels.media;
  if (Panel) return <Panel />;
  return (
    <section className="tool-section grow">
      <div className="empty-library">
        <strong>{translate('editor.media.emptyTitle')}</strong>
        <p>{translate('editor.media.emptyBody')}</p>
      </div>
    </section>
  );
}

export function Inspector() {
  const { editor } = useSession();
  const tab = useEditorUi((s) => s.tab);
  const mode = useEditorUi((s) => s.mode);
  const selection = useEditorUi((s) => s.selection);
  const hasBase = useEditorUi((s) => s.hasBase);
  const layerCount = useEditorUi((s) => s.layers.length);
  const kind = useEditorUi((s) => s.kind);
  const tabs: { id: InspectorTab; key: string }[] = [
    { id: 'design', key: 'editor.inspector.properties' },
    { id: 'media', key: 'editor.inspector.media' },
    { id: 'layers', key: 'editor.inspector.layers' },
    { id: 'export', key: 'editor.command.export' },
  ];
  return (
    <aside className="tools" aria-label={translate('editor.inspector.label')}>
      <div className="inspector-head">
        <div className="inspector-tabs" role="tablist">
          {tabs.map((t) => (
            <button key={t.id} type="button" role="tab" aria-selected={tab === t.id} className={`inspector-tab${tab === t.id ? ' on' : ''}`} data-tab={t.id} onClick={() => editor.ui.setState({ tab: t.id })}>
              {translate(t.key)}
              {t.id === 'layers' ? <span className="tab-count">{layerCount}</span> : null}
            </button>
          ))}
        </div>
      </div>
      <div className="inspector-scroll">
        {tab === 'design' ? (
          <>
            {extraPanels.photo ? <extraPanels.photo /> : null}
            {selection && !selection.multiple ? (
              <section className="tool-section" data-section="object">
                <ObjectPanel />
              </section>
            ) : null}
            <OutgrownTexts />
            {mode === 'image' && hasBase ? <AdjustPanel /> : null}
            <DocumentPanel />
            {extraPanels.post && kind !== 'presentation' ? <extraPanels.post /> : null}
            <FillPanel />
            <HistoryPanel />
          </>
        ) : null}
        {tab === 'media' ? <MediaTab /> : null}
        {tab === 'layers' ? <LayersTab /> : null}
        {tab === 'export' ? <ExportTab /> : null}
      </div>
    </aside>
  );
}

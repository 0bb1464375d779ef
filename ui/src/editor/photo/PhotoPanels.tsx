// Photo mode's panels: the selection, the crop frame, the background, the page
// transforms, the empty state without a base image; the options of the raster
// tools; the image-size and canvas-size dialogs.
import { useEffect, useRef, useState } from 'react';
import { useStore as useZustand } from 'zustand';
import { decimalText, translate } from '../../i18n';
import type { EditorController } from '../controller/EditorController';
import { useEditorUi, useSession } from '../EditorView';
import { applyCrop, cancelCrop, startCrop, straighten } from './crop';
import { removeBackground } from './background';
import { CROP_RATIOS, FEATHER_MAX, RASTER_BRUSH_MAX, RASTER_BRUSH_MIN, STRAIGHTEN_MAX, STRAIGHTEN_STEP, SIZE_MAX, SIZE_MIN, linkedSide, pageSide } from './rules';
import { clearSelection, cropToSelection, eraseSelection, fillSelection, keepSubject, selectionToLayer } from './selection';
import { photoOf, type PhotoUi } from './session';
import { flipPage, resizeCanvas, resizeImage, rotatePage } from './transforms';
import { insertImageOrLogo } from '../images/editorImages';
import './photo.css';

function usePhoto<T>(editor: EditorController, select: (s: PhotoUi) => T): T {
  return useZustand(photoOf(editor).ui, select);
}

function SelectionPanel() {
  const { editor } = useSession();
  const selection = usePhoto(editor, (s) => s.selection);
  const feather = usePhoto(editor, (s) => s.feather);
  const fg = useEditorUi((s) => s.options.foreground);
  if (!selection) return null;
  const subject = selection.kind === 'subject';
  const size =
    selection.kind === 'marquee'
      ? `${Math.round(selection.rect.w)} × ${Math.round(selection.rect.h)} px`
      : selection.kind === 'lasso'
        ? translate('editor.select.points', { n: selection.points.length })
        : translate('editor.select.area', { w: selection.w, h: selection.h });
  return (
    <section className="tool-section photo-selection" data-section="selection" data-kind={selection.kind}>
      <h3>{translate(subject ? 'editor.select.title' : 'editor.history.selection')}</h3>
      <p className="tool-note" data-size>
        {size}
      </p>
      {!subject ? (
        <label className="slider-row">
          <span>{translate('editor.select.feather')}</span>
          <input type="range" min={0} max={FEATHER_MAX} value={feather} onChange={(e) => photoOf(editor).ui.setState({ feather: Number(e.target.value) })} />
          <span>{feather === 0 ? translate('editor.select.off') : `${feather} px`}</span>
        </label>
      ) : null}
      <div className="chip-row">
        <button type="button" className="btn xs" data-act="erase" title={translate('editor.select.eraseTitle')} onClick={() => void eraseSelection(editor)}>
          {translate('editor.select.erase')}
        </button>
        {subject ? (
          <button type="button" className="btn xs" data-act="keep" onClick={() => void keepSubject(editor)}>
            {translate('editor.select.keep')}
          </button>
        ) : null}
        <button
          type="button"
          className="btn xs"
          data-act="fill"
          title={translate(subject ? 'editor.select.fillAreaTitle' : 'editor.select.fillSelectionTitle', { color: fg })}
          onClick={() => void fillSelection(editor, fg)}
        >
          <span className="fill-dot" style={{ background: fg }} />
          {translate('editor.select.fill')}
        </button>
        <button
          type="button"
          className="btn xs"
          data-act="layer"
          title={translate(subject ? 'editor.select.toLayerSubjectTitle' : 'editor.select.toLayerSelectionTitle')}
          onClick={() => void selectionToLayer(editor)}
        >
          {translate('editor.select.toLayer')}
        </button>
        <button type="button" className="btn xs" data-act="crop" onClick={() => void cropToSelection(editor)}>
          {translate('editor.select.cropTo')}
        </button>
        <button type="button" className="btn xs" data-act="cancel" onClick={() => clearSelection(photoOf(editor))}>
          {translate('common.cancel')}
        </button>
      </div>
    </section>
  );
}

function CropPanel() {
  const { editor } = useSession();
  const open = usePhoto(editor, (s) => s.cropOpen);
  const ratio = usePhoto(editor, (s) => s.cropRatio);
  const angle = usePhoto(editor, (s) => s.straighten);
  const hasBase = useEditorUi((s) => s.hasBase);
  if (!open) return null;
  return (
    <section className="tool-section photo-crop" data-section="crop">
      <h3>{translate('editor.menu.crop')}</h3>
      <div className="chip-row" role="group">
        {CROP_RATIOS.map((r) => (
          <button key={r} type="button" className={`chip${ratio === r ? ' on' : ''}`} data-ratio={r} onClick={() => startCrop(editor, r)}>
            {r === 'free' ? translate('editor.crop.free') : r}
          </button>
        ))}
      </div>
      {hasBase ? (
        <label className="slider-row">
          <span>{translate('editor.crop.straighten')}</span>
          <input
            type="range"
            min={-STRAIGHTEN_MAX}
            max={STRAIGHTEN_MAX}
            step={STRAIGHTEN_STEP}
            value={angle}
            data-straighten
            onChange={(e) => straighten(editor, Number(e.target.value))}
          />
          <span>{`${decimalText(angle)}°`}</span>
        </label>
      ) : null}
      <div className="modal-actions">
        <button type="button" className="btn" onClick={() => cancelCrop(editor)}>
          {translate('common.cancel')}
        </button>
        <button type="button" className="btn primary" data-act="apply-crop" onClick={() => applyCrop(editor)}>
          {translate('editor.crop.apply')}
        </button>
      </div>
    </section>
  );
}

function BackgroundPanel() {
  const { editor } = useSession();
  const trim = usePhoto(editor, (s) => s.trim);
  return (
    <section className="tool-section" data-section="background">
      <h3>{translate('common.background')}</h3>
      <button type="button" className="btn xs" data-act="remove-bg" title={translate('editor.background.removeTitle')} onClick={() => void removeBackground(editor, photoOf(editor).ui.getState().trim)}>
        {translate('editor.background.remove')}
      </button>
      <label className="field-row check-row">
        <input type="checkbox" checked={trim} onChange={(e) => photoOf(editor).ui.setState({ trim: e.target.checked })} />
        <span>{translate('editor.background.trim')}</span>
      </label>
    </section>
  );
}

function TransformsPanel() {
  const { editor } = useSession();
  const open = (dialog: 'imageSize' | 'canvasSize') => photoOf(editor).ui.setState({ dialog });
  return (
    <section className="tool-section photo-transforms" data-section="transforms">
      <div className="chip-row">
        <button type="button" className="btn xs" title={translate('editor.menu.rotateLeft')} onClick={() => rotatePage(editor, 'left')}>
          ⟲
        </button>
        <button type="button" className="btn xs" title={translate('editor.menu.rotateRight')} onClick={() => rotatePage(editor, 'right')}>
          ⟳
        </button>
        <button type="button" className="btn xs" title={translate('editor.inspector.flipDocH')} onClick={() => flipPage(editor, 'x')}>
          ⇋
        </button>
        <button type="button" className="btn xs" title={translate('editor.inspector.flipDocV')} onClick={() => flipPage(editor, 'y')}>
          ⥮
        </button>
        <button type="button" className="btn xs" title={translate('editor.inspector.imageSizeTitle')} onClick={() => open('imageSize')}>
          {translate('editor.inspector.sizeButton')}
        </button>
        <button type="button" className="btn xs" title={translate('editor.inspector.canvasSizeTitle')} onClick={() => open('canvasSize')}>
          {translate('editor.inspector.canvasButton')}
        </button>
      </div>
    </section>
  );
}

function EmptyPhoto() {
  const { editor } = useSession();
  return (
    <section className="tool-section photo-empty" data-section="photo-empty">
      <p>{translate('editor.photo.emptyBody')}</p>
      <div className="chip-row">
        <button type="button" className="btn xs primary" onClick={() => void insertImageOrLogo(editor)}>
          {translate('editor.photo.addImage')}
        </button>
        <button type="button" className="btn xs" onClick={() => editor.setMode('design')}>
          {translate('editor.photo.backToDesign')}
        </button>
      </div>
    </section>
  );
}

/** The head of the properties tab in photo mode. */
export function PhotoPanels() {
  const { editor } = useSession();
  const mode = useEditorUi((s) => s.mode);
  const hasBase = useEditorUi((s) => s.hasBase);
  const selection = usePhoto(editor, (s) => s.selection);
  if (mode !== 'image') return selection ? <SelectionPanel /> : null;
  if (!hasBase) {
    return (
      <>
        <SelectionPanel />
        <EmptyPhoto />
        <TransformsPanel />
      </>
    );
  }
  return (
    <>
      <SelectionPanel />
      <CropPanel />
      <BackgroundPanel />
      <TransformsPanel />
    </>
  );
}

// ---------------------------------------------------------------- tool options

function Range({ label, min, max, value, shown, onChange }: { label: string; min: number; max: number; value: number; shown?: string; onChange(v: number): void }) {
  return (
    <label className="opt">
      <span>{label}</span>
      <input type="range" min={min} max={max} value={value} onChange={(e) => onChange(Number(e.target.value))} />
      <span className="opt-value">{shown ?? value}</span>
    </label>
  );
}

export function BrushOptions({ dodge = false, clone = false }: { dodge?: boolean; clone?: boolean }) {
  const { editor } = useSession();
  const o = useEditorUi((s) => s.options);
  const mode = usePhoto(editor, (s) => s.dodgeMode);
  const hasSource = usePhoto(editor, (s) => s.hasCloneSource);
  const set = (patch: Partial<typeof o>) => editor.ui.setState((s) => ({ options: { ...s.options, ...patch } }));
  const size = Math.min(RASTER_BRUSH_MAX, Math.max(RASTER_BRUSH_MIN, o.brushSize));
  return (
    <>
      <Range label={translate('common.size')} min={RASTER_BRUSH_MIN} max={RASTER_BRUSH_MAX} value={size} onChange={(v) => set({ brushSize: v })} />
      <Range
        label={translate('editor.options.softness')}
        min={0}
        max={100}
        value={o.brushHardness}
        shown={o.brushHardness === 100 ? translate('editor.options.hard') : `${o.brushHardness} %`}
        onChange={(v) => set({ brushHardness: v })}
      />
      <Range label={translate('common.opacity')} min={5} max={100} value={o.brushOpacity} onChange={(v) => set({ brushOpacity: v })} />
      {dodge ? (
        <div className="opt" role="group" aria-label={translate('editor.options.mode')}>
          {(['dodge', 'burn'] as const).map((m) => (
            <button key={m} type="button" className={`btn xs${mode === m ? ' on' : ''}`} data-dodge={m} onClick={() => photoOf(editor).ui.setState({ dodgeMode: m })}>
              {translate(m === 'dodge' ? 'editor.options.dodge' : 'editor.options.burn')}
            </button>
          ))}
        </div>
      ) : null}
      {clone && !hasSource ? <span className="opt">{translate('editor.toast.cloneAltClick')}</span> : null}
    </>
  );
}

// ---------------------------------------------------------------- size dialogs

function SizeDialog({ editor, kind }: { editor: EditorController; kind: 'imageSize' | 'canvasSize' }) {
  const page = editor.page;
  const [w, setW] = useState(String(Math.round(page.w)));
  const [h, setH] = useState(String(Math.round(page.h)));
  const [keep, setKeep] = useState(true);
  const first = useRef<HTMLInputElement>(null);
  const close = () => photoOf(editor).ui.setState({ dialog: null });
  const apply = () => {
    const nw = pageSide(w);
    const nh = pageSide(h);
    close();
    if (kind === 'imageSize') resizeImage(editor, nw, nh);
    else resizeCanvas(editor, nw, nh);
  };
  const latest = useRef({ apply, close });
  latest.current = { apply, close };
  useEffect(() => {
    first.current?.focus();
    first.current?.select();
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape' || e.key === 'Enter') {
        e.preventDefault();
        e.stopImmediatePropagation();
        if (e.key === 'Enter') latest.current.apply();
        else latest.current.close();
      }
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, []);
  const linked = kind === 'imageSize' && keep;
  const changeW = (v: string) => {
    setW(v);
    if (linked && Number.isFinite(Number(v)) && v.trim() !== '') setH(String(linkedSide(Number(v), page.w, page.h)));
  };
  const changeH = (v: string) => {
    setH(v);
    if (linked && Number.isFinite(Number(v)) && v.trim() !== '') setW(String(linkedSide(Number(v), page.h, page.w)));
  };
  const factor = (f: number) => {
    setW(String(pageSide(Math.round(page.w * f))));
    setH(String(pageSide(Math.round(page.h * f))));
  };
  return (
    <div className="modal-overlay" onMouseDown={(e) => e.target === e.currentTarget && close()}>
      <div className="modal-card size-card" role="dialog" aria-modal="true" data-dialog={kind}>
        <h3>{translate(kind === 'imageSize' ? 'editor.resizeDialog.title' : 'editor.canvasDialog.title')}</h3>
        <p className="tool-note">{`${Math.round(page.w)} × ${Math.round(page.h)} px`}</p>
        <div className="size-fields">
          <label className="field-row">
            <span>{translate('editor.options.widthShort')}</span>
            <input ref={first} type="number" min={SIZE_MIN} max={SIZE_MAX} value={w} data-field="w" onChange={(e) => changeW(e.target.value)} />
          </label>
          <label className="field-row">
            <span>{translate('editor.options.heightShort')}</span>
            <input type="number" min={SIZE_MIN} max={SIZE_MAX} value={h} data-field="h" onChange={(e) => changeH(e.target.value)} />
          </label>
        </div>
        {kind === 'imageSize' ? (
          <>
            <label className="field-row check-row">
              <input type="checkbox" checked={keep} onChange={(e) => setKeep(e.target.checked)} />
              <span>{translate('editor.resizeDialog.keepRatio')}</span>
            </label>
            <div className="chip-row">
              <button type="button" className="chip" onClick={() => factor(0.5)}>
                50 %
              </button>
              <button type="button" className="chip" onClick={() => factor(2)}>
                200 %
              </button>
            </div>
          </>
        ) : null}
        <div className="modal-actions">
          <button type="button" className="btn" onClick={close}>
            {translate('common.cancel')}
          </button>
          <button type="button" className="btn primary" data-act="apply-size" onClick={apply}>
            {translate('editor.dialog.apply')}
          </button>
        </div>
      </div>
    </div>
  );
}

/** The open size dialog of the editor shown, if any. */
export function PhotoDialogs() {
  const { editor } = useSession();
  const dialog = usePhoto(editor, (s) => s.dialog);
  if (!dialog) return null;
  return <SizeDialog key={dialog} editor={editor} kind={dialog} />;
}

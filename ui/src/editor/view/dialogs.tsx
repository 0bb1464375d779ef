// The editor's dialogs: levels, curves, creating pages from text, format
// variants and the page overview.
import { useEffect, useMemo, useRef, useState } from 'react';
import { translate } from '../../i18n';
import { NEUTRAL_ADJUST } from '../../project';
import { IDENTITY_CURVE, applyLut, curveLut, histogramBars, levelsGamma, luminanceHistogram, moveCurvePoint, type CurvePoint } from '../adjust/adjustments';
import { samplePixels } from '../adjust/canvasAdjust';
import { applyAdjust, applyCurve, commitAdjust, imageHistogram, rasterTarget } from '../controller/photoAdjust';
import { FORMAT_VARIANTS, PRESELECTED_VARIANTS, isSameFormat, splitSlides } from '../session/pages';
import { twoDigits } from '../export/rules';
import { useEditorUi, useSession } from '../EditorView';

function useDialogKeys(onEnter: () => void, onEscape: () => void) {
  const enter = useRef(onEnter);
  const escape = useRef(onEscape);
  enter.current = onEnter;
  escape.current = onEscape;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        e.stopImmediatePropagation();
        escape.current();
      } else if (e.key === 'Enter' && !(e.target instanceof HTMLTextAreaElement)) {
        e.preventDefault();
        e.stopImmediatePropagation();
        enter.current();
      }
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, []);
}

function Modal({ className, onOutside, children }: { className: string; onOutside: () => void; children: React.ReactNode }) {
  return (
    <div className="modal-overlay" onMouseDown={(e) => e.target === e.currentTarget && onOutside()}>
      <div className={`modal-card ${className}`} role="dialog" aria-modal="true">
        {children}
      </div>
    </div>
  );
}

function drawBars(canvas: HTMLCanvasElement | null, bins: number[] | null, color: string, scaled: boolean) {
  if (!canvas) return;
  const ctx = canvas.getContext('2d');
  if (!ctx) return;
  ctx.clearRect(0, 0, canvas.width, canvas.height);
  if (!bins) return;
  const heights = scaled ? histogramBars(bins, canvas.height) : bins.map((n) => (n / Math.max(1, ...bins)) * canvas.height);
  const w = canvas.width / bins.length;
  ctx.fillStyle = color;
  heights.forEach((h, i) => ctx.fillRect(i * w, canvas.height - h, Math.max(1, w - 1), h));
}

function LevelsDialog() {
  const { editor } = useSession();
  const start = useMemo(() => ({ ...editor.adjust }), [editor]);
  const adjust = useEditorUi((s) => s.adjust);
  const hist = useRef<HTMLCanvasElement>(null);
  useEffect(() => drawBars(hist.current, imageHistogram(editor.base, 160), 'rgba(232,168,124,0.75)', true), [editor]);
  const close = () => editor.ui.setState({ dialog: null });
  const cancel = () => {
    applyAdjust(editor, start);
    close();
  };
  const ok = () => {
    commitAdjust(editor, 'editor.history.levels');
    close();
  };
  useDialogKeys(ok, cancel);
  const set = (key: 'lvBlack' | 'lvGamma' | 'lvWhite', v: number) => applyAdjust(editor, { ...editor.adjust, [key]: v });
  const value = (k: 'lvBlack' | 'lvGamma' | 'lvWhite') => (typeof adjust[k] === 'number' ? (adjust[k] as number) : NEUTRAL_ADJUST[k]);
  return (
    <Modal className="levels-card" onOutside={cancel}>
      <h3>{translate('editor.menu.levels')}</h3>
      <canvas ref={hist} className="levels-hist" width={272} height={110} />
      <label className="slider-row">
        <span>{translate('editor.levels.black')}</span>
        <input type="range" min={0} max={100} value={value('lvBlack')} onChange={(e) => set('lvBlack', Number(e.target.value))} />
        <span>{value('lvBlack')}</span>
      </label>
      <label className="slider-row">
        <span>{translate('editor.levels.gamma')}</span>
        <input type="range" min={0} max={100} value={value('lvGamma')} onChange={(e) => set('lvGamma', Number(e.target.value))} />
        <span>{levelsGamma(value('lvGamma')).toFixed(2)}</span>
      </label>
      <label className="slider-row">
        <span>{translate('editor.levels.white')}</span>
        <input type="range" min={0} max={100} value={value('lvWhite')} onChange={(e) => set('lvWhite', Number(e.target.value))} />
        <span>{value('lvWhite')}</span>
      </label>
      <div className="modal-actions">
        <button type="button" className="btn" onClick={() => applyAdjust(editor, { ...editor.adjust, lvBlack: 0, lvGamma: 50, lvWhite: 0 })}>
          {translate('editor.dialog.reset')}
        </button>
        <button type="button" className="btn" onClick={cancel}>
          {translate('common.cancel')}
        </button>
        <button type="button" className="btn primary" onClick={ok}>
          {translate('editor.dialog.ok')}
        </button>
      </div>
    </Modal>
  );
}

const PLOT = 252;
const MARGIN = 8;
const PICK_RADIUS = 14;

function CurvesDialog() {
  const { editor } = useSession();
  const target = useMemo(() => rasterTarget(editor), [editor]);
  const [points, setPoints] = useState<CurvePoint[]>(() => IDENTITY_CURVE.map((p) => ({ ...p })));
  const [dragging, setDragging] = useState<number | null>(null);
  const plot = useRef<HTMLCanvasElement>(null);
  const preview = useRef<HTMLCanvasElement>(null);
  const lut = useMemo(() => curveLut(points), [points]);
  const bins = useMemo(() => {
    if (!target) return null;
    const px = samplePixels(target.getElement() as CanvasImageSource, 128, 128);
    return px ? luminanceHistogram(px) : null;
  }, [target]);
  const source = useMemo(() => {
    if (!target) return null;
    const el = target.getElement() as HTMLImageElement | HTMLCanvasElement;
    const w = (el as HTMLImageElement).naturalWidth || el.width;
    const h = (el as HTMLImageElement).naturalHeight || el.height;
    const s = Math.min(PLOT / w, 158 / h);
    return samplePixels(el, Math.max(1, Math.round(w * s)), Math.max(1, Math.round(h * s))) ? { el, w: Math.max(1, Math.round(w * s)), h: Math.max(1, Math.round(h * s)) } : null;
  }, [target]);

  const inner = PLOT - 2 * MARGIN;
  const toCanvas = (p: CurvePoint) => ({ x: MARGIN + p.x * inner, y: MARGIN + (1 - p.y) * inner });
  const fromCanvas = (x: number, y: number) => ({ x: (x - MARGIN) / inner, y: 1 - (y - MARGIN) / inner });

  useEffect(() => {
    const c = plot.current?.getContext('2d');
    if (!c) return;
    c.fillStyle = '#14100d';
    c.fillRect(0, 0, PLOT, PLOT);
    if (bins) {
      const largest = Math.max(1, ...bins);
      c.fillStyle = 'rgba(255,255,255,0.12)';
      const w = inner / bins.length;
      bins.forEach((n, i) => {
        const h = (n / largest) * inner;
        c.fillRect(MARGIN + i * w, MARGIN + inner - h, Math.max(1, w - 0.5), h);
      });
    }
    c.strokeStyle = 'rgba(255,255,255,0.10)';
    c.lineWidth = 1;
    for (let q = 1; q < 4; q++) {
      const v = MARGIN + (q / 4) * inner;
      c.beginPath();
      c.moveTo(v, MARGIN);
      c.lineTo(v, MARGIN + inner);
      c.moveTo(MARGIN, v);
      c.lineTo(MARGIN + inner, v);
      c.stroke();
    }
    c.strokeStyle = 'rgba(255,255,255,0.22)';
    c.beginPath();
    c.moveTo(MARGIN, MARGIN + inner);
    c.lineTo(MARGIN + inner, MARGIN);
    c.stroke();
    c.strokeStyle = '#e8a87c';
    c.lineWidth = 2;
    c.beginPath();
    for (let v = 0; v < 256; v++) {
      const p = toCanvas({ x: v / 255, y: lut[v] / 255 });
      if (v === 0) c.moveTo(p.x, p.y);
      else c.lineTo(p.x, p.y);
    }
    c.stroke();
    c.fillStyle = '#f0bb93';
    points.forEach((p, i) => {
      const at = toCanvas(p);
      c.beginPath();
      c.arc(at.x, at.y, dragging === i ? 4.5 : 4, 0, Math.PI * 2);
      c.fill();
    });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [points, lut, bins, dragging]);

  useEffect(() => {
    const c = preview.current?.getContext('2d');
    if (!c || !source) return;
    c.clearRect(0, 0, PLOT, 158);
    const x = (PLOT - source.w) / 2;
    const y = (158 - source.h) / 2;
    c.drawImage(source.el, x, y, source.w, source.h);
    try {
      const data = c.getImageData(x, y, source.w, source.h);
      applyLut(data.data, lut);
      c.putImageData(data, x, y);
    } catch {
      // Unreadable pixels: the preview stays unchanged.
    }
  }, [source, lut]);

  const close = () => editor.ui.setState({ dialog: null });
  const ok = () => {
    close();
    void applyCurve(editor, points);
  };
  useDialogKeys(ok, close);

  const local = (e: React.PointerEvent<HTMLCanvasElement>) => {
    const r = e.currentTarget.getBoundingClientRect();
    return { x: ((e.clientX - r.left) / r.width) * PLOT, y: ((e.clientY - r.top) / r.height) * PLOT };
  };
  const onDown = (e: React.PointerEvent<HTMLCanvasElement>) => {
    const at = local(e);
    const hit = points.findIndex((p) => {
      const c = toCanvas(p);
      return Math.hypot(c.x - at.x, c.y - at.y) <= PICK_RADIUS;
    });
    if (hit >= 0) {
      setDragging(hit);
    } else {
      const v = fromCanvas(at.x, at.y);
      if (v.x < -0.03 || v.x > 1.03 || v.y < -0.03 || v.y > 1.03) return;
      const p = { x: Math.min(1, Math.max(0, v.x)), y: Math.min(1, Math.max(0, v.y)) };
      const next = [...points, p].sort((a, b) => a.x - b.x);
      setPoints(next);
      setDragging(next.indexOf(p));
    }
    e.currentTarget.setPointerCapture(e.pointerId);
  };
  const onMove = (e: React.PointerEvent<HTMLCanvasElement>) => {
    if (dragging === null) return;
    const at = local(e);
    setPoints((pts) => moveCurvePoint(pts, dragging, fromCanvas(at.x, at.y)));
  };
  const onDouble = (e: React.MouseEvent<HTMLCanvasElement>) => {
    const r = e.currentTarget.getBoundingClientRect();
    const at = { x: ((e.clientX - r.left) / r.width) * PLOT, y: ((e.clientY - r.top) / r.height) * PLOT };
    const hit = points.findIndex((p, i) => i > 0 && i < points.length - 1 && Math.hypot(toCanvas(p).x - at.x, toCanvas(p).y - at.y) <= PICK_RADIUS);
    if (hit > 0) setPoints(points.filter((_, i) => i !== hit));
  };
  return (
    <Modal className="curves-card" onOutside={close}>
      <h3>{translate('editor.history.curves')}</h3>
      <canvas ref={plot} className="curves-plot" width={PLOT} height={PLOT} onPointerDown={onDown} onPointerMove={onMove} onPointerUp={() => setDragging(null)} onDoubleClick={onDouble} />
      <canvas ref={preview} className="curves-preview" width={PLOT} height={158} />
      <div className="modal-actions">
        <button type="button" className="btn" onClick={() => setPoints(IDENTITY_CURVE.map((p) => ({ ...p })))}>
          {translate('editor.dialog.reset')}
        </button>
        <button type="button" className="btn" onClick={close}>
          {translate('common.cancel')}
        </button>
        <button type="button" className="btn primary" onClick={ok} disabled={!target}>
          {translate('editor.dialog.ok')}
        </button>
      </div>
    </Modal>
  );
}

function BulkDialog() {
  const { editor } = useSession();
  const [text, setText] = useState('');
  const slides = useMemo(() => splitSlides(text), [text]);
  const close = () => editor.ui.setState({ dialog: null });
  const build = async () => {
    if (slides.length === 0) return;
    if (await editor.fillPagesFromText(text)) close();
  };
  useDialogKeys(() => {}, close);
  return (
    <Modal className="bulk-create-card" onOutside={close}>
      <h3>{translate('editor.series.fill')}</h3>
      <textarea value={text} onChange={(e) => setText(e.target.value)} placeholder={translate('editor.bulk.placeholder')} autoFocus />
      <div className="bulk-create-summary">{translate('editor.bulk.pageCount', { n: slides.length })}</div>
      <div className="modal-actions">
        <button type="button" className="btn" onClick={close}>
          {translate('common.cancel')}
        </button>
        <button type="button" className="btn primary" disabled={slides.length < 1} onClick={() => void build()}>
          {translate('editor.bulk.build')}
        </button>
      </div>
    </Modal>
  );
}

function VariantsDialog() {
  const { editor } = useSession();
  const page = useEditorUi((s) => s.pages[s.activeIndex]);
  const [chosen, setChosen] = useState<Set<string>>(() => new Set(PRESELECTED_VARIANTS));
  const close = () => editor.ui.setState({ dialog: null });
  const create = () => {
    close();
    void editor.createFormatVariants(chosen);
  };
  useDialogKeys(create, close);
  if (!page) return null;
  return (
    <Modal className="variant-card" onOutside={close}>
      <h3>{translate('editor.variants.title')}</h3>
      <div className="variant-source">
        {translate('editor.variants.current')}: {page.w}×{page.h}
      </div>
      <div className="variant-grid">
        {FORMAT_VARIANTS.map((v) => {
          const same = isSameFormat(v, { w: page.w, h: page.h });
          const on = chosen.has(v.id) && !same;
          const ratio = v.width / v.height;
          return (
            <label key={v.id} className={`variant-option${on ? ' on' : ''}${same ? ' disabled' : ''}`}>
              <input
                type="checkbox"
                disabled={same}
                checked={on}
                onChange={(e) => {
                  const next = new Set(chosen);
                  if (e.target.checked) next.add(v.id);
                  else next.delete(v.id);
                  setChosen(next);
                }}
              />
              <span className="variant-sketch" style={{ aspectRatio: `${ratio}` }} />
              <span>
                <strong>{translate(v.textKey)}</strong>
                <small>
                  {v.short} · {v.width}×{v.height}
                  {same ? ` · ${translate('editor.variants.now')}` : ''}
                </small>
              </span>
            </label>
          );
        })}
      </div>
      <div className="modal-actions">
        <button type="button" className="btn" onClick={close}>
          {translate('common.cancel')}
        </button>
        <button type="button" className="btn primary" onClick={create}>
          {translate('editor.variants.create')}
        </button>
      </div>
    </Modal>
  );
}

function OverviewDialog() {
  const { editor } = useSession();
  const pages = useEditorUi((s) => s.pages);
  const active = useEditorUi((s) => s.activeIndex);
  const building = useEditorUi((s) => s.overviewBuilding);
  const close = () => editor.ui.setState({ dialog: null });
  useDialogKeys(() => {}, close);
  return (
    <Modal className="page-overview-card" onOutside={close}>
      <div className="page-overview-head">
        <h3>{translate('editor.strip.allPages')}</h3>
        {building ? (
          <span className="overview-progress">
            <span className="spinner" />
            {translate('editor.overview.building')}
          </span>
        ) : null}
        <button type="button" className="btn xs" onClick={close}>
          {translate('editor.overview.close')}
        </button>
      </div>
      <div className="page-overview-grid">
        {pages.map((p, i) => (
          <button
            key={p.id}
            type="button"
            className={`overview-page${i === active ? ' on' : ''}`}
            onClick={() => {
              close();
              editor.setActivePageIndex(i);
            }}
          >
            <span className="overview-thumb">{p.thumbnail ? <img alt="" src={p.thumbnail} /> : null}</span>
            <span>
              <b className="mono">{twoDigits(i + 1)}</b>
              <span>{p.name}</span>
              <small>
                {p.w}×{p.h}
              </small>
            </span>
          </button>
        ))}
      </div>
    </Modal>
  );
}

export function EditorDialogs() {
  const dialog = useEditorUi((s) => s.dialog);
  switch (dialog) {
    case 'levels':
      return <LevelsDialog />;
    case 'curves':
      return <CurvesDialog />;
    case 'bulk':
      return <BulkDialog />;
    case 'variants':
      return <VariantsDialog />;
    case 'overview':
      return <OverviewDialog />;
    default:
      return null;
  }
}

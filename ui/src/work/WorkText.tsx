// The text panel of the work view: one row per page, or the whole text at once.
import { useEffect, useLayoutEffect, useRef } from 'react';
import { effectivePages, type CarouselWork } from '../carousel/work';
import { translate, translatePlural } from '../i18n';
import { useStore } from '../store';
import { isBlank } from '../textLayout';
import type { createWorkActions } from './actions';
import type { DragItem, DragState } from './drag';

type Actions = ReturnType<typeof createWorkActions>;

const ROW_MIN = 46;
const ROW_MAX = 340;

function grow(area: HTMLTextAreaElement | null, min = ROW_MIN, max = ROW_MAX): void {
  if (!area) return;
  area.style.height = 'auto';
  area.style.height = `${Math.min(max, Math.max(min, area.scrollHeight))}px`;
}

interface RowProps {
  index: number;
  text: string;
  count: number;
  current: boolean;
  overflows: boolean;
  attention: boolean;
  dropMark: 'before' | 'after' | null;
  actions: Actions;
  clearAttention(): void;
  startDrag(e: React.PointerEvent, item: DragItem): void;
  ratio: number;
}

function Row({ index, text, count, current, overflows, attention, dropMark, actions, clearAttention, startDrag, ratio }: RowProps) {
  const area = useRef<HTMLTextAreaElement>(null);
  // One undo step per edit of a row: the first keystroke after focus starts it.
  const fresh = useRef(true);
  useLayoutEffect(() => grow(area.current), [text]);
  // Widths and fonts settle after the first layout; the row follows them.
  useEffect(() => {
    const el = area.current;
    if (!el) return;
    const again = () => grow(el);
    const watcher = new ResizeObserver(again);
    watcher.observe(el);
    void document.fonts?.ready.then(again);
    return () => watcher.disconnect();
  }, []);
  const classes = ['work-row', current ? 'on' : '', overflows ? 'overflow' : '', attention ? 'attention' : '', dropMark ? `drop-${dropMark}` : ''].filter(Boolean).join(' ');
  return (
    <div className={classes} data-drop="row" data-index={index}>
      <button
        type="button"
        className="work-gutter"
        title={translate('work.text.dragToMove')}
        aria-label={translate('work.text.pageDragAria', { n: index + 1 })}
        onPointerDown={(e) => startDrag(e, { kind: 'page', index, label: String(index + 1).padStart(2, '0'), ratio })}
      >
        {index + 1}
      </button>
      <div className="work-row-text">
        <textarea
          ref={area}
          value={text}
          rows={1}
          aria-label={translate('common.pageN', { n: index + 1 })}
          onFocus={() => {
            fresh.current = true;
            makeCurrent(index);
          }}
          onBlur={() => {
            fresh.current = true;
            if (attention) clearAttention();
          }}
          onChange={(e) => {
            actions.editRow(index, e.target.value, fresh.current);
            fresh.current = false;
          }}
          onPaste={(e) => {
            if (actions.pasteIntoRow(index, e.clipboardData.getData('text/plain'))) e.preventDefault();
          }}
        />
        {overflows ? <div className="work-row-note">{translate('work.text.overflow')}</div> : null}
      </div>
      <div className="work-row-actions">
        <button type="button" title={translate('work.moveUp')} aria-label={translate('work.moveUp')} disabled={index === 0} onClick={() => actions.move(index, -1)}>
          ▲
        </button>
        <button type="button" title={translate('work.text.duplicate')} aria-label={translate('work.text.duplicate')} onClick={() => actions.duplicate(index)}>
          <svg width="10" height="10" viewBox="0 0 10 10" fill="none" stroke="currentColor" strokeWidth="1.2" aria-hidden="true">
            <rect x="0.6" y="2.6" width="6.8" height="6.8" rx="1.2" />
            <path d="M2.6 0.6h5.6a1.2 1.2 0 0 1 1.2 1.2v5.6" />
          </svg>
        </button>
        <button type="button" title={translate('work.text.moveDown')} aria-label={translate('work.text.moveDown')} disabled={index === count - 1} onClick={() => actions.move(index, 1)}>
          ▼
        </button>
        <button type="button" title={translate('common.remove')} aria-label={translate('common.remove')} onClick={() => actions.remove(index)}>
          ✕
        </button>
      </div>
    </div>
  );
}

// Focusing a row makes its page current, without a history step.
function makeCurrent(index: number): void {
  const s = useStore.getState();
  if (s.work.cur !== index) s.patchWork({ cur: index });
}

export interface WorkTextProps {
  work: CarouselWork;
  actions: Actions;
  overflowing: ReadonlySet<number>;
  attention: number | null;
  clearAttention(): void;
  drag: DragState | null;
  startDrag(e: React.PointerEvent, item: DragItem): void;
}

export function WorkText({ work, actions, overflowing, attention, clearAttention, drag, startDrag }: WorkTextProps) {
  const raw = useRef<HTMLTextAreaElement>(null);
  const empty = useRef<HTMLTextAreaElement>(null);
  const fresh = useRef(true);
  useLayoutEffect(() => grow(raw.current, 220, 100000), [work.rawDraft, work.rawMode]);
  const ratio = 1080 / (work.aspect === '3:4' ? 1440 : 1350);
  const blankWork = !work.rawMode && work.pages.length === 1 && isBlank(work.pages[0]) && !work.pageImages[0];
  const pageCount = effectivePages(work).filter((p) => !isBlank(p)).length;

  let body: React.ReactNode;
  if (work.rawMode) {
    body = (
      <div className="work-paste">
        <textarea
          ref={raw}
          value={work.rawDraft}
          aria-label={translate('work.text.pasteAria')}
          placeholder={translate('work.text.emptyPlaceholder')}
          onChange={(e) => useStore.getState().patchWork({ rawDraft: e.target.value })}
        />
        <div className="work-paste-foot">
          <span>{translate('work.text.blankLineHint')}</span>
          <span className="work-paste-count">{translatePlural(pageCount, 'work.pageCountOne', 'work.pageCountMany')}</span>
        </div>
      </div>
    );
  } else if (blankWork) {
    body = (
      <div className="work-paste work-paste-empty">
        <textarea
          ref={empty}
          value={work.pages[0]}
          aria-label={translate('work.text.pasteAria')}
          placeholder={translate('work.text.emptyPlaceholder')}
          onFocus={() => (fresh.current = true)}
          onChange={(e) => {
            actions.editRow(0, e.target.value, fresh.current);
            fresh.current = false;
          }}
          onPaste={(e) => {
            if (actions.pasteIntoEmpty(e.clipboardData.getData('text/plain'))) e.preventDefault();
          }}
        />
        <div className="work-paste-foot">
          <span>{translate('work.text.pasteHint')}</span>
        </div>
      </div>
    );
  } else {
    const target = drag && drag.target?.kind === 'row' ? drag.target : null;
    body = (
      <div className="work-rows">
        {work.pages.map((text, i) => (
          <Row
            key={i}
            index={i}
            text={text}
            count={work.pages.length}
            current={i === work.cur}
            overflows={overflowing.has(i)}
            attention={attention === i}
            dropMark={target && target.index === i ? (target.after ? 'after' : 'before') : null}
            actions={actions}
            clearAttention={clearAttention}
            startDrag={startDrag}
            ratio={ratio}
          />
        ))}
        <button type="button" className="work-row-add" onClick={() => actions.addPage()}>
          + {translate('work.newPage')}
        </button>
      </div>
    );
  }

  return (
    <div className="work-text" aria-label={translate('work.text.aria')}>
      <div className="work-panel-head">
        <span className="work-panel-title">{translate('work.text.aria')}</span>
        <div className="work-seg" role="radiogroup" aria-label={translate('work.text.showAs')}>
          <button type="button" role="radio" aria-checked={!work.rawMode} className={!work.rawMode ? 'on' : ''} onClick={() => actions.setFullText(false)}>
            {translate('work.text.pageByPage')}
          </button>
          <button type="button" role="radio" aria-checked={work.rawMode} className={work.rawMode ? 'on' : ''} onClick={() => actions.setFullText(true)}>
            {translate('work.text.fullText')}
          </button>
        </div>
      </div>
      <div className="work-pages-text">{body}</div>
    </div>
  );
}

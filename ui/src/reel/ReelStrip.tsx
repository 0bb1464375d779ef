// The scene strip: transition menus, stills and length chips.
import { useEffect, useRef, useState } from 'react';
import { translate } from '../i18n';
import type { ReelDerived } from './session';
import { dragSeconds, formatSeconds, nudgeSeconds } from './edits';
import { transitionLabel, type TransitionType } from './model';
import type { TimelineRow } from './timeline';

const TRANSITIONS: TransitionType[] = ['crossfade', 'slide', 'cut'];

function TransitionIcon({ type }: { type: TransitionType }) {
  return (
    <svg width="12" height="12" viewBox="0 0 12 12" aria-hidden="true" fill="none" stroke="currentColor" strokeWidth="1.4" strokeLinecap="round">
      {type === 'cut' ? <path d="M6 1.5v9" /> : type === 'slide' ? <path d="M2 6h8M7 3l3 3-3 3" /> : <path d="M1.5 6c2-4 7-4 9 0M1.5 6c2 4 7 4 9 0" />}
    </svg>
  );
}

function TransitionButton({ row, onChoose }: { row: TimelineRow; onChoose(type: TransitionType): void }) {
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const away = (e: PointerEvent) => {
      if (!box.current?.contains(e.target as Node)) setOpen(false);
    };
    const escape = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.stopPropagation();
        setOpen(false);
      }
    };
    window.addEventListener('pointerdown', away, true);
    window.addEventListener('keydown', escape, true);
    return () => {
      window.removeEventListener('pointerdown', away, true);
      window.removeEventListener('keydown', escape, true);
    };
  }, [open]);
  const name = transitionLabel(row.transition);
  return (
    <div className="reel-transition" ref={box}>
      <button
        type="button"
        className={`reel-transition-button t-${row.transition}`}
        title={translate('reel.strip.transitionTitle', { name })}
        aria-label={translate('reel.strip.transitionAria', { n: row.index + 1, name })}
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen(!open)}
      >
        <TransitionIcon type={row.transition} />
      </button>
      {open ? (
        <div className="reel-menu" role="menu">
          {TRANSITIONS.map((type) => (
            <button
              key={type}
              type="button"
              role="menuitem"
              className={type === row.transition ? 'on' : ''}
              onClick={() => {
                setOpen(false);
                onChoose(type);
              }}
            >
              {transitionLabel(type)}
            </button>
          ))}
        </div>
      ) : null}
    </div>
  );
}

function LengthChip({ row, onLength }: { row: TimelineRow; onLength(seconds: number | null): void }) {
  const drag = useRef<{ x: number; start: number; moved: boolean } | null>(null);
  const [dragging, setDragging] = useState(false);
  const title = translate(row.hasVideo ? 'reel.strip.chipVideo' : row.automatic ? 'reel.strip.chipAuto' : 'reel.strip.chipManual');
  const valueText = `${formatSeconds(row.seconds)}${row.hasVideo ? translate('reel.strip.followsClip') : row.automatic ? translate('reel.strip.automatic') : ''}`;
  return (
    <div
      className={`reel-chip${row.automatic && !row.hasVideo ? ' auto' : ''}${dragging ? ' dragging' : ''}`}
      role="slider"
      tabIndex={0}
      title={title}
      aria-label={translate('reel.strip.lengthAria', { n: row.index + 1 })}
      aria-valuemin={0.5}
      aria-valuemax={row.maxSeconds}
      aria-valuenow={row.seconds}
      aria-valuetext={valueText}
      data-page-id={row.pageId}
      onPointerDown={(e) => {
        e.currentTarget.setPointerCapture?.(e.pointerId);
        drag.current = { x: e.clientX, start: row.seconds, moved: false };
      }}
      onPointerMove={(e) => {
        const d = drag.current;
        if (!d) return;
        const dx = e.clientX - d.x;
        if (!d.moved && Math.abs(dx) < 3) return;
        d.moved = true;
        setDragging(true);
        onLength(dragSeconds(d.start, dx, 36, row.maxSeconds));
      }}
      onPointerUp={() => {
        drag.current = null;
        setDragging(false);
      }}
      onPointerCancel={() => {
        drag.current = null;
        setDragging(false);
      }}
      onDoubleClick={() => onLength(null)}
      onKeyDown={(e) => {
        if (e.key === 'ArrowRight' || e.key === 'ArrowUp') onLength(nudgeSeconds(row.seconds, 1, e.shiftKey, row.maxSeconds));
        else if (e.key === 'ArrowLeft' || e.key === 'ArrowDown') onLength(nudgeSeconds(row.seconds, -1, e.shiftKey, row.maxSeconds));
        else if (e.key === 'Backspace' || e.key === 'Delete') onLength(null);
        else return;
        e.preventDefault();
      }}
    >
      {formatSeconds(row.seconds)}
    </div>
  );
}

export function ReelStrip({
  derived,
  stills,
  playing,
  onSelect,
  onTransition,
  onLength,
}: {
  derived: ReelDerived;
  stills: Record<string, string>;
  playing: number;
  onSelect(index: number): void;
  onTransition(pageId: string, type: TransitionType): void;
  onLength(row: TimelineRow, seconds: number | null): void;
}) {
  const list = useRef<HTMLOListElement>(null);
  useEffect(() => {
    const item = list.current?.children[playing] as HTMLElement | undefined;
    item?.scrollIntoView?.({ block: 'nearest', inline: 'nearest' });
  }, [playing]);
  const allVideo = derived.rows.length > 0 && derived.rows.every((r) => r.hasVideo);
  return (
    <div className="reel-strip-box">
      <ol className="reel-strip" ref={list} aria-label={translate('reel.strip.scenes')}>
        {derived.rows.map((row) => {
          const still = stills[derived.stillKeys[row.index] ?? ''];
          const issue = derived.pageIssue[row.pageId];
          return (
            <li key={row.pageId} className={`reel-scene${row.index === playing ? ' playing' : ''}`} data-page-id={row.pageId}>
              {row.index > 0 ? <TransitionButton row={row} onChoose={(type) => onTransition(row.pageId, type)} /> : null}
              <div className="reel-scene-body">
                <button type="button" className="reel-still" aria-label={translate('reel.strip.scene', { n: row.index + 1 })} onClick={() => onSelect(row.index)}>
                  {still ? <img src={still} alt="" /> : <span className="reel-still-empty" />}
                  <span className="reel-scene-n">{row.index + 1}</span>
                  {row.hasVideo ? <span className="reel-film-badge" aria-hidden="true">▶</span> : null}
                  {issue ? <span className="reel-issue-dot" title={issue} /> : null}
                </button>
                <LengthChip row={row} onLength={(s) => onLength(row, s)} />
              </div>
            </li>
          );
        })}
      </ol>
      <p className="reel-strip-hint">{translate(allVideo ? 'reel.strip.hintVideo' : 'reel.strip.hint')}</p>
    </div>
  );
}

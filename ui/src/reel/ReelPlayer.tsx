// The preview: the canvas sized to its box, overlays, transport and scrubber.
import { useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { translate } from '../i18n';
import type { ReelPlan } from './engine';
import type { PlayerState, ReelPreviewPlayer } from './previewPlayer';
import { scrubKey, tenths } from './viewRules';

function useClockTenth(player: ReelPreviewPlayer): number {
  // Re-render only when the shown tenth changes.
  return useSyncExternalStore(
    (notify) => player.clock.subscribe(notify),
    () => Math.floor(player.clock.time * 10 + 1e-6),
  );
}

function Scrubber({ player, plan }: { player: ReelPreviewPlayer; plan: ReelPlan | null }) {
  const duration = plan?.timeline.duration ?? 0;
  const fps = plan?.timeline.fps ?? 30;
  const step = useSyncExternalStore(
    (notify) => player.clock.subscribe(notify),
    () => (duration > 0 ? Math.round((player.clock.time / duration) * 1000) : 0),
  );
  const track = useRef<HTMLDivElement>(null);
  const seekAt = (clientX: number) => {
    const box = track.current?.getBoundingClientRect();
    if (!box || box.width <= 0 || duration <= 0) return;
    player.seek(Math.max(0, Math.min(1, (clientX - box.left) / box.width)) * duration);
  };
  return (
    <div
      ref={track}
      className="reel-scrubber"
      role="slider"
      tabIndex={0}
      aria-label={translate('reel.player.scrub')}
      aria-valuemin={0}
      aria-valuemax={Math.round(duration * 10) / 10}
      aria-valuenow={Math.round(((step / 1000) * duration) * 10) / 10}
      aria-valuetext={tenths((step / 1000) * duration)}
      onPointerDown={(e) => {
        e.currentTarget.setPointerCapture?.(e.pointerId);
        seekAt(e.clientX);
      }}
      onPointerMove={(e) => {
        if (e.buttons & 1) seekAt(e.clientX);
      }}
      onKeyDown={(e) => {
        const next = scrubKey(e.key, e.shiftKey, player.currentTime, duration, fps);
        if (next === null) return;
        e.preventDefault();
        player.seek(next);
      }}
    >
      <div className="reel-scrubber-fill" style={{ width: `${step / 10}%` }} />
      {plan?.timeline.scenes.slice(1).map((s) => (
        <span key={s.index} className="reel-scrubber-tick" style={{ left: `${duration > 0 ? (s.start / duration) * 100 : 0}%` }} />
      ))}
      <span className="reel-scrubber-knob" style={{ left: `${step / 10}%` }} />
    </div>
  );
}

export function ReelPlayerView({ player, plan, state, safe, onSafe }: { player: ReelPreviewPlayer; plan: ReelPlan | null; state: PlayerState; safe: boolean; onSafe(on: boolean): void }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const [, setSize] = useState(0);
  const tenth = useClockTenth(player);

  useEffect(() => {
    const element = canvas.current;
    player.setCanvas(element);
    if (!element) return;
    // The pixel size follows the shown size (device pixels, at most 2 per CSS pixel).
    const fit = () => {
      const box = element.getBoundingClientRect();
      const ratio = Math.min(2, window.devicePixelRatio || 1);
      const w = Math.max(1, Math.round(box.width * ratio));
      const h = Math.max(1, Math.round(box.height * ratio));
      if (element.width !== w || element.height !== h) {
        element.width = w;
        element.height = h;
        setSize(w * 10000 + h);
        if (!player.isPlaying) player.redraw();
      }
    };
    fit();
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(fit);
    observer?.observe(element);
    return () => {
      observer?.disconnect();
      player.setCanvas(null);
    };
  }, [player]);

  const frameState = !plan || state.loading ? (state.error ? 'error' : 'loading') : state.error ? 'error' : 'ready';
  const duration = plan?.timeline.duration ?? 0;
  return (
    <div className="reel-player">
      <div className="reel-frame" data-state={frameState}>
        <canvas ref={canvas} className="reel-canvas" aria-label={translate('reel.player.canvas')} onClick={() => player.toggle()} />
        {safe ? (
          <div className="reel-safe" aria-hidden="true">
            <span className="reel-safe-top" />
            <span className="reel-safe-bottom" />
            <span className="reel-safe-left" />
            <span className="reel-safe-right" />
          </div>
        ) : null}
        {frameState === 'loading' ? (
          <div className="reel-player-loading" role="status">
            <div className="spinner" />
            <span>{translate('reel.player.loading')}</span>
          </div>
        ) : null}
        {state.error ? (
          <div className="reel-player-error" role="alert">
            <strong>{translate('reel.player.stopped')}</strong>
            <span>{state.error}</span>
            <button type="button" className="btn sm" onClick={() => player.retry()}>
              {translate('common.retry')}
            </button>
          </div>
        ) : null}
        {frameState === 'ready' && !state.playing ? (
          <button type="button" className="reel-big-play" aria-label={translate('reel.player.play')} onClick={() => player.play()}>
            <svg width="28" height="28" viewBox="0 0 28 28" aria-hidden="true">
              <path d="M9 6l13 8-13 8z" fill="currentColor" />
            </svg>
          </button>
        ) : null}
      </div>
      <div className="reel-transport">
        <button
          type="button"
          className="reel-play"
          aria-label={translate(state.playing ? 'reel.player.pause' : 'reel.player.play')}
          title={translate(state.playing ? 'reel.player.pauseKey' : 'reel.player.playKey')}
          disabled={!plan || duration <= 0}
          onClick={() => player.toggle()}
        >
          {state.playing ? '❚❚' : '▶'}
        </button>
        <span className="reel-time mono">
          {tenths(tenth / 10)}
          {' / '}
          {tenths(duration)}
        </span>
        <Scrubber player={player} plan={plan} />
        <label className="reel-safe-switch" title={translate('reel.player.safeTitle')}>
          <input type="checkbox" checked={safe} onChange={(e) => onSafe(e.target.checked)} />
          <span>{translate('reel.player.safe')}</span>
        </label>
      </div>
    </div>
  );
}

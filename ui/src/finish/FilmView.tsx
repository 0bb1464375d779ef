// A film on a canvas: the poster (or the film's first frame) at once, then
// its frames from the container reader; muted looping play for the story
// preview, play, pause and a time slider where the film has controls.
import { useEffect, useRef, useState } from 'react';
import { translate } from '../i18n';
import { FilmPlayer, openFilmFrames, type FilmFrameSource, type FilmPlayerState } from './filmPlayer';

export interface FilmViewProps {
  src: string;
  poster?: string;
  className?: string;
  autoPlay?: boolean;
  loop?: boolean;
  controls?: boolean;
  /** Told the film's length in seconds, from its container. */
  onDuration?(seconds: number): void;
  /** Opens the film (tests give their own). */
  open?(src: string): Promise<FilmFrameSource>;
}

const clock = (s: number) => {
  const whole = Math.max(0, Math.floor(s));
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
};

export function FilmView({ src, poster, className = '', autoPlay = false, loop = false, controls = false, onDuration, open = openFilmFrames }: FilmViewProps) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const [player, setPlayer] = useState<FilmPlayer | null>(null);
  const [state, setState] = useState<FilmPlayerState | null>(null);
  const told = useRef(onDuration);
  told.current = onDuration;

  useEffect(() => {
    let alive = true;
    let made: FilmPlayer | null = null;
    open(src).then(
      (source) => {
        if (!alive) return source.dispose();
        const el = canvas.current;
        if (el) {
          el.width = source.frameSize.width;
          el.height = source.frameSize.height;
        }
        made = new FilmPlayer(
          source,
          (frame) => {
            const ctx = canvas.current?.getContext('2d');
            ctx?.drawImage(frame, 0, 0, ctx.canvas.width, ctx.canvas.height);
          },
          {
            loop,
            // Without controls only the first drawing matters: the view is not drawn again for every frame.
            onState: (s) => alive && setState((old) => (controls || !old || old.drawn !== s.drawn || old.playing !== s.playing || old.error !== s.error ? s : old)),
          },
        );
        setPlayer(made);
        setState(made.state);
        if (source.duration > 0) told.current?.(source.duration);
        if (autoPlay) made.play();
        else made.seek(0);
      },
      () => alive && setState({ time: 0, playing: false, drawn: false, error: true }),
    );
    return () => {
      alive = false;
      made?.dispose();
    };
  }, [src, open, loop, autoPlay, controls]);

  const duration = player?.duration ?? 0;
  return (
    <div className={`film-view ${className}`} data-drawn={state?.drawn ? '1' : '0'} data-playing={state?.playing ? '1' : '0'}>
      <div className="film-view-picture">
        {poster && !state?.drawn ? <img className="film-view-poster" src={poster} alt="" /> : null}
        <canvas ref={canvas} className="film-view-canvas" onClick={controls ? () => player?.toggle() : undefined} />
      </div>
      {controls ? (
        <div className="film-view-controls">
          <button
            type="button"
            className="btn xs"
            disabled={!player}
            aria-label={translate(state?.playing ? 'reel.player.pause' : 'reel.player.play')}
            onClick={() => player?.toggle()}
          >
            {state?.playing ? '❚❚' : '▶'}
          </button>
          <input
            type="range"
            min={0}
            max={duration}
            step={0.04}
            value={Math.min(duration, state?.time ?? 0)}
            disabled={!player || duration <= 0}
            aria-label={translate('reel.player.scrub')}
            onChange={(e) => player?.seek(Number(e.target.value))}
          />
          <span className="film-view-clock">
            {clock(state?.time ?? 0)} / {clock(duration)}
          </span>
        </div>
      ) : null}
    </div>
  );
}

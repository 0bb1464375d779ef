// The inspector beside the player: clip trim, look, motion, music, cover, review.
import { useRef, useState, type ReactNode } from 'react';
import { translate } from '../i18n';
import type { DesignDocument, DesignPage } from '../project/model';
import { clampTrim, commonPreset, commonTransition, formatSeconds, patchMotionVideo, setAllPresets, setAllTransitions } from './edits';
import { editKey } from './history';
import { patchReelAudio, patchReelSettings, presetLabel, reelSettingsOf, setReelAudio, transitionLabel, type MotionPreset, type ReelAudio, type TransitionType } from './model';
import type { ReelSession } from './session';
import { pageLayoutMode, pageVideos, reelBackgroundSwatches } from './timeline';
import { musicStartMax, withoutExtension } from './viewRules';
import type { MediaLibraryEntry } from '../library/mediaLibrary';

const PRESETS: MotionPreset[] = ['calm', 'soft', 'text', 'still'];
const TRANSITIONS: TransitionType[] = ['crossfade', 'slide', 'cut'];
const percent = (v: number) => `${Math.round(v * 100)} %`;

function Section({ title, aside, children, name }: { title: string; aside?: ReactNode; children: ReactNode; name: string }) {
  return (
    <section className={`reel-section reel-${name}`} data-section={name}>
      <header>
        <h3>{title}</h3>
        {aside !== undefined ? <span className="reel-aside mono">{aside}</span> : null}
      </header>
      {children}
    </section>
  );
}

export interface InspectorProps {
  session: ReelSession;
  doc: DesignDocument;
  adjusted: DesignDocument;
  page: DesignPage | undefined;
  mediaLengths: Record<string, number>;
  clipStrips: Record<string, string[]>;
  songLengths: Record<string, number>;
  audioWarnings: string[];
  warnings: string[];
  brandColors: string[];
  audioItems: MediaLibraryEntry[];
  coverPicture: string | null;
  coverTime: number;
  duration: number;
  fps: number;
  musicBusy: boolean;
  onChooseMusic(): void;
  onMusicItem(entry: MediaLibraryEntry): void;
  onSeek(t: number): void;
  onSceneStart(): number;
  onCoverTime(t: number): void;
  onUseCurrent(): void;
}

function VideoSection({ session, page, adjusted, mediaLengths, clipStrips, onSeek, onSceneStart }: InspectorProps) {
  const stored = page ? pageVideos(page)[0] : undefined;
  const adjustedPage = adjusted.pages.find((p) => p.id === page?.id);
  const track = useRef<HTMLDivElement>(null);
  if (!page || !stored) return null;
  const clip = (adjustedPage && pageVideos(adjustedPage).find((c) => c.id === stored.id)) ?? stored;
  const mediaLength = mediaLengths[clip.assetId];
  const fullLength = mediaLength ?? clip.trimOut ?? clip.trimIn + 20;
  const end = clip.trimOut ?? fullLength;
  const length = end - clip.trimIn;
  const strip = clipStrips[clip.assetId];
  const setTrim = (start: number, stop: number, which: 'start' | 'end') => {
    const fitted = clampTrim(start, stop, fullLength);
    session.edit((d) => patchMotionVideo(d, page.id, clip.id, { trimIn: fitted.start, trimOut: fitted.end }), editKey.trim(clip.id));
    const sceneStart = onSceneStart();
    onSeek(which === 'start' ? sceneStart : sceneStart + Math.max(0, fitted.end - fitted.start - 0.05));
  };
  const fromPointer = (clientX: number) => {
    const box = track.current?.getBoundingClientRect();
    if (!box || box.width <= 0) return 0;
    const raw = Math.max(0, Math.min(1, (clientX - box.left) / box.width)) * fullLength;
    return Math.round(raw * 10) / 10;
  };
  const handle = (which: 'start' | 'end') => ({
    role: 'slider',
    tabIndex: 0,
    'aria-label': translate(which === 'start' ? 'reel.trim.start' : 'reel.trim.end'),
    'aria-valuemin': 0,
    'aria-valuemax': Math.round(fullLength * 10) / 10,
    'aria-valuenow': which === 'start' ? clip.trimIn : end,
    className: `reel-trim-handle at-${which}`,
    style: { left: `${((which === 'start' ? clip.trimIn : end) / fullLength) * 100}%` },
    onPointerDown: (e: React.PointerEvent<HTMLSpanElement>) => e.currentTarget.setPointerCapture?.(e.pointerId),
    onPointerMove: (e: React.PointerEvent<HTMLSpanElement>) => {
      if (!(e.buttons & 1)) return;
      const at = fromPointer(e.clientX);
      if (which === 'start') setTrim(at, end, 'start');
      else setTrim(clip.trimIn, at, 'end');
    },
    onKeyDown: (e: React.KeyboardEvent<HTMLSpanElement>) => {
      const step = e.shiftKey ? 1 : 0.1;
      const d = e.key === 'ArrowRight' ? step : e.key === 'ArrowLeft' ? -step : 0;
      if (!d) return;
      e.preventDefault();
      if (which === 'start') setTrim(clip.trimIn + d, end, 'start');
      else setTrim(clip.trimIn, end + d, 'end');
    },
  });
  return (
    <Section name="video" title={translate('reel.video')} aside={formatSeconds(length)}>
      <div className="reel-trim" ref={track}>
        <div className="reel-trim-frames">
          {strip ? strip.map((src, i) => <img key={i} src={src} alt="" />) : <span className="reel-trim-reading">{translate('reel.trim.reading')}</span>}
        </div>
        <span className="reel-trim-dim dim-before" style={{ width: `${(clip.trimIn / fullLength) * 100}%` }} />
        <span className="reel-trim-dim dim-after" style={{ left: `${(end / fullLength) * 100}%` }} />
        <span {...handle('start')} />
        <span {...handle('end')} />
      </div>
      <p className="reel-trim-times mono">
        {formatSeconds(clip.trimIn)} – {formatSeconds(end)} · {translate('reel.trim.clipIs')} {formatSeconds(fullLength)}
      </p>
      <label className="reel-switch">
        <input type="checkbox" checked={!clip.muted} onChange={(e) => session.edit((d) => patchMotionVideo(d, page.id, clip.id, { muted: !e.target.checked }))} />
        <span>{translate('reel.trim.originalSound')}</span>
      </label>
      {!clip.muted ? (
        <label className="reel-range">
          <span>{translate('reel.volume')}</span>
          <input
            type="range"
            min={0}
            max={1.5}
            step={0.05}
            value={clip.gain}
            onChange={(e) => session.edit((d) => patchMotionVideo(d, page.id, clip.id, { gain: Number(e.target.value) }), editKey.gain(clip.id))}
          />
          <span className="mono">{percent(clip.gain)}</span>
        </label>
      ) : null}
    </Section>
  );
}

function LookSection({ session, doc, brandColors }: InspectorProps) {
  const settings = reelSettingsOf(doc);
  const anyNotNative = doc.pages.some((p) => pageLayoutMode(p.doc, settings.layout) !== 'native');
  if (!anyNotNative) return null;
  const background = settings.background;
  const kind = background === 'blur' ? 'blur' : background === 'brand' ? 'brand' : 'color';
  const patch = (change: Record<string, unknown>) => session.edit((d) => patchReelSettings(d, change));
  const swatches = kind === 'brand' ? brandColors : [...reelBackgroundSwatches, ...brandColors];
  const current = kind === 'brand' ? (settings.brandColor ?? brandColors[0]) : background;
  return (
    <Section name="look" title={translate('reel.look.title')}>
      <div className="reel-segmented" role="radiogroup" aria-label={translate('reel.look.layout')}>
        {(['card', 'full'] as const).map((layout) => (
          <button key={layout} type="button" role="radio" aria-checked={settings.layout === layout} className={settings.layout === layout ? 'on' : ''} onClick={() => patch({ layout })}>
            {translate(`reel.layout.${layout}`)}
          </button>
        ))}
      </div>
      <p className="reel-hint">{translate(settings.layout === 'card' ? 'reel.look.cardHint' : 'reel.look.fullHint')}</p>
      {settings.layout === 'card' ? (
        <>
          <div className="reel-segmented" role="radiogroup" aria-label={translate('common.background')}>
            <button type="button" role="radio" aria-checked={kind === 'blur'} className={kind === 'blur' ? 'on' : ''} onClick={() => patch({ background: 'blur' })}>
              {translate('reel.look.blur')}
            </button>
            <button
              type="button"
              role="radio"
              aria-checked={kind === 'brand'}
              className={kind === 'brand' ? 'on' : ''}
              onClick={() => patch({ background: 'brand', brandColor: settings.brandColor ?? brandColors[0] })}
            >
              {translate('reel.look.brand')}
            </button>
            <button
              type="button"
              role="radio"
              aria-checked={kind === 'color'}
              className={kind === 'color' ? 'on' : ''}
              onClick={() => patch({ background: kind === 'color' ? background : reelBackgroundSwatches[0] })}
            >
              {translate('common.color')}
            </button>
          </div>
          {kind !== 'blur' ? (
            <div className="reel-swatches">
              {swatches.map((c) => (
                <button
                  key={c}
                  type="button"
                  className={`reel-swatch${c.toLowerCase() === String(current ?? '').toLowerCase() ? ' on' : ''}`}
                  style={{ background: c }}
                  aria-label={c}
                  onClick={() => patch(kind === 'brand' ? { brandColor: c } : { background: c })}
                />
              ))}
              <label className="reel-swatch custom" title={translate('reel.look.customColor')}>
                <input
                  type="color"
                  aria-label={translate('reel.look.customColor')}
                  value={/^#[0-9a-f]{6}$/i.test(String(current)) ? String(current) : '#1f2421'}
                  onChange={(e) => patch(kind === 'brand' ? { brandColor: e.target.value } : { background: e.target.value })}
                />
              </label>
            </div>
          ) : null}
          {kind === 'brand' && brandColors.length === 0 ? <p className="reel-hint">{translate('reel.look.noBrandColor')}</p> : null}
          {kind === 'blur' ? <p className="reel-hint">{translate('reel.look.blurHint')}</p> : null}
        </>
      ) : null}
    </Section>
  );
}

function MotionSection({ session, doc }: InspectorProps) {
  const preset = commonPreset(doc);
  const transition = commonTransition(doc);
  return (
    <Section name="motion" title={translate('reel.motion.title')}>
      <div className="reel-presets">
        {PRESETS.map((p) => (
          <button key={p} type="button" className={`reel-preset${preset === p ? ' on' : ''}`} aria-pressed={preset === p} onClick={() => session.edit((d) => setAllPresets(d, p))}>
            <strong>{presetLabel(p)}</strong>
            <span>{translate(`reel.presetNote.${p}`)}</span>
          </button>
        ))}
      </div>
      {preset === null ? <p className="reel-hint">{translate('reel.motion.mixed')}</p> : null}
      {doc.pages.length > 1 ? (
        <>
          <h4>{translate('reel.motion.between')}</h4>
          <div className="reel-segmented" role="radiogroup" aria-label={translate('reel.motion.between')}>
            {TRANSITIONS.map((t) => (
              <button key={t} type="button" role="radio" aria-checked={transition === t} className={transition === t ? 'on' : ''} onClick={() => session.edit((d) => setAllTransitions(d, t))}>
                {transitionLabel(t)}
              </button>
            ))}
          </div>
          {transition === null ? <p className="reel-hint">{translate('reel.motion.mixedTransitions')}</p> : null}
        </>
      ) : null}
    </Section>
  );
}

function Slider({ label, value, min, max, step, shown, onChange }: { label: string; value: number; min: number; max: number; step: number; shown: string; onChange(v: number): void }) {
  return (
    <label className="reel-range">
      <span>{label}</span>
      <input type="range" min={min} max={max} step={step} value={value} onChange={(e) => onChange(Number(e.target.value))} />
      <span className="mono">{shown}</span>
    </label>
  );
}

function MusicSection({ session, doc, songLengths, audioWarnings, audioItems, musicBusy, onChooseMusic, onMusicItem, duration }: InspectorProps) {
  const audio = reelSettingsOf(doc).audio;
  const set = (patch: Partial<ReelAudio>, key: string) => session.edit((d) => patchReelAudio(d, patch), key);
  if (!audio) {
    return (
      <Section name="music" title={translate('reel.music.title')}>
        <button type="button" className="btn sm" disabled={musicBusy} onClick={onChooseMusic}>
          {translate(musicBusy ? 'reel.music.adding' : 'reel.music.choose')}
        </button>
        <p className="reel-hint">{translate('reel.music.formats')}</p>
        {audioItems.length > 0 ? (
          <ul className="reel-music-items" aria-label={translate('reel.music.library')}>
            {audioItems.slice(0, 4).map((entry) => (
              <li key={entry.id}>
                <button type="button" onClick={() => onMusicItem(entry)}>
                  {withoutExtension(entry.name)}
                </button>
              </li>
            ))}
          </ul>
        ) : null}
        <p className="reel-hint">{translate('reel.music.instagramHint')}</p>
      </Section>
    );
  }
  const song = songLengths[audio.assetId];
  return (
    <Section name="music" title={translate('reel.music.title')}>
      <div className="reel-song">
        <strong>{audio.name ? withoutExtension(audio.name) : translate('reel.music.song')}</strong>
        {song ? <span className="mono">{formatSeconds(song)}</span> : null}
        <button type="button" className="btn sm" disabled={musicBusy} onClick={onChooseMusic}>
          {translate('common.change')}
        </button>
        <button type="button" className="btn sm" onClick={() => session.edit((d) => setReelAudio(d, null))}>
          {translate('reel.music.none')}
        </button>
      </div>
      <Slider
        label={translate('reel.music.start')}
        value={audio.start}
        min={0}
        max={musicStartMax(song, audio.start, duration)}
        step={0.1}
        shown={formatSeconds(audio.start)}
        onChange={(v) => set({ start: v }, editKey.music('start'))}
      />
      <Slider label={translate('reel.volume')} value={audio.gain} min={0} max={1.5} step={0.05} shown={percent(audio.gain)} onChange={(v) => set({ gain: v }, editKey.music('gain'))} />
      <Slider label={translate('reel.music.fadeIn')} value={audio.fadeIn} min={0} max={3} step={0.1} shown={formatSeconds(audio.fadeIn)} onChange={(v) => set({ fadeIn: v }, editKey.music('fadeIn'))} />
      <Slider label={translate('reel.music.fadeOut')} value={audio.fadeOut} min={0} max={5} step={0.1} shown={formatSeconds(audio.fadeOut)} onChange={(v) => set({ fadeOut: v }, editKey.music('fadeOut'))} />
      {audioWarnings.map((w) => (
        <p key={w} className="reel-warning">
          {w}
        </p>
      ))}
    </Section>
  );
}

function CoverSection({ coverPicture, coverTime, duration, fps, onCoverTime, onUseCurrent }: InspectorProps) {
  const [shown, setShown] = useState<number | null>(null);
  const value = shown ?? coverTime;
  return (
    <Section name="cover" title={translate('reel.cover.title')} aside={formatSeconds(value)}>
      <div className="reel-cover-picture">{coverPicture ? <img src={coverPicture} alt={translate('reel.cover.image')} /> : <span className="reel-still-empty" />}</div>
      <input
        type="range"
        aria-label={translate('reel.cover.slider')}
        min={0}
        max={Math.max(0.1, duration - 1 / fps)}
        step={0.1}
        value={value}
        onChange={(e) => {
          setShown(Number(e.target.value));
          onCoverTime(Number(e.target.value));
        }}
        onPointerUp={() => setShown(null)}
        onBlur={() => setShown(null)}
      />
      <button type="button" className="btn sm" onClick={onUseCurrent}>
        {translate('reel.cover.useCurrent')}
      </button>
      <p className="reel-hint">{translate('reel.cover.hint')}</p>
    </Section>
  );
}

export function ReelInspector(props: InspectorProps) {
  return (
    <aside className="reel-inspector" aria-label={translate('reel.view.settings')}>
      <VideoSection {...props} />
      <LookSection {...props} />
      <MotionSection {...props} />
      <MusicSection {...props} />
      <CoverSection {...props} />
      {props.warnings.length > 0 ? (
        <Section name="review" title={translate('reel.view.review')}>
          <ul className="reel-review">
            {props.warnings.map((w) => (
              <li key={w}>{w}</li>
            ))}
          </ul>
        </Section>
      ) : null}
    </aside>
  );
}

// The presentation player: every page rendered once, shown one at a time in
// full screen from the active page, driven by the keyboard.
import { useEffect } from 'react';
import { create } from 'zustand';
import { translate } from '../i18n';
import { extendEditorActions } from '../editor/controller/actions';
import type { EditorController } from '../editor/controller/EditorController';
import { documentRenderSide } from '../editor/export/rules';
import { registerEditorOverlay } from '../editor/view/overlays';
import './presentation.css';

export interface PlayerSlide {
  src: string;
  name: string;
}

interface PlayerState {
  slides: PlayerSlide[];
  at: number;
}

export const usePlayer = create<PlayerState>()(() => ({ slides: [], at: 0 }));

/** Where a key moves the player: the next position, or 'close', or null for keys it leaves alone. */
export function playerKey(key: string, at: number, count: number): number | 'close' | null {
  switch (key) {
    case 'ArrowRight':
    case ' ':
    case 'PageDown':
      return Math.min(count - 1, at + 1);
    case 'ArrowLeft':
    case 'PageUp':
      return Math.max(0, at - 1);
    case 'Home':
      return 0;
    case 'End':
      return Math.max(0, count - 1);
    case 'Escape':
      return 'close';
    default:
      return null;
  }
}

async function enterFullScreen(): Promise<void> {
  try {
    if (!document.fullscreenElement) await document.documentElement.requestFullscreen?.();
  } catch {
    // a window that cannot go full screen still plays in the window
  }
}

async function leaveFullScreen(): Promise<void> {
  try {
    if (document.fullscreenElement) await document.exitFullscreen();
  } catch {
    // already left
  }
}

export function closePlayer(): void {
  usePlayer.setState({ slides: [], at: 0 });
  void leaveFullScreen();
}

export async function startPlayer(editor: EditorController): Promise<void> {
  void enterFullScreen();
  try {
    const start = Math.max(0, editor.activeIndex);
    const pages = await editor.renderAllPages(documentRenderSide, true);
    if (pages.length === 0) return closePlayer();
    usePlayer.setState({ slides: pages.map((p) => ({ src: p.dataUrl, name: p.name })), at: Math.min(start, pages.length - 1) });
  } catch (err) {
    editor.env.toast(err instanceof Error ? err.message : String(err));
    closePlayer();
  }
}

export function PresentationPlayer() {
  const slides = usePlayer((s) => s.slides);
  const at = usePlayer((s) => s.at);
  useEffect(() => {
    if (slides.length === 0) return;
    const onKey = (e: KeyboardEvent) => {
      const next = playerKey(e.key, usePlayer.getState().at, usePlayer.getState().slides.length);
      if (next === null) return;
      // The editor's own keys (nudging, undo) must not act behind the player.
      e.preventDefault();
      e.stopImmediatePropagation();
      if (next === 'close') closePlayer();
      else usePlayer.setState({ at: next });
    };
    // Leaving full screen by the window manager also ends the show.
    const onFullScreen = () => {
      if (!document.fullscreenElement && usePlayer.getState().slides.length > 0 && wasFull) closePlayer();
      wasFull = !!document.fullscreenElement;
    };
    let wasFull = !!document.fullscreenElement;
    window.addEventListener('keydown', onKey, true);
    document.addEventListener('fullscreenchange', onFullScreen);
    return () => {
      window.removeEventListener('keydown', onKey, true);
      document.removeEventListener('fullscreenchange', onFullScreen);
    };
  }, [slides.length]);
  if (slides.length === 0) return null;
  const slide = slides[at];
  const move = (to: number) => usePlayer.setState({ at: Math.min(Math.max(0, to), slides.length - 1) });
  return (
    <div className="presentation-player" role="dialog" aria-label={translate('editor.series.present')} data-at={at} data-count={slides.length}>
      <button type="button" className="presentation-player-close" aria-label={translate('common.close')} onClick={closePlayer}>
        ×
      </button>
      <button type="button" className="presentation-player-nav" aria-label="←" disabled={at === 0} onClick={() => move(at - 1)}>
        ‹
      </button>
      <figure>
        <img src={slide.src} alt={slide.name} />
        <figcaption>
          <span>{slide.name}</span>
          <code>
            {at + 1} / {slides.length}
          </code>
        </figcaption>
      </figure>
      <button type="button" className="presentation-player-nav" aria-label="→" disabled={at === slides.length - 1} onClick={() => move(at + 1)}>
        ›
      </button>
    </div>
  );
}

registerEditorOverlay(PresentationPlayer);
extendEditorActions(({ editor }) => ({ present: () => startPlayer(editor) }));

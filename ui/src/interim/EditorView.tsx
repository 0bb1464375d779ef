// Interim canvas editor view; the canvas editor subsystem's EditorView replaces it.
import { useEffect, useState } from 'react';
import { convertFileSrc } from '../ipc';
import { hasCommandModifier } from '../platform';
import { useStore } from '../store';
import { ALL_PAGES_EVENT, SAVE_AS_EVENT } from '../shell/menuCommands';
import { registerFlushHook } from '../project/unsaved';

// The commands the editor answers, as it received them last.
function editorCommand(e: KeyboardEvent, platform: string): string | null {
  if (!hasCommandModifier(e, platform)) return null;
  const key = e.key.toLowerCase();
  if (key === 's' && !e.shiftKey) return 'save';
  if (key === 'e' && !e.shiftKey) return 'export';
  if (key === 'z') return e.shiftKey ? 'redo' : 'undo';
  if (key === 'a' && e.shiftKey) return 'all-pages';
  return null;
}

export default function EditorView() {
  const editor = useStore((s) => s.editor);
  const platform = useStore((s) => s.platform);
  const [last, setLast] = useState<string>('');

  useEffect(() => registerFlushHook(() => true), []);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const command = editorCommand(e, platform);
      if (!command) return;
      e.preventDefault();
      setLast(command);
    };
    const onSaveAs = () => setLast('save-as');
    const onAllPages = () => setLast('all-pages');
    window.addEventListener('keydown', onKey);
    window.addEventListener(SAVE_AS_EVENT, onSaveAs);
    window.addEventListener(ALL_PAGES_EVENT, onAllPages);
    return () => {
      window.removeEventListener('keydown', onKey);
      window.removeEventListener(SAVE_AS_EVENT, onSaveAs);
      window.removeEventListener(ALL_PAGES_EVENT, onAllPages);
    };
  }, [platform]);

  if (!editor) return null;
  const isImage = !/\.(pixmora|quarnimg)$/i.test(editor.previewPath);
  return (
    <section className="destination-scroll interim-editor" data-interim-view="editor" data-editor-command={last}>
      {isImage && <img alt="" src={convertFileSrc(editor.previewPath)} style={{ maxWidth: '100%', maxHeight: '100%' }} />}
    </section>
  );
}

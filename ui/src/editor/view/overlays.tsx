// Dialogs and questions that features of the editor show over it, whatever
// tab or tool is open (the conflict question, the image-size dialog …).
import type { ComponentType } from 'react';

const overlays: ComponentType[] = [];

export function registerEditorOverlay(overlay: ComponentType): void {
  if (!overlays.includes(overlay)) overlays.push(overlay);
}

export function EditorOverlays() {
  return (
    <>
      {overlays.map((Overlay, i) => (
        <Overlay key={i} />
      ))}
    </>
  );
}

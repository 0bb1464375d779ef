// The life of a sheet controller while its view is shown: opened on mount,
// disposed and its resources released on unmount, Escape handed to it.
import { useEffect } from 'react';

export interface SheetLife {
  open(): Promise<void>;
  dispose(): void;
}

export function useSheetLife(sheet: SheetLife, release: () => void, onEscape: () => void): void {
  useEffect(() => {
    void sheet.open();
    return () => {
      sheet.dispose();
      release();
    };
  }, [sheet, release]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      onEscape();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onEscape]);
}

// Where the reel start sheet is opened from (the start screen, drops) and its
// place in the root view, loaded on first use.
import { Suspense, lazy } from 'react';
import { create } from 'zustand';
import type { StartStep } from './ReelStartSheet';

const ReelStartSheet = lazy(() => import('./ReelStartSheet').then((m) => ({ default: m.ReelStartSheet })));

interface StartSheetRequest {
  video: string | null;
  step?: StartStep;
  nonce: number;
}

export const useReelStartSheet = create<{ open: StartSheetRequest | null; close(): void }>()((set) => ({
  open: null,
  close: () => set({ open: null }),
}));

export function openReelStartSheet(video: string | null = null, step?: StartStep): void {
  const nonce = (useReelStartSheet.getState().open?.nonce ?? 0) + 1;
  useReelStartSheet.setState({ open: { video, ...(step ? { step } : {}), nonce } });
}

export function ReelStartSheetHost() {
  const open = useReelStartSheet((s) => s.open);
  const close = useReelStartSheet((s) => s.close);
  if (!open) return null;
  return (
    <Suspense fallback={null}>
      <ReelStartSheet key={open.nonce} onClose={close} initialVideo={open.video} initialStep={open.step} />
    </Suspense>
  );
}

// Whether the presentation workshop is open, and its place in the root view. The
// workshop's own code is read when it first opens, so the start screen's bundle
// does not carry it.
import { Suspense } from 'react';
import { create } from 'zustand';
import { lazyView } from '../shell/lazyView';

export const usePresentationWorkshop = create<{ open: boolean }>()(() => ({ open: false }));
export const openPresentationWorkshop = () => usePresentationWorkshop.setState({ open: true });
export const closePresentationWorkshop = () => usePresentationWorkshop.setState({ open: false });

const Workshop = lazyView(() => import('./PresentationWorkshop'), (m) => m.PresentationWorkshop);

export function PresentationWorkshopHost() {
  const open = usePresentationWorkshop((s) => s.open);
  return open ? (
    <Suspense fallback={null}>
      <Workshop />
    </Suspense>
  ) : null;
}

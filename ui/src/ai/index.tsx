// The AI sheet's entries: the panel mounted once at the root, the start
// screen's and the editor's buttons, and the engine card of the settings.
// The panel itself loads when it first opens.
import { Suspense, lazy } from 'react';
import { translate } from '../i18n';
import { useAiSheet } from './store';

const AiSheet = lazy(() => import('./AiSheet'));
const EngineCard = lazy(() => import('./AiSheet').then((m) => ({ default: m.AiEngineCard })));

const SPARKLE = 'M12 3l1.8 5.2L19 10l-5.2 1.8L12 17l-1.8-5.2L5 10l5.2-1.8zM19 15l.8 2.2L22 18l-2.2.8L19 21l-.8-2.2L16 18l2.2-.8z';

function Sparkle({ size = 17 }: { size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={1.7} strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
      <path d={SPARKLE} />
    </svg>
  );
}

export const openAiSheet = () => useAiSheet.getState().openSheet();

export function AiSheetHost() {
  const open = useAiSheet((s) => s.open);
  if (!open) return null;
  return (
    <Suspense fallback={null}>
      <AiSheet />
    </Suspense>
  );
}

export function AiStartButton() {
  return (
    <button type="button" className="ai-start" onClick={openAiSheet}>
      <Sparkle />
      <strong>{translate('account.ai.createWithAi')}</strong>
      <small>{translate('account.ai.fromIdea')}</small>
    </button>
  );
}

export function AiCommandButton() {
  return (
    <button type="button" className="command-template command-ai" title={translate('account.ai.fromIdeaTitle')} onClick={openAiSheet}>
      <Sparkle size={15} />
      {translate('account.ai.commandButton')}
    </button>
  );
}

export function AiEngineCard() {
  return (
    <Suspense fallback={null}>
      <EngineCard />
    </Suspense>
  );
}

export { useAiSheet };

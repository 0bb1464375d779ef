import { AppRoot } from './shell/AppRoot';
import { VersionGateSheet } from './shell/VersionGateSheet';

// The root view and the version gate, side by side in "root".
export function Root({ onFirstCommit, onFirstRender }: { onFirstCommit?: () => void; onFirstRender: () => void }) {
  return (
    <>
      <AppRoot onFirstCommit={onFirstCommit} onFirstRender={onFirstRender} />
      <VersionGateSheet />
    </>
  );
}

import { AppRoot } from './shell/AppRoot';
import { VersionGateSheet } from './shell/VersionGateSheet';

// The root view and the version gate, side by side in "root".
export function Root({ onFirstRender }: { onFirstRender: () => void }) {
  return (
    <>
      <AppRoot onFirstRender={onFirstRender} />
      <VersionGateSheet />
    </>
  );
}

import './styles/index.css';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { initLanguage } from './i18n';
import { installWindowErrorReporting } from './diagnostics';
import { insideShell } from './platform';
import { Root } from './Root';
import { exposeForAutomation } from './shell/automation';
// After the views' own sheets: the settings and service panels' look is this sheet's.
import './settings/settings.css';

// WebKitGTK: a media query must start GStreamer before any encoder is created
// (an encoder that starts it aborts the web process). Starting it takes tens of
// milliseconds, and seconds on a profile's first run while it scans its plugins,
// so it runs right after the first frame: long before anyone can reach an encoder.
let mediaStarted = false;
function startMediaAfterFirstFrame(): void {
  if (mediaStarted) return;
  mediaStarted = true;
  requestAnimationFrame(() => setTimeout(() => document.createElement('video').canPlayType('video/mp4'), 0));
}

const container = document.getElementById('root');
if (!container) throw new Error('missing #root');

if (insideShell()) installWindowErrorReporting();
exposeForAutomation();

// No view renders in the provisional language; a failed question still starts the UI.
void initLanguage().finally(() => {
  createRoot(container).render(
    <StrictMode>
      <Root
        onFirstRender={() => {
          document.documentElement.dataset.ready = '1';
          startMediaAfterFirstFrame();
        }}
      />
    </StrictMode>,
  );
});

import './styles/index.css';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { initLanguage } from './i18n';
import { installWindowErrorReporting } from './diagnostics/filer';
import { insideShell } from './platform';
import { Root } from './Root';
import { markRendering } from './shell/rendering';
import { interfaceFacesReady } from './shell/interfaceFonts';
import { provideToolRuntime } from './mcp/starter';
// After the views' own sheets: the settings and service panels' look is this sheet's.
import './settings/settings.css';

// Marks of the start for the benchmarks: the page's own script begins (its modules evaluated), the
// language is settled, the first render is committed, and the frame that shows it is out.
performance.mark('pixmora:script');

const container = document.getElementById('root');
if (!container) throw new Error('missing #root');

if (insideShell()) installWindowErrorReporting();
// The automation hooks are their own chunk, read only in a page driven by WebDriver, while the page starts;
// the page tells it is ready once they are in place too.
const automation = typeof navigator !== 'undefined' && navigator.webdriver ? import('./shell/automation').then((m) => m.exposeForAutomation()) : null;
markRendering(document.documentElement);
// The tool runtime is its own chunk, loaded when the host first reports AI access on.
provideToolRuntime(() =>
  import('./mcpTools/runtime').then((runtime) => ({ start: () => runtime.startMcpRuntime(), stop: () => runtime.stopMcpRuntime() })),
);

// No view renders in the provisional language; a failed question still starts the UI. The first
// render also waits (briefly) for the interface's faces, so its first frame is drawn with them.
const language = initLanguage().finally(() => performance.mark('pixmora:language'));
void Promise.allSettled([language, interfaceFacesReady(document, 200)]).then(() => {
  createRoot(container).render(
    <StrictMode>
      <Root
        // A frame callback asked for at the commit runs in the frame that shows it; a task after it, once that frame is out.
        onFirstCommit={() => requestAnimationFrame(() => setTimeout(() => performance.mark('pixmora:painted'), 0))}
        onFirstRender={() => {
          performance.mark('pixmora:rendered');
          void Promise.allSettled([automation]).then(() => (document.documentElement.dataset.ready = '1'));
        }}
      />
    </StrictMode>,
  );
});

// What end-to-end tests may reach in the page. Only a page driven by WebDriver
// (navigator.webdriver) gets it; it gives nothing the page's own script lacks.
import { invoke } from '../ipc/client';
import { useStore } from '../store';
import * as images from '../images/ImagesView';
import * as brand from '../library/brandProfiles';
import * as media from '../library/mediaLibrary';
import * as project from '../project';
import { registerFlushHook } from '../project/unsaved';
import { usePdfImport } from '../interim/pdfImport';
import { handoffStore } from '../interim/reel';

declare global {
  interface Window {
    __pixmoraAutomation?: unknown;
  }
}

export function exposeForAutomation(): void {
  if (typeof navigator === 'undefined' || !navigator.webdriver) return;
  window.__pixmoraAutomation = {
    store: useStore,
    registerFlushHook,
    project,
    library: { brand, media, images },
    pdfImport: usePdfImport,
    handoff: handoffStore,
    invoke,
  };
}

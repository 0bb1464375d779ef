// What end-to-end tests may reach in the page. Only a page driven by WebDriver
// (navigator.webdriver) gets it; it gives nothing the page's own script lacks.
import { invoke } from '../ipc/client';
import { useStore } from '../store';
import * as images from '../images/ImagesView';
import * as brand from '../library/brandProfiles';
import * as media from '../library/mediaLibrary';
import * as project from '../project';
import { registerFlushHook } from '../project/unsaved';
import * as pdfImport from '../pdfImport';
import { handoffStore } from '../clipvaneHandoff/store';
import { builtInTemplateDocument, builtInTemplates, findBuiltInTemplate } from '../templates/builtIn';
import { setLanguage } from '../i18n';
import { usePrivatePacks } from '../templateSync/PrivateTemplatesPanel';
import { syncTemplates } from '../templateSync/sync';
import { currentWorkspace } from '../templateSync/workspace';
import { activeEditor } from './activeEditor';
import { activeReel } from '../reel/activeReel';
import { offerDrop } from '../reel/drops';
import { openReelStartSheet } from '../reel/startSheet';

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
    pdfImport,
    handoff: handoffStore,
    templateSync: { syncTemplates, currentWorkspace },
    templates: {
      ids: () => builtInTemplates.map((t) => t.id),
      packs: usePrivatePacks,
      setLanguage,
      // Every page of a built-in, instantiated with its sample copy and drawn by the editor's renderer.
      async render(id: string, maxSide: number) {
        const template = findBuiltInTemplate(id);
        if (!template) throw new Error(`no template ${id}`);
        const { renderStoredPage } = await import('../editor/render/renderPage');
        const doc = JSON.parse(builtInTemplateDocument(template)) as { pages: { canvas: string; doc: { w: number; h: number } }[] };
        const pages = [];
        for (const page of doc.pages) pages.push((await renderStoredPage(page.canvas, page.doc, { maxSide, format: 'jpeg', quality: 0.86 })).dataUrl);
        return { name: template.name, pages };
      },
    },
    invoke,
    activeEditor,
    work: () => import('../work/testHook'),
    finish: () => import('../finish/testHook'),
    reel: () => import('../reel/testHook'),
    reelExport: () => import('../reel/exportTestHook'),
    reelView: activeReel,
    reelStart: { open: openReelStartSheet, drop: offerDrop },
    // Delivery preparation and its render module, loaded only when a test asks.
    // Runs a Clipvane hand-off of a design as the hand-off sheet does, without the sheet.
    clipvane: async (documentJson: string, mode: 'layers' | 'film') => {
      const { runClipvaneHandoff } = await import('../clipvaneHandoff/run');
      const { createMediaResolver } = await import('../reel/reelMedia');
      const doc = project.parseDesignDocument(documentJson);
      const library = media.loadMediaLibrary();
      const resolver = createMediaResolver();
      try {
        return await runClipvaneHandoff(doc, { mode, resolveMedia: resolver.resolve, mediaPath: (id) => library.find((e) => e.id === id)?.path ?? null });
      } finally {
        resolver.release();
      }
    },
    clipvanePlan: async (documentJson: string) => (await import('../clipvaneHandoff/plan')).buildHandoffSummary(project.parseDesignDocument(documentJson)),
    // The film-cover renderer and the media resolver, for benchmarks beside the sheet.
    filmCover: async () => ({ ...(await import('../reel/reelMedia')), ...(await import('../filmCover/cover')) }),
    // The tools' page renderer, loaded only when a test asks.
    render: () => import('../render'),
    publishing: async () => ({ ...(await import('../publishing/delivery')), ...(await import('../publishing/deliveryRender')) }),
    // The publication jobs, their store and the publish flow, for tests that send and follow a job.
    publications: async () => ({ ...(await import('../publishing/jobs')), ...(await import('../publishing/flow')) }),
    // The plan's model and stores, for benchmarks of the plan view.
    plan: async () => ({ ...(await import('../publishing/plan')), ...(await import('../publishing/planData')) }),
    // The MCP tool runtime's pieces, for benchmarks beside the real client.
    mcpTools: () => import('../mcpTools/testHook'),
    aiSheet: () => import('../ai/testHook'),
  };
}

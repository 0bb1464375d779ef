import { renderToStaticMarkup } from 'react-dom/server';
import { afterEach, describe, expect, it } from 'vitest';
import { setLanguage, translate } from '../i18n';
import type { DesignDocument, DesignPage } from '../project/model';
import { page, reel } from '../reel/fixtures';
import { HandoffSheetView, type HandoffSheetViewProps } from './ClipvaneSheet';
import { HandoffSheet, showsConnectRow, type HandoffSheetDeps, type HandoffSheetState } from './handoffSheet';
import { buildHandoffSummary, type HandoffSummary } from './plan';
import type { HandoffProgress, HandoffResult, OpenOutcome } from './run';
import { handoffNotes, handoffSummaryText, outcomeMessage } from './sheetText';

afterEach(() => setLanguage('en'));

const UPRIGHT = { w: 1080, h: 1920 };
const canvasOf = (...texts: string[]) =>
  JSON.stringify({ version: '7.4.0', background: '#000000', objects: texts.map((t, i) => ({ type: 'Textbox', left: 100, top: 100 + i * 100, width: 800, height: 80, text: t })) });
const upright = (id: string, ...texts: string[]): DesignPage => page(id, { duration: 3 }, canvasOf(...texts), UPRIGHT);

const twoLayerReel = (): DesignDocument => ({ ...reel([upright('p1', 'Först'), upright('p2', 'Sist')]), title: 'Sommar' });
const noLayerReel = (): DesignDocument => ({ ...reel([upright('p1')]), title: 'Tom' });
const uprightPost = (): DesignDocument => ({ ...twoLayerReel(), reel: undefined, pages: [upright('p1', 'Hej')] });

const summary = (over: Partial<HandoffSummary>): HandoffSummary => ({ ...buildHandoffSummary(twoLayerReel()), ...over });

describe('outcome messages', () => {
  const outcome = (method: OpenOutcome['method'], placed = 0, detail: string | null = null): OpenOutcome => ({ method, placed, detail });
  it.each([
    ['placed with layers', outcome('placed', 3), { layers: 3, film: true }, 'reel.clipvane.openedTitle', translate('reel.clipvane.placedMany', { n: 3 })],
    ['placed with one layer', outcome('placed', 1), { layers: 1, film: true }, 'reel.clipvane.openedTitle', translate('reel.clipvane.placedOne', { n: 1 })],
    ['placed, only the film', outcome('placed', 0), { layers: 0, film: true }, 'reel.clipvane.openedTitle', translate('reel.clipvane.placedFilm')],
    ['in the library', outcome('library'), { layers: 2, film: false }, 'reel.clipvane.libraryTitle', translate('reel.clipvane.libraryBody')],
    ['opened with a film and layers', outcome('opened'), { layers: 2, film: true }, 'reel.clipvane.filmOpenedTitle', translate('reel.clipvane.filmOpenedLayers')],
    ['opened with a film', outcome('opened'), { layers: 0, film: true }, 'reel.clipvane.filmOpenedTitle', translate('reel.clipvane.filmOpened')],
    ['opened without a film', outcome('opened'), { layers: 2, film: false }, 'reel.clipvane.openTitle', translate('reel.clipvane.openBody')],
    ['missing', outcome('missing'), { layers: 2, film: false }, 'reel.clipvane.missingTitle', translate('reel.clipvane.missingBody')],
    ['partial without detail', outcome('partial'), { layers: 2, film: false }, 'reel.clipvane.partialTitle', 'Everything is still in the folder.'],
    [
      'partial with a detail',
      outcome('partial', 0, 'Clipvane took too long to answer.'),
      { layers: 2, film: false },
      'reel.clipvane.partialTitle',
      'Clipvane took too long to answer. Everything is still in the folder.',
    ],
  ])('%s', (_what, given, counts, title, body) => {
    expect(outcomeMessage(given, counts)).toEqual({ title: translate(title), body });
  });

  it('partial reads in Swedish too', () => {
    setLanguage('sv');
    expect(outcomeMessage({ method: 'partial', placed: 0, detail: 'Clipvane svarade inte.' }, { layers: 1, film: false }).body).toBe(
      'Clipvane svarade inte. Allt ligger kvar i mappen.',
    );
  });
});

describe('the summary and notes', () => {
  const clip = { assetId: 'a', name: 'a.mp4', file: 'a.mp4', keep: null };
  const layers = (n: number) => Array.from({ length: n }, () => buildHandoffSummary(twoLayerReel()).layers[0]);
  it.each([
    ['film mode', summary({}), 'film', 'The finished video, with the text burned in.'],
    ['one layer', summary({ layers: layers(1) }), 'layers', '1 text layer with a transparent background.'],
    ['three layers', summary({ layers: layers(3) }), 'layers', '3 text layers with a transparent background.'],
    ['one layer over a clip', summary({ layers: layers(1), clip }), 'layers', '1 text layer with a transparent background and the original video underneath.'],
    ['two layers over a clip', summary({ layers: layers(2), clip }), 'layers', '2 text layers with a transparent background and the original video underneath.'],
  ] as const)('%s', (_what, plan, mode, text) => expect(handoffSummaryText(plan, mode)).toBe(text));

  it('notes what stays behind, in order, and nothing in film mode', () => {
    const plan = summary({ skippedPages: 2, droppedPhotos: 1, droppedClips: 1 });
    expect(handoffNotes(plan, 'layers')).toEqual([
      translate('reel.clipvane.skippedMany', { n: 2 }),
      translate('reel.clipvane.noPhotos'),
      translate('reel.clipvane.manyClips'),
    ]);
    expect(handoffNotes(summary({ skippedPages: 1 }), 'layers')).toEqual([translate('reel.clipvane.skippedOne')]);
    expect(handoffNotes(plan, 'film')).toEqual([]);
  });
});

const result = (over: Partial<HandoffResult> = {}): HandoffResult => ({
  dir: '/home/kim/Videos/Pixmora/To Clipvane/Sommar',
  manifestPath: '/home/kim/Videos/Pixmora/To Clipvane/Sommar/clipvane-handoff.json',
  mode: 'layers',
  plan: buildHandoffSummary(twoLayerReel()),
  layerFiles: ['01 Först.png', '02 Sist.png'],
  filmFile: null,
  outcome: { method: 'placed', placed: 2, detail: null },
  ...over,
});

function fakeSheet(document: DesignDocument, over: Partial<HandoffSheetDeps> = {}) {
  const log: string[] = [];
  let run: { signal: AbortSignal; progress: (p: HandoffProgress) => void; resolve(r: HandoffResult): void; reject(e: unknown): void } | null = null;
  const deps: HandoffSheetDeps = {
    status: async () => ({ installed: true, automation: false }),
    connect: async () => true,
    defaultFolder: async () => ({ path: '/home/kim/Videos/Pixmora', place: 'movies' }),
    run: (mode, signal, progress) =>
      new Promise((resolve, reject) => {
        log.push(`run ${mode}`);
        run = { signal, progress, resolve, reject };
        signal.addEventListener('abort', () => reject(Object.assign(new Error('canceled'), { name: 'AbortError' })));
      }),
    reveal: async (path) => log.push(`reveal ${path}`),
    errorText: (err) => `text of ${err instanceof Error ? err.message : String(err)}`,
    close: () => log.push('close'),
    ...over,
  };
  const sheet = new HandoffSheet(document, deps);
  return { sheet, log, run: () => run! };
}

const settle = async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
};

describe('the hand-off sheet', () => {
  it('offers the two modes only for a reel with layers', () => {
    expect(fakeSheet(twoLayerReel()).sheet.offersModes).toBe(true);
    expect(fakeSheet(noLayerReel()).sheet.offersModes).toBe(false);
    expect(fakeSheet(uprightPost()).sheet.offersModes).toBe(false);
    const { sheet } = fakeSheet(noLayerReel());
    sheet.setMode('layers');
    expect(sheet.getState().mode).toBe('film');
  });

  it('reads the status and the folder on opening; a failed status counts as not installed', async () => {
    const { sheet } = fakeSheet(twoLayerReel());
    expect(sheet.getState().status).toBeNull();
    await sheet.open();
    expect(sheet.getState()).toMatchObject({ status: { installed: true, automation: false }, folder: { path: '/home/kim/Videos/Pixmora' } });
    const failing = fakeSheet(twoLayerReel(), { status: async () => Promise.reject(new Error('x')), defaultFolder: async () => Promise.reject(new Error('y')) }).sheet;
    await failing.open();
    expect(failing.getState()).toMatchObject({ status: { installed: false, automation: false }, folder: null });
  });

  it('connects: success reads the status again, a refusal or a failure says so', async () => {
    let automation = false;
    const { sheet } = fakeSheet(twoLayerReel(), {
      status: async () => ({ installed: true, automation }),
      connect: async () => {
        automation = true;
        return true;
      },
    });
    await sheet.open();
    await sheet.connect();
    expect(sheet.getState()).toMatchObject({ connect: 'idle', status: { automation: true } });
    for (const connect of [async () => false, async () => Promise.reject(new Error('no'))]) {
      const refused = fakeSheet(twoLayerReel(), { connect }).sheet;
      await refused.connect();
      expect(refused.getState().connect).toBe('refused');
    }
  });

  it('cancelling while layers are written returns to the first state; Escape aborts while running', async () => {
    const { sheet, run, log } = fakeSheet(twoLayerReel());
    const started = sheet.start();
    expect(sheet.getState().phase).toEqual({ kind: 'running', progress: null });
    run().progress({ step: 'layers', progress: 0.5, label: 'Text layer 2 of 2' });
    expect(sheet.getState().phase).toEqual({ kind: 'running', progress: { step: 'layers', progress: 0.5, label: 'Text layer 2 of 2' } });
    sheet.escape();
    await started;
    expect(sheet.getState().phase).toEqual({ kind: 'choose' });
    expect(log).toEqual(['run layers']);
  });

  it('cannot be cancelled while Clipvane opens; then ends done and reveals the record', async () => {
    const { sheet, run, log } = fakeSheet(twoLayerReel());
    const started = sheet.start();
    run().progress({ step: 'open', progress: 0.97, label: 'Opening Clipvane …' });
    sheet.abort();
    sheet.backdrop();
    expect(run().signal.aborted).toBe(false);
    run().resolve(result());
    await started;
    expect(sheet.getState().phase).toMatchObject({ kind: 'done' });
    sheet.reveal();
    await settle();
    expect(log).toEqual(['run layers', 'reveal /home/kim/Videos/Pixmora/To Clipvane/Sommar/clipvane-handoff.json']);
  });

  it('a failure shows its text, and retry runs again in the chosen mode', async () => {
    const { sheet, run, log } = fakeSheet(twoLayerReel());
    sheet.setMode('film');
    const first = sheet.start();
    run().reject(new Error('clipvaneErr.write'));
    await first;
    expect(sheet.getState().phase).toEqual({ kind: 'error', message: 'text of clipvaneErr.write' });
    void sheet.start();
    expect(log).toEqual(['run film', 'run film']);
    sheet.dispose();
    expect(run().signal.aborted).toBe(true);
  });

  it.each([
    ['layers, dmg, installed without automation', 'layers', 'dmg', { installed: true, automation: false }, true],
    ['film mode', 'film', 'dmg', { installed: true, automation: false }, false],
    ['automation already on', 'layers', 'dmg', { installed: true, automation: true }, false],
    ['not installed', 'layers', 'dmg', { installed: false, automation: false }, false],
    ['the store build', 'layers', 'mas', { installed: true, automation: false }, false],
    ['the account status not known yet', 'layers', null, { installed: true, automation: false }, false],
    ['the Clipvane status not known yet', 'layers', 'dmg', null, false],
  ] as const)('the connect row with %s: %s', (_what, mode, build, status, shown) => {
    expect(showsConnectRow({ mode, status }, build)).toBe(shown);
  });
});

describe('the hand-off sheet view', () => {
  // Texts as the markup has them.
  const tr = (key: string) => translate(key).replace(/'/g, '&#x27;');
  const noop = () => {};
  function render(document: DesignDocument, state: Partial<HandoffSheetState>, build: string | null = 'dmg') {
    const sheet = new HandoffSheet(document, {} as HandoffSheetDeps);
    const props: HandoffSheetViewProps = {
      title: document.title,
      sheet,
      state: { ...sheet.getState(), ...state },
      build,
      onMode: noop,
      onConnect: noop,
      onStart: noop,
      onAbort: noop,
      onReveal: noop,
      onClose: noop,
      onBackdrop: noop,
    };
    return renderToStaticMarkup(<HandoffSheetView {...props} />);
  }
  const folder = { path: '/home/kim/Videos/Pixmora', place: 'movies' as const };

  it('chooses between layers and the finished film for a reel with layers', () => {
    const html = render(twoLayerReel(), { status: { installed: true, automation: false }, folder });
    expect(html).toContain('role="radiogroup"');
    expect(html).toContain('2 text layers with a transparent background.');
    expect(html).toContain(tr('reel.clipvane.filmBody'));
    expect(html).toContain(`<strong>${tr('reel.folder.movies')} › To Clipvane</strong>`);
    expect(html).toContain(tr('reel.clipvane.connectTitle'));
    expect(html).toContain(tr('reel.clipvane.asks'));
  });

  it('shows one line for a design without layers, and no connect row before the account is known', () => {
    const html = render(noLayerReel(), { status: { installed: false, automation: false } }, null);
    expect(html).not.toContain('role="radiogroup"');
    expect(html).toContain(tr('reel.clipvane.summaryFilm'));
    expect(html).toContain(tr('reel.clipvane.notInstalled'));
    expect(render(twoLayerReel(), { status: { installed: true, automation: false } }, null)).not.toContain(tr('reel.clipvane.connectTitle'));
  });

  it('says so after a refusal and while waiting; confirms automation when on', () => {
    expect(render(twoLayerReel(), { status: { installed: true, automation: false }, connect: 'refused' })).toContain(tr('reel.clipvane.refused'));
    expect(render(twoLayerReel(), { status: { installed: true, automation: false }, connect: 'busy' })).toMatch(/disabled="">Waiting for Clipvane …/);
    expect(render(twoLayerReel(), { status: { installed: true, automation: true } })).toContain(tr('reel.clipvane.automation'));
  });

  it('runs with a progress bar at least 2 % wide', () => {
    const html = render(twoLayerReel(), { phase: { kind: 'running', progress: null } });
    expect(html).toMatch(/role="progressbar" aria-label="How far along it is" aria-valuemin="0" aria-valuemax="100" aria-valuenow="0"><span style="width:2%"/);
    expect(html).toContain(tr('reel.progress.preparing'));
    const opening = render(twoLayerReel(), { status: { installed: true, automation: true }, phase: { kind: 'running', progress: { step: 'open', progress: 0.97, label: 'Opening Clipvane …' } } });
    expect(opening).toContain('aria-valuenow="97"');
    expect(opening).toContain(tr('reel.clipvane.approve'));
    expect(opening).toMatch(/<button type="button" class="btn" disabled="">Cancel/);
  });

  it('when done lists the files and the folder', () => {
    const html = render(twoLayerReel(), { phase: { kind: 'done', result: result() } });
    expect(html).toContain('Opened in Clipvane');
    expect(html).toContain('A new project with the video and 2 text layers in the right place.');
    expect(html).toContain('2 text layers (PNG)');
    expect(html).toContain('To Clipvane › Sommar');
    expect(html).toContain(tr('reel.showInFinder'));
    const saved = render(twoLayerReel(), { phase: { kind: 'done', result: result({ layerFiles: [], filmFile: 'Sommar.mp4', outcome: { method: 'missing', placed: 0, detail: null } }) } });
    expect(saved).toContain(tr('reel.clipvane.saved'));
    expect(saved).toContain('<li>Sommar.mp4</li>');
    expect(saved).not.toContain('(PNG)');
  });

  it('shows an error as an alert with retry', () => {
    const html = render(twoLayerReel(), { phase: { kind: 'error', message: 'The files could not be saved.' } });
    expect(html).toContain('clipvane-kicker bad');
    expect(html).toMatch(/role="alert">The files could not be saved\./);
    expect(html).toContain(tr('common.retry'));
  });
});

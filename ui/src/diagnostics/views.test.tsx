import { renderToStaticMarkup } from 'react-dom/server';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLanguage, translate } from '../i18n';
import { CrashPrompt } from './CrashPrompt';
import { ErrorReportsSection } from './ErrorReportsSection';
import { ReportViewer } from './ReportViewer';
import { diagnosticsStore, type DiagnosticsStatus } from './store';
import { crashPromptShown, deviceKey, promptViewer, settingsViewer } from './viewer';

beforeAll(() => setLanguage('en'));

function status(fields: Partial<DiagnosticsStatus> = {}): DiagnosticsStatus {
  return {
    enabled: false,
    asked: false,
    pendingCrash: false,
    pendingReport: null,
    lastReport: null,
    exampleReport: '{\n  "app": "pixmora"\n}',
    queued: 0,
    sentToday: 0,
    dailyCap: 20,
    ...fields,
  };
}

// Server rendering reads a store's initial state; point it at the current one.
vi.spyOn(diagnosticsStore, 'getInitialState').mockImplementation(() => diagnosticsStore.getState());
const show = (s: DiagnosticsStatus | null) => diagnosticsStore.setState({ status: s });

describe('crash prompt', () => {
  beforeEach(() => show(null));

  it('shows only for a pending crash the person was never asked about', () => {
    expect(crashPromptShown(null)).toBe(false);
    expect(crashPromptShown(status({ pendingCrash: true }))).toBe(true);
    expect(crashPromptShown(status({ pendingCrash: true, asked: true }))).toBe(false);
    expect(crashPromptShown(status({ pendingCrash: true, enabled: true }))).toBe(false);
    expect(crashPromptShown(status())).toBe(false);
  });

  it('is an alert dialog with both answers and the link to the report', () => {
    expect(renderToStaticMarkup(<CrashPrompt />)).toBe('');
    show(status({ pendingCrash: true }));
    const html = renderToStaticMarkup(<CrashPrompt />);
    expect(html).toContain('class="modal-overlay diag-overlay"');
    expect(html).toContain('class="modal-card diag-prompt" role="alertdialog"');
    for (const key of ['crashTitle', 'crashBody', 'show', 'crashNote', 'dontSend', 'send'])
      expect(html).toContain(translate(`account.diag.${key}`).replace(/'/g, '&#x27;'));
    expect(html).not.toContain(translate('common.close'));
  });

  it('links to the pending report, else the example', () => {
    expect(promptViewer(status({ pendingReport: 'P' }))).toEqual({ report: 'P', lead: 'pending' });
    expect(promptViewer(status())).toEqual({ report: status().exampleReport, lead: 'example' });
  });
});

describe('error reports section', () => {
  beforeEach(() => show(null));

  it('renders nothing until the status is known', () => {
    expect(renderToStaticMarkup(<ErrorReportsSection />)).toBe('');
  });

  it('shows the switch, and the queue only while reports are on', () => {
    show(status({ enabled: true, queued: 3 }));
    const on = renderToStaticMarkup(<ErrorReportsSection />);
    expect(on).toContain('class="mcp-card diag-card on"');
    expect(on).toContain('role="switch" aria-checked="true"');
    expect(on).toContain(`aria-label="${translate('account.diag.switch')}"`);
    expect(on).toContain('3 reports are waiting');
    expect(on).toContain(`<h2>${translate('account.diag.title')}</h2>`);

    show(status({ enabled: true, queued: 1 }));
    expect(renderToStaticMarkup(<ErrorReportsSection />)).toContain(translate('account.diag.queued.one'));
    show(status({ enabled: false, queued: 3 }));
    const off = renderToStaticMarkup(<ErrorReportsSection heading={false} />);
    expect(off).toContain('class="mcp-card diag-card"');
    expect(off).toContain('aria-checked="false"');
    expect(off).not.toContain('waiting');
    expect(off).not.toContain('<h2>');
  });

  it('opens the last report, else the example', () => {
    expect(settingsViewer(status({ lastReport: 'L' }))).toEqual({ report: 'L', lead: 'last' });
    expect(settingsViewer(status())).toEqual({ report: status().exampleReport, lead: 'example' });
  });
});

describe('report viewer', () => {
  it('shows the report unchanged with its lead and note', () => {
    const report = '{\n  "message": "<b>x</b>"\n}';
    const html = renderToStaticMarkup(<ReportViewer choice={{ report, lead: 'example' }} onClose={() => {}} />);
    expect(html).toContain('class="modal-card diag-sheet" role="dialog" aria-modal="true" aria-labelledby="diag-sheet-title"');
    expect(html).toContain(translate('account.diag.sheetTitle').replace(/'/g, '&#x27;'));
    expect(html).toContain(translate('account.diag.leadExample', { device: translate('account.diag.thisComputer') }));
    expect(html).toContain(`<pre class="diag-json" tabindex="0" aria-label="${translate('account.diag.json')}">`);
    expect(html).toContain('&quot;message&quot;: &quot;&lt;b&gt;x&lt;/b&gt;&quot;');
    expect(html).toContain(translate('common.close'));
    expect(deviceKey('ios')).toBe('account.diag.thisIphone');
    expect(deviceKey('linux')).toBe('account.diag.thisComputer');
  });

  it('names the lead of the last and the pending report', () => {
    for (const [lead, key] of [
      ['last', 'account.diag.leadLast'],
      ['pending', 'account.diag.leadPending'],
    ] as const) {
      const html = renderToStaticMarkup(<ReportViewer choice={{ report: '{}', lead }} onClose={() => {}} />);
      expect(html).toContain(translate(key));
    }
  });
});

import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { setLanguage } from '../i18n';
import type { McpHostStatus } from './commands';
import { ConnectionPanel, McpSectionView, type McpSectionViewProps } from './McpSection';

setLanguage('en');

const base: McpHostStatus = {
  supported: true,
  enabled: true,
  state: 'listening',
  port: 47322,
  endpoint: 'http://127.0.0.1:47322/mcp',
  transport: 'http',
  allowChatApprovedPublish: false,
  toolsRegistered: 43,
  runtimeReady: true,
  canInstall: true,
  canAddWithPanel: false,
  temporaryLocation: false,
  helperPath: '/opt/pixmora/pixmora-helper',
};

const noop = () => {};
function render(patch: Partial<McpSectionViewProps> = {}, status: Partial<McpHostStatus> = {}) {
  const props: McpSectionViewProps = {
    status: { ...base, ...status },
    clients: null,
    info: null,
    connectionShown: false,
    confirm: null,
    busy: false,
    toggling: false,
    onToggle: noop,
    onPublish: noop,
    onToggleConnection: noop,
    onAsk: noop,
    onCancel: noop,
    onConfirm: noop,
    onAddWithPanel: noop,
    ...patch,
  };
  return renderToStaticMarkup(<McpSectionView {...props} />);
}

describe('the AI section', () => {
  it('renders nothing without a status or support', () => {
    expect(render({ status: null })).toBe('');
    expect(render({}, { supported: false })).toBe('');
  });

  it('shows the state and, while on, the clients with their actions', () => {
    const html = render({
      clients: [
        { id: 'claude-desktop', detected: true, configured: false, current: false },
        { id: 'claude-code', detected: true, configured: true, current: true },
        { id: 'codex', detected: true, configured: true, current: false },
      ],
    });
    expect(html).toContain('id="settings-ai"');
    expect(html).toContain('mcp-state tone-on');
    expect(html).toContain('Listening on 127.0.0.1:47322');
    expect(html).toContain('btn xs primary');
    expect(html).toMatch(/class="missing".*Cursor/);
    expect(html).toContain('mcp-client-state added');
    const off = render({}, { enabled: false, state: 'off' });
    expect(off).not.toContain('mcp-clients');
    expect(off).toContain('mcp-state tone-off');
  });

  it('without a helper offers only the manual hint, and the temporary notice replaces the list', () => {
    const none = render({}, { canInstall: false, helperPath: undefined });
    expect(none).not.toContain('mcp-clients');
    expect(none).toContain('mcp-hint');
    const temporary = render({}, { temporaryLocation: true });
    expect(temporary).toContain('mcp-notice');
    expect(temporary).not.toContain('mcp-clients');
  });

  it('the connection panel: only HTTP without a helper, the token masked', () => {
    const token = 'abcdEFGHijklmnopqrstuvwxyz0123456789-_WXYZ1';
    const http = renderToStaticMarkup(
      <ConnectionPanel info={{ endpoint: base.endpoint, transport: 'http', token, helperPath: null }} />,
    );
    expect(http.match(/role="tab"/g)?.length).toBe(1);
    expect(http).toContain('abcd••••••••XYZ1');
    expect(http).not.toContain(token);
    const all = renderToStaticMarkup(
      <ConnectionPanel info={{ endpoint: base.endpoint, transport: 'http', token, helperPath: '/opt/h' }} />,
    );
    expect(all.match(/role="tab"/g)?.length).toBe(5);
    expect(all).toContain('~/.config/Claude/claude_desktop_config.json');
  });

  it('the confirmation sheet names the client and its file', () => {
    const html = render({ confirm: { kind: 'install', client: 'claude-code' }, busy: true });
    expect(html).toContain('role="dialog"');
    expect(html).toContain('Add Pixmora to Claude Code?');
    expect(html).toContain('<code>~/.claude.json</code>');
    expect(html).toContain('Shows up in the next session you start.');
    expect(html).toMatch(/disabled=""[^>]*>One moment/);
  });
});

// What the AI-access section shows, free of the view: the state line, client
// states and messages, connection snippets and the masked token.
import { translate } from '../i18n';
import type { McpClientEntry, McpClientResult, McpHostStatus } from './commands';

export const SERVER_ENTRY = 'pixmora';

export interface McpClientInfo {
  id: string;
  label: string;
  nameKey?: string;
  kindKey?: string;
  kindText?: string;
  file: string;
}

// In display order; the files as the person finds them on Linux.
export const MCP_CLIENTS: readonly McpClientInfo[] = [
  {
    id: 'claude-desktop',
    label: 'Claude',
    nameKey: 'account.mcp.client.claudeApp',
    kindKey: 'account.mcp.kind.app',
    file: '~/.config/Claude/claude_desktop_config.json',
  },
  { id: 'claude-code', label: 'Claude Code', kindKey: 'account.mcp.kind.terminal', file: '~/.claude.json' },
  { id: 'codex', label: 'Codex', kindText: 'OpenAI', file: '~/.codex/config.toml' },
  { id: 'cursor', label: 'Cursor', kindKey: 'account.mcp.kind.codeEditor', file: '~/.cursor/mcp.json' },
];

export const clientInfo = (id: string) => MCP_CLIENTS.find((c) => c.id === id);

export function capitalize(text: string): string {
  return text ? text.charAt(0).toUpperCase() + text.slice(1) : text;
}

export function clientDisplayName(id: string): string {
  const info = clientInfo(id);
  if (!info) return id;
  return info.nameKey ? translate(info.nameKey) : info.label;
}

export function clientKind(info: McpClientInfo): string {
  return info.kindKey ? translate(info.kindKey) : (info.kindText ?? '');
}

const MCP_ERROR_REASONS = new Set([
  'noHelper',
  'noInstall',
  'helper',
  'helperTimeout',
  'client',
  'storage',
  'unsupported',
  'temporaryLocation',
  'claudeMissing',
  'wrongFolder',
  'invalidConfig',
]);

export function errorString(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

export function mcpErrorText(error: unknown): string {
  const text = errorString(error);
  if (text.startsWith('mcpErr.')) {
    const reason = text.slice('mcpErr.'.length);
    if (MCP_ERROR_REASONS.has(reason)) return translate(`account.mcp.error.${reason}`);
  }
  return text;
}

export type Tone = 'on' | 'busy' | 'warn' | 'off';

export function stateLine(status: McpHostStatus | null): { text: string; tone: Tone } {
  if (!status) return { text: '', tone: 'off' };
  switch (status.state) {
    case 'listening':
      return { text: translate('account.mcp.state.listening', { port: status.port }), tone: 'on' };
    case 'starting':
      return { text: translate('account.mcp.state.starting'), tone: 'busy' };
    case 'portInUse':
      return { text: translate('account.mcp.state.portInUse', { port: status.port }), tone: 'warn' };
    case 'error':
      return { text: translate('account.mcp.state.error'), tone: 'warn' };
    default:
      return { text: translate('common.off'), tone: 'off' };
  }
}

export function stateHint(status: McpHostStatus | null): string | null {
  if (status?.state === 'portInUse') return translate('account.mcp.hint.portInUse');
  if (status?.state === 'error')
    return translate(status.message === 'permission' ? 'account.mcp.hint.permission' : 'account.mcp.hint.error');
  return null;
}

export const isCurrent = (entry: McpClientEntry | undefined) => !!entry && entry.configured && entry.current;

export function clientStateText(entry: McpClientEntry | undefined): string {
  if (!entry) return '';
  if (entry.configured && entry.current) return translate('account.mcp.client.added');
  if (entry.configured) return translate('account.mcp.client.otherCopy');
  if (entry.detected) return translate('account.mcp.client.notAdded');
  return translate('account.mcp.client.notFound');
}

export function suggestedClient(entries: readonly McpClientEntry[]): string | null {
  for (const id of ['claude-desktop', 'claude-code']) {
    const entry = entries.find((e) => e.id === id);
    if (!entry) continue;
    if (isCurrent(entry)) return null;
    if (entry.detected || entry.configured) return id;
  }
  return null;
}

export function resultMessage(kind: 'install' | 'uninstall', client: string, result: McpClientResult): string {
  const name = clientDisplayName(client);
  let key: string;
  if (!result.ok) {
    key =
      result.code === 'notDetected'
        ? 'account.mcp.result.notDetected'
        : result.code === 'invalidConfig'
          ? 'account.mcp.result.invalidConfig'
          : 'account.mcp.result.writeFailed';
  } else {
    const verb = kind === 'install' ? 'added' : 'removed';
    if (client === 'claude-code') key = `account.mcp.result.${verb}Session`;
    else if (result.restartNeeded) key = `account.mcp.result.${verb}Restart`;
    else key = `account.mcp.result.${verb}`;
  }
  return capitalize(translate(key, { name }));
}

export function settingsFileSnippet(helper: string): string {
  return [
    '{',
    '  "mcpServers": {',
    `    "${SERVER_ENTRY}": {`,
    `      "command": ${JSON.stringify(helper)},`,
    '      "args": ["mcp"]',
    '    }',
    '  }',
    '}',
  ].join('\n');
}

export function httpSnippet(endpoint: string, token: string): string {
  return JSON.stringify(
    { mcpServers: { [SERVER_ENTRY]: { type: 'http', url: endpoint, headers: { Authorization: `Bearer ${token}` } } } },
    null,
    2,
  );
}

export function shellQuote(path: string): string {
  if (/^[A-Za-z0-9_./-]+$/.test(path)) return path;
  return `'${path.replace(/'/g, "'\\''")}'`;
}

export const claudeCodeCommand = (helper: string) =>
  `claude mcp add --scope user ${SERVER_ENTRY} -- ${shellQuote(helper)} mcp`;

export const codexCommand = (helper: string) => `codex mcp add ${SERVER_ENTRY} -- ${shellQuote(helper)} mcp`;

export function codexToml(helper: string): string {
  return [
    `[mcp_servers.${SERVER_ENTRY}]`,
    `command = ${JSON.stringify(helper)}`,
    'args = ["mcp"]',
    'startup_timeout_sec = 30',
    'tool_timeout_sec = 200',
  ].join('\n');
}

export function maskToken(token: string): string {
  const chars = Array.from(token);
  if (chars.length <= 10) return '•'.repeat(chars.length);
  return `${chars.slice(0, 4).join('')}${'•'.repeat(8)}${chars.slice(-4).join('')}`;
}

export type ConnectionTab = 'claude-desktop' | 'claude-code' | 'codex' | 'cursor' | 'http';

export function connectionTabs(helperPath: string | null | undefined): ConnectionTab[] {
  return helperPath ? ['claude-desktop', 'claude-code', 'codex', 'cursor', 'http'] : ['http'];
}

export function tabLabel(tab: ConnectionTab): string {
  return tab === 'http' ? 'HTTP' : capitalize(clientDisplayName(tab));
}

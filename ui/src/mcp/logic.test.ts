import { describe, expect, it } from 'vitest';
import { setLanguage } from '../i18n';
import type { McpHostStatus } from './commands';
import {
  claudeCodeCommand,
  clientStateText,
  codexCommand,
  codexToml,
  connectionTabs,
  httpSnippet,
  maskToken,
  mcpErrorText,
  resultMessage,
  settingsFileSnippet,
  shellQuote,
  stateHint,
  stateLine,
  suggestedClient,
  tabLabel,
} from './logic';

setLanguage('en');

const status = (patch: Partial<McpHostStatus>): McpHostStatus => ({
  supported: true,
  enabled: true,
  state: 'off',
  port: 47322,
  endpoint: 'http://127.0.0.1:47322/mcp',
  transport: 'http',
  allowChatApprovedPublish: false,
  toolsRegistered: 0,
  runtimeReady: false,
  canInstall: true,
  canAddWithPanel: false,
  temporaryLocation: false,
  ...patch,
});

const entry = (id: string, detected: boolean, configured: boolean, current: boolean) => ({ id, detected, configured, current });

describe('the state line', () => {
  it('follows the host state with its tone and hint', () => {
    expect(stateLine(null)).toEqual({ text: '', tone: 'off' });
    expect(stateLine(status({ state: 'listening' }))).toEqual({ text: 'Listening on 127.0.0.1:47322', tone: 'on' });
    expect(stateLine(status({ state: 'starting' })).tone).toBe('busy');
    expect(stateLine(status({ state: 'portInUse' }))).toEqual({ text: 'Port 47322 is in use', tone: 'warn' });
    expect(stateLine(status({ state: 'error', message: 'other' })).tone).toBe('warn');
    expect(stateLine(status({ state: 'off' })).tone).toBe('off');
    expect(stateHint(status({ state: 'portInUse' }))).toMatch(/tries again by itself/);
    expect(stateHint(status({ state: 'error', message: 'permission' }))).toMatch(/accept connections/);
    expect(stateHint(status({ state: 'error', message: 'other' }))).toMatch(/off and on again/);
    expect(stateHint(status({ state: 'listening' }))).toBeNull();
  });
});

describe('clients', () => {
  it('states and the suggested client', () => {
    expect(clientStateText(undefined)).toBe('');
    expect(clientStateText(entry('cursor', true, true, true))).toBe('Added');
    expect(clientStateText(entry('cursor', true, true, false))).toBe('Points to another copy');
    expect(clientStateText(entry('cursor', true, false, false))).toBe('Not added');
    expect(clientStateText(entry('cursor', false, false, false))).toBe('Not found');

    const cases: [ReturnType<typeof entry>[], string | null][] = [
      [[entry('claude-desktop', true, false, false), entry('claude-code', true, false, false)], 'claude-desktop'],
      [[entry('claude-desktop', false, false, false), entry('claude-code', true, false, false)], 'claude-code'],
      [[entry('claude-desktop', true, true, true), entry('claude-code', true, false, false)], null],
      [[entry('claude-desktop', false, true, false)], 'claude-desktop'],
      [[entry('codex', true, false, false)], null],
    ];
    for (const [list, expected] of cases) expect(suggestedClient(list)).toBe(expected);
  });

  it('result messages by outcome, with the name capitalized where it leads', () => {
    expect(resultMessage('install', 'claude-desktop', { id: 'claude-desktop', ok: false, restartNeeded: false, code: 'notDetected' })).toBe(
      "The Claude app isn't on this computer.",
    );
    expect(resultMessage('install', 'cursor', { id: 'cursor', ok: false, restartNeeded: false, code: 'invalidConfig' })).toMatch(
      /settings file for Cursor can't be read/,
    );
    expect(resultMessage('install', 'cursor', { id: 'cursor', ok: false, restartNeeded: false, code: 'readFailed' })).toBe(
      "Couldn't write to the settings for Cursor.",
    );
    expect(resultMessage('install', 'claude-code', { id: 'claude-code', ok: true, restartNeeded: true })).toMatch(/new session/);
    expect(resultMessage('install', 'codex', { id: 'codex', ok: true, restartNeeded: true })).toBe(
      'Added to Codex. Restart Codex and Pixmora shows up.',
    );
    expect(resultMessage('uninstall', 'cursor', { id: 'cursor', ok: true, restartNeeded: false })).toBe('Removed from Cursor.');
  });
});

describe('connection snippets', () => {
  it('settings file, HTTP form, commands and config.toml', () => {
    expect(settingsFileSnippet('/opt/p/pixmora-helper')).toBe(
      '{\n  "mcpServers": {\n    "pixmora": {\n      "command": "/opt/p/pixmora-helper",\n      "args": ["mcp"]\n    }\n  }\n}',
    );
    expect(JSON.parse(httpSnippet('http://127.0.0.1:47322/mcp', 'tok'))).toEqual({
      mcpServers: { pixmora: { type: 'http', url: 'http://127.0.0.1:47322/mcp', headers: { Authorization: 'Bearer tok' } } },
    });
    expect(shellQuote('/opt/p/pixmora-helper')).toBe('/opt/p/pixmora-helper');
    expect(shellQuote("/home/o'neil/My Apps/helper")).toBe("'/home/o'\\''neil/My Apps/helper'");
    expect(claudeCodeCommand('/a b/h')).toBe("claude mcp add --scope user pixmora -- '/a b/h' mcp");
    expect(codexCommand('/h')).toBe('codex mcp add pixmora -- /h mcp');
    expect(codexToml('/h')).toBe(
      '[mcp_servers.pixmora]\ncommand = "/h"\nargs = ["mcp"]\nstartup_timeout_sec = 30\ntool_timeout_sec = 200',
    );
  });

  it('masks the token and offers only HTTP without a helper', () => {
    const token = 'abcdEFGHijklmnopqrstuvwxyz0123456789-_WXYZ1';
    expect(token.length).toBe(43);
    expect(maskToken(token)).toBe('abcd••••••••XYZ1');
    expect(maskToken('short')).toBe('•••••');
    expect(maskToken('0123456789')).toBe('••••••••••');
    expect(connectionTabs(null)).toEqual(['http']);
    expect(connectionTabs('/h')).toEqual(['claude-desktop', 'claude-code', 'codex', 'cursor', 'http']);
    expect(tabLabel('claude-desktop')).toBe('The Claude app');
    expect(tabLabel('http')).toBe('HTTP');
  });
});

describe('error texts', () => {
  it('translates the eleven reasons and passes anything else on', () => {
    expect(mcpErrorText('mcpErr.helperTimeout')).toBe('It took too long. Try again.');
    expect(mcpErrorText(new Error('mcpErr.wrongFolder'))).toBe('Choose the folder named Claude.');
    expect(mcpErrorText('mcpErr.somethingNew')).toBe('mcpErr.somethingNew');
    expect(mcpErrorText('err.internal')).toBe('err.internal');
  });
});

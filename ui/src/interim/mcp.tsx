// Interim MCP host settings and runtime hooks; the MCP host and AI tools subsystems' modules replace them.
import { useEffect, useState } from 'react';
import { errText } from '../errors';
import { translate } from '../i18n';
import { invoke, listen } from '../ipc';
import { writeClipboardText } from '../routing/clipboard';
import { pageStorage, writeQuietly } from '../store/storage';

export interface McpHostStatus {
  supported: boolean;
  enabled: boolean;
  allowChatApprovedPublish: boolean;
  state?: string;
  port?: number | null;
  endpoint?: string | null;
  [field: string]: unknown;
}

export interface McpConnectionInfo {
  endpoint: string;
  transport: string;
  token: string;
  helperPath: string | null;
}

export const MCP_STATUS_EVENT = 'mcp://status';
export const mcpHostStatus = () => invoke<McpHostStatus>('mcp_host_status');

export function mirrorMcpSettings(status: McpHostStatus, storage = pageStorage()): void {
  writeQuietly(storage, 'pixmora.mcp.enabled', status.enabled ? '1' : '0');
  writeQuietly(storage, 'pixmora.mcp.chatApproval', status.allowChatApprovedPublish ? '1' : '0');
}

// The tool catalogue registers nothing until the AI tools subsystem lands.
export async function startMcpRuntime(): Promise<void> {}
export function stopMcpRuntime(): void {}

// The bearer token stays hidden until the person asks to see it.
export const MASKED_TOKEN = '••••••••••••';

export function shownToken(token: string, revealed: boolean): string {
  return revealed ? token : MASKED_TOKEN;
}

export function AiAccessSection() {
  const [status, setStatus] = useState<McpHostStatus | null>(null);
  const [info, setInfo] = useState<McpConnectionInfo | null>(null);
  const [revealed, setRevealed] = useState(false);
  const [notice, setNotice] = useState<string | null>(null);

  useEffect(() => {
    let active = true;
    let unlisten: (() => void) | undefined;
    mcpHostStatus().then((s) => active && setStatus(s), () => {});
    listen<McpHostStatus>(MCP_STATUS_EVENT, (e) => setStatus(e.payload)).then(
      (off) => (active ? (unlisten = off) : off()),
      () => {},
    );
    return () => {
      active = false;
      unlisten?.();
    };
  }, []);

  if (!status?.supported) return null;

  async function toggle() {
    try {
      setStatus(await invoke<McpHostStatus>('mcp_host_set_enabled', { enabled: !status!.enabled }));
    } catch (err) {
      setNotice(errText(err));
    }
  }

  async function showConnection() {
    if (info) {
      setInfo(null);
      setRevealed(false);
      return;
    }
    try {
      setInfo(await invoke<McpConnectionInfo>('mcp_connection_info'));
    } catch (err) {
      setNotice(errText(err));
    }
  }

  async function copy(text: string, doneKey: string) {
    setNotice(translate((await writeClipboardText(text)) ? doneKey : 'account.mcp.copyFailed'));
  }

  return (
    <div className={`mcp-card${status.enabled ? ' on' : ''}`}>
      <div className="mcp-row">
        <div className="mcp-row-text">
          <strong>{translate('account.mcp.title')}</strong>
          <p className="mcp-hint">{translate('account.mcp.body')}</p>
        </div>
        <button
          type="button"
          role="switch"
          aria-checked={status.enabled}
          aria-label={translate('account.mcp.title')}
          className={`mcp-switch${status.enabled ? ' on' : ''}`}
          onClick={() => void toggle()}
        />
      </div>
      {status.enabled && status.state === 'listening' && (
        <div className="mcp-state tone-on">{translate('account.mcp.state.listening', { port: status.port ?? '' })}</div>
      )}
      {status.enabled && (
        <div className="mcp-actions">
          <button type="button" className="mcp-link" onClick={() => void showConnection()}>
            {translate(info ? 'account.mcp.hideConnection' : 'account.mcp.showConnection')}
          </button>
        </div>
      )}
      {info && (
        <div className="mcp-connection">
          <div className="mcp-pairs">
            <span>{translate('account.mcp.conn.address')}</span>
            <code>{info.endpoint}</code>
            <span>{translate('account.mcp.conn.token')}</span>
            <code data-token-shown={revealed ? '1' : '0'}>{shownToken(info.token, revealed)}</code>
          </div>
          <div className="btn-row">
            <button type="button" className="btn xs" onClick={() => setRevealed(!revealed)}>
              {translate(revealed ? 'common.hide' : 'common.show')}
            </button>
            <button type="button" className="btn xs" onClick={() => void copy(info.token, 'account.mcp.copied.token')}>
              {translate('common.copy')}
            </button>
          </div>
        </div>
      )}
      {notice && <div className="mcp-notice">{notice}</div>}
    </div>
  );
}

// The MCP host's commands and event, as the page calls them.
import { invoke, listen, type EventHandler, type UnlistenFn } from '../ipc';

export type McpServerState = 'off' | 'starting' | 'listening' | 'portInUse' | 'error';

export interface McpHostStatus {
  supported: boolean;
  enabled: boolean;
  state: McpServerState;
  port: number;
  endpoint: string;
  transport: string;
  message?: string; // "permission" or "other", only in state "error"
  allowChatApprovedPublish: boolean;
  toolsRegistered: number;
  runtimeReady: boolean;
  canInstall: boolean;
  canAddWithPanel: boolean;
  temporaryLocation: boolean;
  helperPath?: string;
}

export interface McpConnectionInfo {
  endpoint: string;
  transport: string;
  token: string;
  helperPath: string | null;
}

export interface McpClientEntry {
  id: string;
  detected: boolean;
  configured: boolean;
  current: boolean;
}

export interface McpClientResult {
  id: string;
  ok: boolean;
  restartNeeded: boolean;
  code?: string;
}

export type ClaudeDesktopResult =
  | { ok: true; configPath: string; restartNeeded: boolean }
  | { ok: false; canceled: true };

export const MCP_STATUS_EVENT = 'mcp://status';

export const mcpHostStatus = () => invoke<McpHostStatus>('mcp_host_status');
export const mcpHostSetEnabled = (enabled: boolean) => invoke<McpHostStatus>('mcp_host_set_enabled', { enabled });
export const mcpSetAllowChatPublish = (allowed: boolean) =>
  invoke<McpHostStatus>('mcp_set_allow_chat_publish', { allowed });
export const mcpRotateToken = () => invoke<McpHostStatus>('mcp_rotate_token');
export const mcpConnectionInfo = () => invoke<McpConnectionInfo>('mcp_connection_info');
export const mcpAddToClaudeDesktop = () => invoke<ClaudeDesktopResult>('mcp_add_to_claude_desktop');
export const mcpClientsStatus = () => invoke<{ clients?: McpClientEntry[] }>('mcp_clients_status');
export const mcpInstallClient = (client: string) => invoke<{ results?: McpClientResult[] }>('mcp_install_client', { client });
export const mcpUninstallClient = (client: string) =>
  invoke<{ results?: McpClientResult[] }>('mcp_uninstall_client', { client });

export const listenMcpStatus = (handler: EventHandler<McpHostStatus>): Promise<UnlistenFn> =>
  listen<McpHostStatus>(MCP_STATUS_EVENT, handler);

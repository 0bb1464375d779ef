// The two MCP settings as the page mirrors them, and the tool runtime's state.
import { create } from 'zustand';
import { insideShell } from '../platform';
import { pageStorage, readText, writeQuietly, type KeyValueStorage } from '../store/storage';
import { mcpHostSetEnabled, mcpSetAllowChatPublish, type McpHostStatus } from './commands';

export const ENABLED_KEY = 'pixmora.mcp.enabled';
export const CHAT_APPROVAL_KEY = 'pixmora.mcp.chatApproval';

export type McpRuntimeStatus = 'off' | 'starting' | 'ready' | 'waiting-for-host';

export interface McpSettingsState {
  enabled: boolean;
  chatApproval: boolean;
  status: McpRuntimeStatus;
  toolCount: number;
  setEnabled(value: boolean): void;
  setChatApproval(value: boolean): void;
  setStatus(status: McpRuntimeStatus, toolCount?: number): void;
  // Takes the host's booleans when they differ from the mirror.
  syncFromHost(status: McpHostStatus): void;
}

export interface McpStoreEnvironment {
  storage: KeyValueStorage;
  inShell: boolean;
  setEnabledOnHost: (value: boolean) => Promise<unknown>;
  setChatApprovalOnHost: (value: boolean) => Promise<unknown>;
}

const flag = (value: boolean) => (value ? '1' : '0');

export function createMcpSettingsStore(overrides: Partial<McpStoreEnvironment> = {}) {
  const env: McpStoreEnvironment = {
    storage: pageStorage(),
    inShell: insideShell(),
    setEnabledOnHost: mcpHostSetEnabled,
    setChatApprovalOnHost: mcpSetAllowChatPublish,
    ...overrides,
  };
  const { storage } = env;
  return create<McpSettingsState>()((set, get) => ({
    enabled: readText(storage, ENABLED_KEY) === '1',
    // Publishing on a chat approval is opt-in, as on the native side.
    chatApproval: readText(storage, CHAT_APPROVAL_KEY) === '1',
    status: 'off',
    toolCount: 0,
    setEnabled(value) {
      writeQuietly(storage, ENABLED_KEY, flag(value));
      set({ enabled: value });
      if (env.inShell) env.setEnabledOnHost(value).catch(() => {});
    },
    setChatApproval(value) {
      writeQuietly(storage, CHAT_APPROVAL_KEY, flag(value));
      set({ chatApproval: value });
      if (env.inShell) env.setChatApprovalOnHost(value).catch(() => {});
    },
    setStatus(status, toolCount) {
      set(toolCount === undefined ? { status } : { status, toolCount });
    },
    syncFromHost(status) {
      if (typeof status.enabled === 'boolean' && status.enabled !== get().enabled) {
        writeQuietly(storage, ENABLED_KEY, flag(status.enabled));
        set({ enabled: status.enabled });
      }
      const allow = status.allowChatApprovedPublish;
      if (typeof allow === 'boolean' && allow !== get().chatApproval) {
        writeQuietly(storage, CHAT_APPROVAL_KEY, flag(allow));
        set({ chatApproval: allow });
      }
    },
  }));
}

export const useMcpSettings = createMcpSettingsStore();

// Set while a local AI engine run from the AI sheet is active: approvals in the
// chat then count as off.
let chatApprovalOverride = false;

export function setChatApprovalOverride(active: boolean): void {
  chatApprovalOverride = active;
}

export function mayPublishAfterChatApproval(store = useMcpSettings): boolean {
  return store.getState().chatApproval && !chatApprovalOverride;
}

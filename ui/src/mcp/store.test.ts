import { describe, expect, it, vi } from 'vitest';
import { memoryStorage } from '../store/storage';
import type { McpHostStatus } from './commands';
import { CHAT_APPROVAL_KEY, ENABLED_KEY, createMcpSettingsStore, mayPublishAfterChatApproval, setChatApprovalOverride } from './store';

function setup(items: Record<string, string> = {}, inShell = true) {
  const storage = memoryStorage();
  for (const [k, v] of Object.entries(items)) storage.setItem(k, v);
  const setEnabledOnHost = vi.fn(() => Promise.reject(new Error('mcpErr.storage')));
  const setChatApprovalOnHost = vi.fn(() => Promise.resolve({}));
  const store = createMcpSettingsStore({ storage, inShell, setEnabledOnHost, setChatApprovalOnHost });
  return { storage, store, setEnabledOnHost, setChatApprovalOnHost };
}

describe('the MCP settings mirror', () => {
  it('starts from storage, off and without chat publishing when nothing is stored', () => {
    expect(setup().store.getState()).toMatchObject({ enabled: false, chatApproval: false, status: 'off', toolCount: 0 });
    expect(setup({ [ENABLED_KEY]: '1', [CHAT_APPROVAL_KEY]: '1' }).store.getState()).toMatchObject({ enabled: true, chatApproval: true });
    expect(setup({ [ENABLED_KEY]: 'true' }).store.getState().enabled).toBe(false);
  });

  it('writes storage and tells the host, ignoring its failures', async () => {
    const { store, storage, setEnabledOnHost, setChatApprovalOnHost } = setup();
    store.getState().setEnabled(true);
    store.getState().setChatApproval(true);
    await Promise.resolve();
    expect(storage.getItem(ENABLED_KEY)).toBe('1');
    expect(storage.getItem(CHAT_APPROVAL_KEY)).toBe('1');
    expect(setEnabledOnHost).toHaveBeenCalledWith(true);
    expect(setChatApprovalOnHost).toHaveBeenCalledWith(true);
    expect(store.getState().enabled).toBe(true);

    const outside = setup({}, false);
    outside.store.getState().setEnabled(true);
    expect(outside.setEnabledOnHost).not.toHaveBeenCalled();
  });

  it('follows the host status and the engine-run override', () => {
    const { store, storage } = setup({ [ENABLED_KEY]: '1' });
    store.getState().syncFromHost({ enabled: false, allowChatApprovedPublish: true } as McpHostStatus);
    expect(store.getState()).toMatchObject({ enabled: false, chatApproval: true });
    expect(storage.getItem(ENABLED_KEY)).toBe('0');
    expect(mayPublishAfterChatApproval(store)).toBe(true);
    setChatApprovalOverride(true);
    expect(mayPublishAfterChatApproval(store)).toBe(false);
    setChatApprovalOverride(false);
    store.getState().setStatus('ready', 43);
    expect(store.getState()).toMatchObject({ status: 'ready', toolCount: 43 });
    store.getState().setStatus('starting');
    expect(store.getState().toolCount).toBe(43);
  });
});

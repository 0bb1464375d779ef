// The MCP host in the page: its commands, the settings mirror, the runtime
// starter and the "AI" section of the settings sheet.
export * from './commands';
export { McpSection } from './McpSection';
export {
  createMcpSettingsStore,
  mayPublishAfterChatApproval,
  setChatApprovalOverride,
  useMcpSettings,
  type McpRuntimeStatus,
} from './store';
export { loadToolRuntime, provideToolRuntime, startMcpRuntimeStarter, type ToolRuntime } from './starter';
export { mcpErrorText } from './logic';

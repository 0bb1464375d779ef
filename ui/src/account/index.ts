export * from './rules';
export * from './actions';
export { useAccount, type AccountView } from './useAccount';
export { AccountPill, type AccountPillProps } from './AccountPill';
export { AccountSection, KESTRO_SIGNUP_URL } from './AccountSection';
export { WorkspaceBar, type WorkspaceBarProps, type LinkedWorkspace } from './WorkspaceBar';
export { ReSignInSheet, type ReSignInSheetProps } from './ReSignInSheet';

// Which report the viewer shows, with which lead, and when the crash prompt shows.
import type { DiagnosticsStatus } from './store';

export type ViewerLead = 'last' | 'pending' | 'example';

export interface ViewerChoice {
  report: string;
  lead: ViewerLead;
}

export function settingsViewer(status: DiagnosticsStatus): ViewerChoice {
  return status.lastReport ? { report: status.lastReport, lead: 'last' } : { report: status.exampleReport, lead: 'example' };
}

export function promptViewer(status: DiagnosticsStatus): ViewerChoice {
  return status.pendingReport
    ? { report: status.pendingReport, lead: 'pending' }
    : { report: status.exampleReport, lead: 'example' };
}

export function crashPromptShown(status: DiagnosticsStatus | null): boolean {
  return !!status && status.pendingCrash && !status.asked && !status.enabled;
}

export const LEAD_KEYS: Record<ViewerLead, string> = {
  last: 'account.diag.leadLast',
  pending: 'account.diag.leadPending',
  example: 'account.diag.leadExample',
};

export function deviceKey(platform: string): string {
  return platform === 'ios' ? 'account.diag.thisIphone' : 'account.diag.thisComputer';
}

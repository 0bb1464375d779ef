// The diagnostics state as the page sees it, one store for the whole window.
import { createStore, useStore } from 'zustand';
import { invoke } from '../ipc';

export interface DiagnosticsStatus {
  enabled: boolean;
  asked: boolean;
  pendingCrash: boolean;
  pendingReport: string | null;
  lastReport: string | null;
  exampleReport: string;
  queued: number;
  sentToday: number;
  dailyCap: number;
}

export const diagnosticsStatus = () => invoke<DiagnosticsStatus>('diagnostics_status');
export const diagnosticsSetEnabled = (enabled: boolean) => invoke<DiagnosticsStatus>('diagnostics_set_enabled', { enabled });
export const diagnosticsAnswerCrash = (send: boolean) => invoke<DiagnosticsStatus>('diagnostics_answer_crash', { send });

export interface ReportArgs {
  kind: 'crash' | 'error';
  area: string;
  message: string;
  stack: string;
  code: string | null;
}
export const diagnosticsReport = (report: ReportArgs) => invoke<boolean>('diagnostics_report', { ...report });

export interface DiagnosticsStore {
  status: DiagnosticsStatus | null;
  // The fresh status, or null (keeping the old one) when it cannot be read.
  refresh(): Promise<DiagnosticsStatus | null>;
  setEnabled(enabled: boolean): Promise<DiagnosticsStatus>;
  answerCrash(send: boolean): Promise<DiagnosticsStatus>;
}

export const diagnosticsStore = createStore<DiagnosticsStore>()((set) => ({
  status: null,
  refresh: async () => {
    try {
      const status = await diagnosticsStatus();
      set({ status });
      return status;
    } catch {
      return null;
    }
  },
  setEnabled: async (enabled) => {
    const status = await diagnosticsSetEnabled(enabled);
    set({ status });
    return status;
  },
  answerCrash: async (send) => {
    const status = await diagnosticsAnswerCrash(send);
    set({ status });
    return status;
  },
}));

export function useDiagnostics<T>(selector: (state: DiagnosticsStore) => T): T {
  return useStore(diagnosticsStore, selector);
}

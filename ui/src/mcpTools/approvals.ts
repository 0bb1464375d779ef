// Pending approvals of scheduling and publishing, keyed by content hash and
// shared by publish_to_quarn, get_publish_status and the approval dialog. A
// record is sent at most once, whoever approves it and however often.
import type { DeliveryReceipt, PreparedSend } from '../appContext/delivery';

export const APPROVAL_VALID_MS = 1_800_000;
export const RECORD_KEPT_MS = 3 * 3_600_000;

export type ApprovalRecordState = 'pending' | 'expired' | 'approved' | 'delivered' | 'failed' | 'rejected';

export interface PendingApproval {
  prepared: PreparedSend;
  createdAt: number;
  state: ApprovalRecordState;
  delivering?: Promise<DeliveryReceipt>;
  receipt?: DeliveryReceipt;
  error?: string;
}

export type Deliver = (prepared: PreparedSend) => Promise<DeliveryReceipt>;

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error ?? ''));

export class ApprovalRegistry {
  private readonly records = new Map<string, PendingApproval>();

  get(contentHash: string): PendingApproval | undefined {
    return this.records.get(contentHash);
  }

  /** Pending records past 30 minutes expire; records past 3 hours are forgotten unless approved. */
  sweep(now: number): void {
    for (const [hash, record] of this.records) {
      const age = now - record.createdAt;
      if (record.state === 'pending' && age > APPROVAL_VALID_MS) record.state = 'expired';
      if (age > RECORD_KEPT_MS && record.state !== 'approved') this.records.delete(hash);
    }
  }

  /** A new question about exactly this content (the record is made or taken over). */
  ask(prepared: PreparedSend, now: number): PendingApproval {
    const record = this.records.get(prepared.contentHash);
    if (record) {
      record.prepared = prepared;
      record.createdAt = now;
      record.state = 'pending';
      delete record.error;
      return record;
    }
    const fresh: PendingApproval = { prepared, createdAt: now, state: 'pending' };
    this.records.set(prepared.contentHash, fresh);
    return fresh;
  }

  remove(contentHash: string): void {
    this.records.delete(contentHash);
  }

  /** The one send of a record: a receipt answers at once, a send in progress is joined. */
  send(record: PendingApproval, deliver: Deliver): Promise<DeliveryReceipt> {
    if (record.receipt) return Promise.resolve(record.receipt);
    if (record.delivering) return record.delivering;
    record.state = 'approved';
    delete record.error;
    const delivering = deliver(record.prepared).then(
      (receipt) => {
        record.state = 'delivered';
        record.receipt = receipt;
        delete record.delivering;
        return receipt;
      },
      (error: unknown) => {
        record.state = 'failed';
        record.error = messageOf(error);
        delete record.delivering;
        throw error;
      },
    );
    record.delivering = delivering;
    return delivering;
  }

  /**
   * The person said no in the dialog. A question still open, or a send that
   * failed, becomes rejected; a record approved or sent stays as it is.
   */
  reject(contentHash: string): void {
    const record = this.records.get(contentHash);
    if (record && (record.state === 'pending' || record.state === 'expired' || record.state === 'failed')) record.state = 'rejected';
  }
}

/** The page's registry. */
export const pendingApprovals = new ApprovalRegistry();

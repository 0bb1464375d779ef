// The finish sheet's publish view (the panel, and for a film the other
// channels) and its done view, which follows the job the panel enqueued.
import { useEffect } from 'react';
import { translate } from '../i18n';
import { opener } from '../ipc/plugins';
import { useStore } from '../store';
import { currentWorkspace } from '../templateSync/workspace';
import { jobStatusText, usePublications, whenText, type PublicationJob } from '../publishing/jobs';
import type { DeliveryAsset, PreparedDelivery } from '../publishing/delivery';
import type { SocialPost } from '../publishing/post';
import { ZOVIDI_SOCIAL_URL } from './links';
import { OtherChannelsPanel } from './OtherChannelsPanel';
import { PublishPanel } from './PublishPanel';

export interface PublishViewProps {
  source: DeliveryAsset | null;
  social: SocialPost | undefined;
  title: string;
  project: { id: string; revision: number } | null;
  thumb?: string;
  scheduleAt?: string;
  filmPath?: string;
  channelsOpen: boolean;
  onBack(): void;
  onPrepared(prepared: PreparedDelivery | null): void;
  onAccount(name: string | undefined): void;
  onDone(jobId: string): void;
  onOtherChannels?(): void;
  onChannelsClose(): void;
}

export function PublishView(props: PublishViewProps) {
  const workspaceId = useStore((s) => s.ksWorkspaceId);
  const closeFinish = useStore((s) => s.closeFinish);
  return (
    <>
      <PublishPanel
        source={props.source}
        social={props.social}
        title={props.title}
        project={props.project}
        thumb={props.thumb}
        scheduleAt={props.scheduleAt}
        onBack={props.onBack}
        onPrepared={props.onPrepared}
        onAccount={props.onAccount}
        onDone={props.onDone}
        onSeries={() => {
          closeFinish();
          usePublications.getState().setSeriesOpen(true);
        }}
        onOtherChannels={props.onOtherChannels}
      />
      {props.channelsOpen && props.filmPath ? (
        <OtherChannelsPanel
          source={{
            paths: [props.filmPath],
            title: props.title,
            format: 'reel',
            workspace: workspaceId,
            sourceKey: `video:${props.filmPath}`,
            ...(props.project ? { projectId: props.project.id, projectRevision: props.project.revision } : {}),
          }}
          onClose={props.onChannelsClose}
        />
      ) : null}
    </>
  );
}

export function doneKickerKey(job: PublicationJob | undefined): string {
  return job?.forApproval ? 'finish.sheet.kickerSent' : 'finish.sheet.kickerApproved';
}

export function doneHeadingKey(job: PublicationJob): string {
  if (job.forApproval) return 'finish.sheet.doneForApproval';
  if (job.action === 'draft') {
    if (job.replacedDraft) return 'finish.sheet.doneNewDraft';
    if (job.updatedDraft) return 'finish.sheet.doneDraftUpdated';
    return 'finish.sheet.doneDraft';
  }
  return 'finish.sheet.doneAuto';
}

export function doneLine(job: PublicationJob, workspaceName: string | undefined, now = Date.now()): string {
  if (job.forApproval)
    return workspaceName ? translate('finish.sheet.ownerReviewsIn', { workspace: workspaceName }) : translate('finish.sheet.ownerReviews');
  if (job.action === 'schedule') return translate('finish.sheet.publishAt', { time: whenText(job.scheduledAt, now), account: job.accountName });
  if (job.action === 'publish') return translate('finish.sheet.publishNow', { account: job.accountName });
  return translate('finish.sheet.notUntilApproved');
}

export interface DoneViewProps {
  jobId: string;
  phone: boolean;
  workspaceName?: string;
  onKicker(key: string): void;
  onClose(): void;
}

export function DoneView({ jobId, phone, onKicker, onClose }: DoneViewProps) {
  const job = usePublications((s) => s.jobs.find((j) => j.id === jobId));
  const closeFinish = useStore((s) => s.closeFinish);
  const workspaceName = currentWorkspace()?.name;
  useEffect(() => onKicker(doneKickerKey(job)), [job?.forApproval, onKicker]);
  if (!job) return null;
  return (
    <>
      <div className="fs-body fs-done">
        <h3>{translate(doneHeadingKey(job))}</h3>
        <p>{doneLine(job, job.workspaceName || workspaceName)}</p>
        <p className={`fs-job status-${job.status}`} title={job.error?.detail ?? job.error?.message ?? ''} data-status={job.status}>
          {jobStatusText(job)}
        </p>
        <div className="btn-row">
          {job.permalink ? (
            <button type="button" className="btn xs" onClick={() => void opener.openUrl(job.permalink!).catch(() => {})}>
              {translate('finish.sheet.viewOnInstagram')}
            </button>
          ) : null}
          {job.status === 'failed' && job.error?.action === 'zovidi' ? (
            <button type="button" className="btn xs" onClick={() => void opener.openUrl(ZOVIDI_SOCIAL_URL).catch(() => {})}>
              {translate('finish.publish.openZovidi')}
            </button>
          ) : null}
        </div>
        <p className="fs-note">
          {translate(job.forApproval ? 'finish.sheet.closeForApproval' : phone ? 'finish.sheet.closeFollow' : 'finish.sheet.closeFollowNotice')}
        </p>
      </div>
      <footer className="fs-footer">
        <button
          type="button"
          className="btn"
          onClick={() => {
            closeFinish();
            usePublications.getState().setPanelOpen(true);
          }}
        >
          {translate('finish.sheet.showPublications')}
        </button>
        <button type="button" className="btn primary" onClick={onClose}>
          {translate('common.done')}
        </button>
      </footer>
    </>
  );
}

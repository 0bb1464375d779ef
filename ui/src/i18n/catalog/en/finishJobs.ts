import type { finishJobs as sv } from '../sv/finishJobs';

export const finishJobs: Record<keyof typeof sv, string> = {
  'finish.when.today': 'today {time}',
  'finish.when.tomorrow': 'tomorrow {time}',
  'finish.when.yesterday': 'yesterday {time}',

  'finish.job.waiting': 'Waiting to be sent …',
  'finish.job.uploadingImages': 'Uploading {n} images …',
  'finish.job.uploading': 'Uploading …',
  'finish.job.approvingSending': 'Approving and sending …',
  'finish.job.sending': 'Sending to Kestro …',
  'finish.job.forApproval': 'Waiting for approval. An owner or admin publishes it.',
  'finish.job.replacedChanged': 'The earlier draft had been changed in Zovidi, so this became a new draft. The old one is still there.',
  'finish.job.replacedLocked': 'The earlier draft had already been handed to Social, so this became a new draft.',
  'finish.job.draftUpdated': 'The draft in Kestro is updated. Nothing is published.',
  'finish.job.draft': 'Draft in Kestro. Nothing is published.',
  'finish.job.scheduled': 'Scheduled {time}',
  'finish.job.queued': 'Publishing shortly …',
  'finish.job.publishing': 'Publishing now …',
  'finish.job.published': 'Published',
  'finish.job.failed': "Couldn't be published.",

  'finish.notice.sentForApproval': 'Sent for approval',
  'finish.notice.sentForApprovalBody': '“{title}” is waiting for an owner or admin to approve it.',
  'finish.notice.published': 'Published on @{account}',
  'finish.notice.publishedBody': '“{title}” is now on Instagram.{link}',
  'finish.notice.failed': "The post couldn't be published",
  'finish.notice.failedBody': '“{title}”: {message}',
};

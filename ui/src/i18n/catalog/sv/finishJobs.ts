// Publication jobs: their status line, when they go out, and the notices about their outcome.
export const finishJobs = {
  'finish.when.today': 'i dag {time}',
  'finish.when.tomorrow': 'i morgon {time}',
  'finish.when.yesterday': 'i går {time}',

  'finish.job.waiting': 'Väntar på att skickas …',
  'finish.job.uploadingImages': 'Laddar upp {n} bilder …',
  'finish.job.uploading': 'Laddar upp …',
  'finish.job.approvingSending': 'Godkänner och skickar …',
  'finish.job.sending': 'Skickar till Kestro …',
  'finish.job.forApproval': 'Väntar på godkännande. En ägare eller admin publicerar det.',
  'finish.job.replacedChanged': 'Det förra utkastet hade ändrats i Zovidi, så det här blev ett nytt utkast. Det gamla finns kvar.',
  'finish.job.replacedLocked': 'Det förra utkastet hade redan lämnats till Social, så det här blev ett nytt utkast.',
  'finish.job.draftUpdated': 'Utkastet i Kestro är uppdaterat. Inget är publicerat.',
  'finish.job.draft': 'Utkast i Kestro. Inget är publicerat.',
  'finish.job.scheduled': 'Schemalagt {time}',
  'finish.job.queued': 'Publiceras strax …',
  'finish.job.publishing': 'Publiceras nu …',
  'finish.job.published': 'Publicerat',
  'finish.job.failed': 'Kunde inte publiceras.',

  'finish.notice.sentForApproval': 'Skickat till godkännande',
  'finish.notice.sentForApprovalBody': '”{title}” väntar på att en ägare eller admin godkänner det.',
  'finish.notice.published': 'Publicerat på @{account}',
  'finish.notice.publishedBody': '”{title}” ligger nu på Instagram.{link}',
  'finish.notice.failed': 'Inlägget kunde inte publiceras',
  'finish.notice.failedBody': '”{title}”: {message}',
};

// Strips of a PNG filtered and deflated away from the page's thread.
import { answerJobs } from '../project/workerClient';
import { packStrip, type StripJob, type StripReply } from './pngStrips';

answerJobs<StripJob, StripReply>(packStrip, (reply) => [reply.chunks]);

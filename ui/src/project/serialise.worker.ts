// The save serialiser's worker: answers each request with the JSON text and
// its literal's bytes, or with the design's parts.
import { serialiseDocument, serialiseParts, type Serialised, type SerialisedParts, type WorkerJob } from './serialise';
import { answerJobs } from './workerClient';

declare const FileReaderSync: { new (): { readAsDataURL(blob: Blob): string; readAsArrayBuffer(blob: Blob): ArrayBuffer } };

const asText = (blob: Blob) => new FileReaderSync().readAsDataURL(blob);

answerJobs<WorkerJob, Serialised | SerialisedParts>(
  (job) =>
    job.kind === 'parts'
      ? serialiseParts(job.request, (blob) => new FileReaderSync().readAsArrayBuffer(blob), job.chunkBytes, asText)
      : serialiseDocument(job.request, asText),
  (result) => ('chunks' in result ? result.chunks : [result.literal.buffer as ArrayBuffer]),
);

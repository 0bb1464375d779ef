// The save serialiser's worker: keeps the large texts handed to it, and
// answers each request with the JSON text and its literal's bytes, or with
// the design's parts.
import { createTextStore } from './keptTexts';
import { serialiseDocument, serialiseParts, type Serialised, type SerialisedParts, type WorkerJob } from './serialise';
import { answerJobs } from './workerClient';

declare const FileReaderSync: { new (): { readAsDataURL(blob: Blob): string; readAsArrayBuffer(blob: Blob): ArrayBuffer } };

const asText = (blob: Blob) => new FileReaderSync().readAsDataURL(blob);
const texts = createTextStore();

answerJobs<WorkerJob, Serialised | SerialisedParts | null>(
  (job) => {
    if (job.kind === 'keep') {
      texts.keep(job.text);
      return null;
    }
    if (job.kind === 'forget') {
      texts.forget();
      return null;
    }
    const request = texts.unwire(job.request);
    return job.kind === 'parts'
      ? serialiseParts(request, (blob) => new FileReaderSync().readAsArrayBuffer(blob), job.chunkBytes, asText)
      : serialiseDocument(request, asText);
  },
  (result) => (result === null ? [] : 'chunks' in result ? result.chunks : [result.literal.buffer as ArrayBuffer]),
);

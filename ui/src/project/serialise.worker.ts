// The save serialiser's worker: answers each request with the JSON text and
// its literal's bytes, or with the design's parts.
import { serialiseDocument, serialiseParts, type SerialiseRequest, type WorkerJob } from './serialise';

declare const FileReaderSync: { new (): { readAsDataURL(blob: Blob): string; readAsArrayBuffer(blob: Blob): ArrayBuffer } };

self.onmessage = (e: MessageEvent<{ id: number; request: SerialiseRequest; job?: WorkerJob }>) => {
  const { id, request, job } = e.data;
  const post = (message: unknown, transfer: Transferable[] = []) => (self as unknown as Worker).postMessage(message, transfer);
  try {
    const asText = (blob: Blob) => new FileReaderSync().readAsDataURL(blob);
    if (job?.kind === 'parts') {
      const result = serialiseParts(request, (blob) => new FileReaderSync().readAsArrayBuffer(blob), job.chunkBytes, asText);
      post({ id, result }, result.chunks);
      return;
    }
    const result = serialiseDocument(request, asText);
    post({ id, result }, [result.literal.buffer]);
  } catch (err) {
    post({ id, error: String(err) });
  }
};

// The save serialiser's worker: answers each request with the JSON text and its literal's bytes.
import { serialiseDocument, type SerialiseRequest } from './serialise';

declare const FileReaderSync: { new (): { readAsDataURL(blob: Blob): string } };

self.onmessage = (e: MessageEvent<{ id: number; request: SerialiseRequest }>) => {
  const { id, request } = e.data;
  try {
    const result = serialiseDocument(request, (blob) => new FileReaderSync().readAsDataURL(blob));
    (self as unknown as Worker).postMessage({ id, result }, [result.literal.buffer]);
  } catch (err) {
    (self as unknown as Worker).postMessage({ id, error: String(err) });
  }
};

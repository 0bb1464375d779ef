// Where a page canvas names its images: `src` of every object, `source` of patterns.

export type Visit = (holder: Record<string, unknown>, key: string, value: string) => void;

export function walkSources(node: unknown, visit: Visit): void {
  if (Array.isArray(node)) {
    for (const item of node) walkSources(item, visit);
    return;
  }
  if (typeof node !== 'object' || node === null) return;
  const record = node as Record<string, unknown>;
  const pattern = typeof record.type === 'string' && record.type.toLowerCase() === 'pattern';
  for (const [key, value] of Object.entries(record)) {
    if (typeof value === 'string') {
      if (key === 'src' || (pattern && key === 'source')) visit(record, key, value);
    } else {
      walkSources(value, visit);
    }
  }
}

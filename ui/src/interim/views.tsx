// Interim main-area views; the batch view of its subsystem replaces them.
import { translate } from '../i18n';
import { useStore } from '../store';

function Placeholder({ view, titleKey, children }: { view: string; titleKey: string; children?: React.ReactNode }) {
  return (
    <section className="destination-empty" data-interim-view={view}>
      <div className="destination-empty-card">
        <h2>{translate(titleKey)}</h2>
        {children}
      </div>
    </section>
  );
}

export function BatchView(_props: { openPaths(paths: string[]): void | Promise<void> }) {
  const files = useStore((s) => s.batchFiles);
  return (
    <Placeholder view="batch" titleKey="work.app.batchTitle">
      <ul className="interim-batch">
        {files.map((f) => (
          <li key={f.path} data-path={f.path}>
            {f.name}
          </li>
        ))}
      </ul>
    </Placeholder>
  );
}

// Interim main-area views; the start, templates, batch and carousel work views of their subsystems replace them.
import { useEffect, useState } from 'react';
import { NewImageDialog } from '../editor/NewImageDialog';
import { translate } from '../i18n';
import { useStore } from '../store';

export interface MenuCommandRecord {
  id: number;
  command: 'new-design';
}

export interface DroppedMedia {
  id: number;
  paths: string[];
}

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

export interface HomeViewProps {
  openPaths(paths: string[]): void | Promise<void>;
  paste(): Promise<boolean>;
  openBatch(): void;
  openDialog(): void;
  droppedMedia: DroppedMedia | null;
  menuCommand: MenuCommandRecord | null;
}

export function HomeView({ openPaths, openDialog, droppedMedia }: HomeViewProps) {
  const [blank, setBlank] = useState(false);
  // The start screen's own handling of dropped media comes with it; meanwhile they are opened.
  useEffect(() => {
    if (droppedMedia) void openPaths(droppedMedia.paths);
  }, [droppedMedia, openPaths]);
  return (
    <Placeholder view="start" titleKey="work.app.newDesign">
      <button type="button" className="btn sm primary" onClick={openDialog}>
        {translate('work.app.openDocument')}
      </button>
      <button type="button" className="btn sm" data-new-image onClick={() => setBlank(true)}>
        {translate('start.newImage.title')}
      </button>
      {blank ? <NewImageDialog onClose={() => setBlank(false)} /> : null}
    </Placeholder>
  );
}

export function TemplatesView() {
  return <Placeholder view="mallar" titleKey="work.rail.templates" />;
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

export function WorkView() {
  return <Placeholder view="work" titleKey="work.rail.design" />;
}

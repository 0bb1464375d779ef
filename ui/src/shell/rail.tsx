// The navigation rail: the logo, one entry per view, then publications,
// account, theme and settings at the bottom.
import type { ReactNode } from 'react';
import { translate } from '../i18n';
import { AccountPill } from '../account/AccountPill';
import { PublicationsButton } from '../publications/PublicationsButton';
import { useStore, type ViewId } from '../store';
import { preloadTemplatesView } from '../templates/load';
import logo from './pixmora-mark.png';

export interface RailItem {
  view: ViewId;
  name: string;
  icon: string;
  ready: boolean;
}

// One 24-unit stroke path per entry.
export const RAIL_ITEMS: readonly RailItem[] = [
  { view: 'start', name: 'work.rail.new', icon: 'M12 5v14M5 12h14', ready: true },
  { view: 'work', name: 'work.rail.design', icon: 'M4 5v14M20 5v14M8 4h8v16H8z', ready: true },
  { view: 'mallar', name: 'work.rail.templates', icon: 'M4 4h7v7H4zM13 4h7v7h-7zM4 13h7v7H4zM13 13h7v7h-7z', ready: true },
  { view: 'bilder', name: 'work.rail.images', icon: 'M4 5h16v14H4zM4 16l5-5 4 4 3-3 4 4', ready: true },
  {
    view: 'foto',
    name: 'work.rail.photo',
    icon: 'M4 5h16v14H4zM4 17l5-5 4 4 3-3 4 4M16.5 9.5a1.5 1.5 0 1 0 0-.01',
    ready: true,
  },
  { view: 'batch', name: 'work.rail.batch', icon: 'M8 8h12v12H8zM4 16V4h12', ready: true },
  { view: 'export', name: 'work.rail.export', icon: 'M12 15V4M8 8l4-4 4 4M4 14v6h16v-6', ready: true },
  { view: 'plan', name: 'work.rail.plan', icon: 'M4 6h16v14H4zM4 10h16M8 3v5M16 3v5', ready: true },
];

const SUN = 'M12 8a4 4 0 1 0 0 8 4 4 0 1 0 0-8M12 2v2M12 20v2M4.9 4.9l1.4 1.4M17.7 17.7l1.4 1.4M2 12h2M20 12h2M4.9 19.1l1.4-1.4M17.7 6.3l1.4-1.4';
const MOON = 'M20 14.5A8 8 0 0 1 9.5 4a8 8 0 1 0 10.5 10.5z';
const GEAR = 'M12 9a3 3 0 1 0 0 6 3 3 0 1 0 0-6M19 12a7 7 0 0 0-.1-1.2l2-1.6-2-3.4-2.4 1a7 7 0 0 0-2-1.2L14 3h-4l-.5 2.6a7 7 0 0 0-2 1.2l-2.4-1-2 3.4 2 1.6a7 7 0 0 0 0 2.4l-2 1.6 2 3.4 2.4-1a7 7 0 0 0 2 1.2L10 21h4l.5-2.6a7 7 0 0 0 2-1.2l2.4 1 2-3.4-2-1.6c.1-.4.1-.8.1-1.2z';

export function Icon({ path, size = 18 }: { path: string; size?: number }): ReactNode {
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.7}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
    >
      <path d={path} />
    </svg>
  );
}

// "editor" and "reel" are the design at work.
export function highlightedView(view: ViewId): ViewId {
  return view === 'editor' || view === 'reel' ? 'work' : view;
}

export function NavigationRail({ openAccount }: { openAccount: () => void }) {
  const view = useStore((s) => s.view);
  const theme = useStore((s) => s.theme);
  const setView = useStore((s) => s.setView);
  const setEditorMode = useStore((s) => s.setEditorMode);
  const toggleTheme = useStore((s) => s.toggleTheme);
  const current = highlightedView(view);
  const themeLabel = translate(theme === 'dark' ? 'work.rail.lightMode' : 'work.rail.darkMode');

  return (
    <nav className="rail" aria-label={translate('work.rail.views')}>
      <button type="button" className="rail-mark" title="Pixmora" aria-label="Pixmora" onClick={() => setView('work')}>
        <img src={logo} alt="" />
      </button>
      {RAIL_ITEMS.filter((item) => item.ready).map((item) => {
        const label = translate(item.name);
        const on = item.view === current;
        return (
          <button
            key={item.view}
            type="button"
            className={`rail-item${on ? ' on' : ''}`}
            title={label}
            aria-current={on ? 'page' : undefined}
            data-view={item.view}
            onClick={() => {
              setEditorMode(item.view === 'foto' ? 'image' : null);
              setView(item.view);
            }}
            onPointerEnter={item.view === 'mallar' ? preloadTemplatesView : undefined}
            onFocus={item.view === 'mallar' ? preloadTemplatesView : undefined}
          >
            <Icon path={item.icon} />
            <span>{label}</span>
          </button>
        );
      })}
      <div className="rail-spacer" />
      <PublicationsButton variant="rail" />
      <AccountPill compact onOpen={openAccount} />
      <button type="button" className="rail-round" title={themeLabel} aria-label={themeLabel} onClick={toggleTheme}>
        <Icon path={theme === 'dark' ? MOON : SUN} />
      </button>
      <button
        type="button"
        className={`rail-round${view === 'profil' ? ' on' : ''}`}
        title={translate('work.rail.brandProfile')}
        aria-label={translate('work.rail.brandProfile')}
        aria-current={view === 'profil' ? 'page' : undefined}
        data-view="profil"
        onClick={() => setView('profil')}
      >
        <Icon path={GEAR} />
      </button>
    </nav>
  );
}

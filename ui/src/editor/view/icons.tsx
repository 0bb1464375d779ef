// Line icons of the editor's tools and commands (18 px, stroke 1.6).
import type { ToolId } from '../canvas/keys';

const PATHS: Record<ToolId | 'undo' | 'redo' | 'pages' | 'plus' | 'lock' | 'unlock' | 'copy', string> = {
  move: 'M5 3l11 6-5 1.5L9 16z',
  text: 'M4 4h10M9 4v11M6.5 15h5',
  shape: 'M3.5 3.5h11v11h-11z',
  line: 'M4 14L14 4',
  pen: 'M9 2.5l4.5 6-4.5 7-4.5-7zM9 8.5v2',
  crop: 'M5 1.5v11.5h11.5M1.5 5H13v11.5',
  picker: 'M12.5 2.5l3 3-7.5 7.5H5V10zM4 14l-1.5 1.5',
  hand: 'M6 9V4.5a1.2 1.2 0 012.4 0V8M8.4 8V3.5a1.2 1.2 0 012.4 0V8M10.8 8V4.5a1.2 1.2 0 012.4 0V11c0 3-2 5-5 5-2.4 0-3.6-1.4-4.6-3L3.8 11c-.6-1 .8-2 1.6-1.2L6 10.5',
  zoom: 'M8 13.5a5.5 5.5 0 100-11 5.5 5.5 0 000 11zM12 12l4 4',
  marquee: 'M3 3h2.5M7.5 3h3M12.5 3H15v2.5M15 7.5v3M15 12.5V15h-2.5M10.5 15h-3M5.5 15H3v-2.5M3 10.5v-3M3 5.5V3',
  lasso: 'M9 3c4 0 6.5 1.8 6.5 4S13 11 9 11 2.5 9.2 2.5 7 5 3 9 3zM5 10.5c-1 1.5-.5 3.5 1.5 4',
  select: 'M9 2.5a6.5 6.5 0 100 13 6.5 6.5 0 000-13zM6 9.5l2 2 4-4.5',
  brush: 'M14.5 2.5l-7 7M7.5 9.5c-2 0-3.5 1.5-3.5 3.5 0 1-1 2-1.5 2 3 1 6.5 0 6.5-3.5',
  clone: 'M6 3h9v9H6zM3 6v9h9',
  erase: 'M7 15h8M3.5 11l6-6.5 4.5 4.5-6 6H6z',
  dodge: 'M9 2.5v2M9 13.5v2M2.5 9h2M13.5 9h2M9 6a3 3 0 100 6 3 3 0 000-6z',
  gradient: 'M3 3h12v12H3zM3 15L15 3',
  undo: 'M6.5 4L3 7.5 6.5 11M3 7.5h7.5a4.5 4.5 0 010 9H8',
  redo: 'M11.5 4L15 7.5 11.5 11M15 7.5H7.5a4.5 4.5 0 000 9H10',
  pages: 'M3 4h5v10H3zM10 4h5v10h-5z',
  plus: 'M9 3.5v11M3.5 9h11',
  lock: 'M4.5 8.5h9v7h-9zM6.5 8.5V6a2.5 2.5 0 015 0v2.5',
  unlock: 'M4.5 8.5h9v7h-9zM6.5 8.5V6a2.5 2.5 0 014.9-.7',
  copy: 'M6.5 6.5h8v8h-8zM3.5 11.5v-8h8',
};

export function Icon({ name, size = 18 }: { name: keyof typeof PATHS; size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 18 18" fill="none" stroke="currentColor" strokeWidth="1.6" strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
      <path d={PATHS[name]} />
    </svg>
  );
}

export function ToolIcon({ tool }: { tool: ToolId }) {
  return <Icon name={tool} />;
}

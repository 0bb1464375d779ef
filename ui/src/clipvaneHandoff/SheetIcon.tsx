// Line icons of the hand-off and film-cover sheets (stroke 1.6, 18 px grid).
const PATHS = {
  film: 'M3 3.5h12v11H3zM6 3.5v11M12 3.5v11M3 7h3M3 11h3M12 7h3M12 11h3',
  layers: 'M9 2.5l6.5 3.5L9 9.5 2.5 6zM2.5 9L9 12.5 15.5 9M2.5 12L9 15.5 15.5 12',
  check: 'M3.5 9.5l3.5 3.5 7.5-8',
  folder: 'M2.5 5V14h13V6.5H8.5L7 4.5H2.5z',
  alert: 'M9 2.5l7 12.5H2zM9 7.5v3.5M9 13v.2',
} as const;

export type SheetIconName = keyof typeof PATHS;

export function SheetIcon({ name, size = 14 }: { name: SheetIconName; size?: number }) {
  return (
    <svg className="sheet-icon" width={size} height={size} viewBox="0 0 18 18" fill="none" stroke="currentColor" strokeWidth="1.6" strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
      <path d={PATHS[name]} />
    </svg>
  );
}

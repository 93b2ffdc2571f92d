// Line icons on a 20 by 20 grid, stroked in the current text colour.
import type { ReactElement } from 'react';

export type QzIconName =
  | 'overview'
  | 'movement'
  | 'cash'
  | 'reconcile'
  | 'connections'
  | 'settings'
  | 'lock'
  | 'plus'
  | 'filter'
  | 'search'
  | 'chevron'
  | 'check'
  | 'x'
  | 'card'
  | 'bank'
  | 'cashnote'
  | 'transfer'
  | 'more'
  | 'expand'
  | 'collapse'
  | 'terminal'
  | 'link'
  | 'qr'
  | 'ban'
  | 'trash';

const relleno = { fill: 'currentColor', stroke: 'none' } as const;

const DIBUJOS: Record<QzIconName, ReactElement> = {
  overview: <path d="M3 9.2 10 3.5l7 5.7V16a1 1 0 0 1-1 1h-3.5v-4.5h-5V17H4a1 1 0 0 1-1-1z" />,
  movement: (
    <>
      <path d="M3 5h9M3 9.5h9M3 14h6" />
      <path d="M15.5 8v8M13 13.5l2.5 2.5 2.5-2.5" />
    </>
  ),
  cash: (
    <>
      <rect x="2" y="5" width="16" height="10" rx="1.6" />
      <circle cx="10" cy="10" r="2.2" />
      <circle cx="5.2" cy="10" r=".7" {...relleno} />
      <circle cx="14.8" cy="10" r=".7" {...relleno} />
    </>
  ),
  reconcile: (
    <>
      <path d="M3 6.5h12.5M13 4l2.5 2.5L13 9" />
      <path d="M17 13.5H4.5M7 11l-2.5 2.5L7 16" />
    </>
  ),
  connections: (
    <>
      <circle cx="5" cy="10" r="2" />
      <circle cx="15" cy="4.8" r="2" />
      <circle cx="15" cy="15.2" r="2" />
      <path d="M6.8 9.1 13.2 5.7M6.8 10.9l6.4 3.4" />
    </>
  ),
  settings: (
    <>
      <circle cx="10" cy="10" r="2.6" />
      <path d="M10 2.5v2.3M10 15.2v2.3M2.5 10h2.3M15.2 10h2.3M4.7 4.7l1.6 1.6M13.7 13.7l1.6 1.6M4.7 15.3l1.6-1.6M13.7 6.3l1.6-1.6" />
    </>
  ),
  lock: (
    <>
      <rect x="4" y="9" width="12" height="8.5" rx="1.8" />
      <path d="M6.8 9V6.6a3.2 3.2 0 0 1 6.4 0V9" />
      <path d="M10 12.3v2" />
    </>
  ),
  plus: <path d="M10 4v12M4 10h12" />,
  filter: <path d="M3 4h14l-5.5 6.6V16l-3 1.5v-6.9z" />,
  search: (
    <>
      <circle cx="8.6" cy="8.6" r="5.1" />
      <path d="m12.5 12.5 4.5 4.5" />
    </>
  ),
  chevron: <path d="m7.5 4.5 5.5 5.5-5.5 5.5" />,
  check: <path d="m4 10.4 3.9 3.9L16 6" />,
  x: <path d="m5 5 10 10M15 5 5 15" />,
  card: (
    <>
      <rect x="2" y="4.5" width="16" height="11" rx="1.8" />
      <path d="M2 8.2h16M5 12.5h3.5" />
    </>
  ),
  bank: (
    <>
      <path d="M2.5 7.5 10 3l7.5 4.5z" />
      <path d="M4.5 9.5v5M8.2 9.5v5M11.8 9.5v5M15.5 9.5v5M2.5 17h15" />
    </>
  ),
  cashnote: (
    <>
      <rect x="2" y="5" width="16" height="10" rx="1.6" />
      <circle cx="10" cy="10" r="2.2" />
      <circle cx="4.6" cy="7.4" r=".7" {...relleno} />
      <circle cx="15.4" cy="12.6" r=".7" {...relleno} />
    </>
  ),
  transfer: (
    <>
      <path d="M4 7h12M13 4l3 3-3 3" />
      <path d="M16 13H4M7 10l-3 3 3 3" />
    </>
  ),
  more: (
    <>
      <circle cx="4.5" cy="10" r="1.5" {...relleno} />
      <circle cx="10" cy="10" r="1.5" {...relleno} />
      <circle cx="15.5" cy="10" r="1.5" {...relleno} />
    </>
  ),
  expand: <path d="M11.5 3.5h5v5M16.5 3.5l-5 5M8.5 16.5h-5v-5M3.5 16.5l5-5" />,
  collapse: <path d="M16.5 3.5l-5 5M11.5 4v4.5H16M3.5 16.5l5-5M8.5 16v-4.5H4" />,
  terminal: (
    <>
      <rect x="2.5" y="3.5" width="15" height="10" rx="1.6" />
      <path d="M10 13.5v3M6.5 16.5h7" />
    </>
  ),
  link: (
    <>
      <path d="M8.6 11.4a3 3 0 0 0 4.2 0l2.6-2.6a3 3 0 0 0-4.2-4.2l-1 1" />
      <path d="M11.4 8.6a3 3 0 0 0-4.2 0l-2.6 2.6a3 3 0 0 0 4.2 4.2l1-1" />
    </>
  ),
  qr: (
    <>
      <rect x="3" y="3" width="5" height="5" rx=".6" />
      <rect x="12" y="3" width="5" height="5" rx=".6" />
      <rect x="3" y="12" width="5" height="5" rx=".6" />
      <rect x="11.5" y="11.5" width="2" height="2" {...relleno} />
      <rect x="15" y="11.5" width="2" height="2" {...relleno} />
      <rect x="11.5" y="15" width="2" height="2" {...relleno} />
      <rect x="15" y="15" width="2" height="2" {...relleno} />
    </>
  ),
  ban: (
    <>
      <circle cx="10" cy="10" r="6.5" />
      <path d="M5.4 14.6 14.6 5.4" />
    </>
  ),
  trash: (
    <>
      <path d="M3.5 5.5h13M8 5.5V3.5h4v2" />
      <path d="M5.2 5.5 6 16.5h8l.8-11M8.3 8.5v5M11.7 8.5v5" />
    </>
  ),
};

export const NOMBRES_DE_ICONO = Object.keys(DIBUJOS) as QzIconName[];

export interface QzIconProps {
  name: QzIconName;
  size?: number;
}

export function QzIcon({ name, size = 16 }: QzIconProps) {
  return (
    <svg
      className="qz-icon"
      width={size}
      height={size}
      viewBox="0 0 20 20"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.6}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
      style={{ display: 'block' }}
    >
      {DIBUJOS[name]}
    </svg>
  );
}

// The interface kit. Importing it brings the page's fonts and its one style sheet, in its order:
// the kit's sheet first, then the application's base sheet, which wins for equal selectors.
import './fuentes.css';
import './velkora-ui-kit.css';
import '../estilos.css';

export { QzIcon, NOMBRES_DE_ICONO } from './iconos';
export type { QzIconName, QzIconProps } from './iconos';
export {
  AppShell,
  Topbar,
  Page,
  PageHeader,
  Surface,
  Metric,
  Button,
  Status,
  SecureBadge,
  Segmented,
  Field,
  Input,
  Select,
  PaymentMethod,
  DataTable,
  ConnectionRow,
  EmptyState,
  Toast,
} from './componentes';
export type {
  NavItem,
  AppShellProps,
  TopbarProps,
  PageHeaderProps,
  SurfaceProps,
  MetricProps,
  MetricTone,
  ButtonProps,
  ButtonVariant,
  StatusTone,
  SegmentedItem,
  SegmentedProps,
  FieldProps,
  PaymentIcon,
  PaymentMethodProps,
  TableColumn,
  DataTableProps,
  ConnectionRowProps,
  EmptyStateProps,
  ToastProps,
  ToastTone,
} from './componentes';
export { Card } from './Card';
export type { CardProps } from './Card';
export { useSurfacePointerGlow } from './useSurfacePointerGlow';
export { TANDA, entraConAnimacion, useTandas } from './useTandas';
export type { Tandas } from './useTandas';
export { conDigitos, cx, largoVisible, variables } from './comun';

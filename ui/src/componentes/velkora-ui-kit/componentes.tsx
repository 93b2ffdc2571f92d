import type {
  ButtonHTMLAttributes,
  ComponentPropsWithRef,
  HTMLAttributes,
  ReactNode,
  Ref,
} from 'react';
import { createContext, useContext, useId } from 'react';
import { QzIcon, type QzIconName } from './iconos';
import { conDigitos, cx, variables } from './comun';
import { entraConAnimacion, useTandas } from './useTandas';

export interface NavItem {
  id: string;
  label: string;
  icon: QzIconName;
}

const NAV_PREDETERMINADA: NavItem[] = [
  { id: 'resumen', label: 'Resumen', icon: 'overview' },
  { id: 'movimientos', label: 'Movimientos', icon: 'movement' },
  { id: 'caja', label: 'Caja', icon: 'cash' },
  { id: 'conciliacion', label: 'Conciliación', icon: 'reconcile' },
  { id: 'conexiones', label: 'Conexiones', icon: 'connections' },
  { id: 'configuracion', label: 'Configuración', icon: 'settings' },
];

export interface AppShellProps {
  active: string;
  onNavigate: (id: string) => void;
  children?: ReactNode;
  logoSrc?: string;
  topbar?: ReactNode;
  seguridadTitulo?: ReactNode;
  seguridadNota?: ReactNode;
  navLabel?: string;
  navItems?: NavItem[];
}

export function AppShell({
  active,
  onNavigate,
  children,
  logoSrc = 'assets/velkora-symbol.png',
  topbar,
  seguridadTitulo = 'Base local cifrada',
  seguridadNota = 'AES-256 en este equipo',
  navLabel = 'Secciones',
  navItems = NAV_PREDETERMINADA,
}: AppShellProps) {
  return (
    <div className="qz-app">
      <aside className="qz-sidebar">
        <div className="qz-brand">
          <img className="qz-brand__logo" src={logoSrc} alt="" width={30} height={30} />
          <span className="qz-brand__name">VELKORA</span>
        </div>
        <nav className="qz-nav" aria-label={navLabel}>
          {navItems.map((item) => {
            const activo = item.id === active;
            return (
              <button
                key={item.id}
                type="button"
                className={cx('qz-nav__item', activo && 'is-active')}
                aria-current={activo ? 'page' : undefined}
                onClick={() => onNavigate(item.id)}
              >
                <QzIcon name={item.icon} size={17} />
                <span className="qz-nav__label">{item.label}</span>
              </button>
            );
          })}
        </nav>
        <div className="qz-security">
          <span className="qz-security__icon">
            <QzIcon name="lock" size={14} />
          </span>
          <span className="qz-security__text">
            <strong className="qz-security__title">{seguridadTitulo}</strong>
            <span className="qz-security__note">{seguridadNota}</span>
          </span>
        </div>
      </aside>
      <div className="qz-workspace">
        {topbar}
        {children}
      </div>
    </div>
  );
}

export interface TopbarProps {
  period?: ReactNode;
  syncText?: ReactNode;
  centerText?: ReactNode;
  initials?: string;
  right?: ReactNode;
}

export function Topbar({
  period = 'AGOSTO 2026',
  syncText = 'Sincronizado',
  centerText = 'VELKORA · base local cifrada',
  initials,
  right,
}: TopbarProps) {
  return (
    <header className="qz-topbar">
      <div className="qz-topbar__left">
        <span className="qz-topbar__period">{period}</span>
        <span className="qz-sync">
          <span className="qz-sync__dot" aria-hidden="true" />
          {syncText}
        </span>
      </div>
      <div className="qz-topbar__center">{centerText}</div>
      <div className="qz-topbar__right">
        {right}
        {initials ? <span className="qz-avatar">{initials}</span> : null}
      </div>
    </header>
  );
}

export function Page({ children, className }: { children?: ReactNode; className?: string }) {
  return <main className={cx('qz-page', className)}>{children}</main>;
}

export interface PageHeaderProps {
  eyebrow?: ReactNode;
  title: ReactNode;
  subtitle?: ReactNode;
  actions?: ReactNode;
}

export function PageHeader({ eyebrow, title, subtitle, actions }: PageHeaderProps) {
  return (
    <header className="qz-page-header">
      <div className="qz-page-header__text">
        {eyebrow ? <p className="qz-eyebrow">{eyebrow}</p> : null}
        <h1 className="qz-page-title">{title}</h1>
        {subtitle ? <p className="qz-page-subtitle">{subtitle}</p> : null}
      </div>
      {actions ? <div className="qz-page-header__actions">{actions}</div> : null}
    </header>
  );
}

export interface SurfaceProps extends HTMLAttributes<HTMLDivElement> {
  raised?: boolean;
  staticHover?: boolean;
  innerRef?: Ref<HTMLDivElement>;
}

export function Surface({ children, className, raised, staticHover, style, innerRef, ...resto }: SurfaceProps) {
  return (
    <div
      {...resto}
      ref={innerRef}
      style={style}
      className={cx('qz-surface', raised && 'qz-surface--raised', staticHover && 'qz-surface--static', className)}
    >
      {children}
    </div>
  );
}

export type MetricTone = 'default' | 'positive' | 'negative' | 'warning';

export interface MetricProps {
  label: ReactNode;
  value: string;
  delta?: ReactNode;
  tone?: MetricTone;
  hero?: boolean;
}

export function Metric({ label, value, delta, tone = 'default', hero }: MetricProps) {
  return (
    <div className={cx('qz-metric', `qz-metric--${tone}`, hero && 'qz-metric--hero')} style={conDigitos(value)}>
      <span className="qz-metric__label">{label}</span>
      <span className="qz-metric__value qz-number-enter">{value}</span>
      {delta ? <span className="qz-metric__delta">{delta}</span> : null}
    </div>
  );
}

export type ButtonVariant = 'primary' | 'secondary' | 'danger' | 'quiet';

export interface ButtonProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, 'type'> {
  variant?: ButtonVariant;
  icon?: QzIconName;
  type?: 'button' | 'submit';
}

export function Button({ children, variant = 'secondary', icon, type = 'button', className, ...resto }: ButtonProps) {
  return (
    <button {...resto} type={type} className={cx('qz-button', `qz-button--${variant}`, className)}>
      {icon ? <QzIcon name={icon} size={16} /> : null}
      {children != null && children !== false ? <span className="qz-button__label">{children}</span> : null}
    </button>
  );
}

export type StatusTone = 'ok' | 'warn' | 'bad';

export function Status({ children, tone = 'ok' }: { children?: ReactNode; tone?: StatusTone }) {
  return (
    <span className={cx('qz-status', `qz-status--${tone}`)}>
      <span className="qz-status__dot" aria-hidden="true" />
      <span className="qz-status__text">{children}</span>
    </span>
  );
}

export function SecureBadge({ children = 'Cifrado local' }: { children?: ReactNode }) {
  return (
    <span className="qz-secure-badge">
      <QzIcon name="lock" size={10} />
      <span>{children}</span>
    </span>
  );
}

export interface SegmentedItem<V extends string = string> {
  value: V;
  label: ReactNode;
}

export interface SegmentedProps<V extends string = string> {
  items: SegmentedItem<V>[];
  value: V;
  onChange: (value: V) => void;
}

export function Segmented<V extends string = string>({ items, value, onChange }: SegmentedProps<V>) {
  const campo = useContext(CampoContexto);
  return (
    <div className="qz-segmented" role="group" aria-labelledby={campo?.etiqueta}>
      {items.map((item) => {
        const elegido = item.value === value;
        return (
          <button
            key={item.value}
            type="button"
            className={cx('qz-segmented__item', elegido && 'qz-segmented__item--on')}
            aria-pressed={elegido}
            onClick={() => onChange(item.value)}
          >
            {item.label}
          </button>
        );
      })}
    </div>
  );
}

export interface FieldProps {
  label: ReactNode;
  hint?: ReactNode;
  children?: ReactNode;
}

// The field's label names its one control through identifiers handed down here, rather than by
// wrapping it: a wrapping label would also name (and, when clicked, press) the first button of a
// segmented group.
interface CampoIds {
  control: string;
  etiqueta: string;
  ayuda?: string;
}

const CampoContexto = createContext<CampoIds | null>(null);

function idSeguro(crudo: string): string {
  return crudo.replace(/[^a-zA-Z0-9_-]/g, '');
}

export function Field({ label, hint, children }: FieldProps) {
  const base = `qz-campo-${idSeguro(useId())}`;
  const ids: CampoIds = { control: base, etiqueta: `${base}-etiqueta`, ayuda: hint ? `${base}-ayuda` : undefined };
  return (
    <div className="qz-field">
      <label className="qz-field__label" id={ids.etiqueta} htmlFor={ids.control}>
        {label}
      </label>
      <CampoContexto.Provider value={ids}>{children}</CampoContexto.Provider>
      {hint ? (
        <span className="qz-field__hint" id={ids.ayuda}>
          {hint}
        </span>
      ) : null}
    </div>
  );
}

function unirIds(...ids: Array<string | undefined>): string | undefined {
  const juntos = ids.filter(Boolean).join(' ');
  return juntos === '' ? undefined : juntos;
}

export function Input({ className, id, ...resto }: ComponentPropsWithRef<'input'>) {
  const campo = useContext(CampoContexto);
  return (
    <input
      {...resto}
      id={id ?? campo?.control}
      aria-describedby={unirIds(resto['aria-describedby'], campo?.ayuda)}
      className={cx('qz-input', className)}
    />
  );
}

export function Select({ className, children, id, ...resto }: ComponentPropsWithRef<'select'>) {
  const campo = useContext(CampoContexto);
  return (
    <select
      {...resto}
      id={id ?? campo?.control}
      aria-describedby={unirIds(resto['aria-describedby'], campo?.ayuda)}
      className={cx('qz-select', className)}
    >
      {children}
    </select>
  );
}

export type PaymentIcon = 'cashnote' | 'card' | 'bank' | 'transfer' | 'qr';

export interface PaymentMethodProps {
  icon: PaymentIcon;
  label: ReactNode;
  active?: boolean;
  onClick?: () => void;
  tecla?: string;
}

export function PaymentMethod({ icon, label, active = false, onClick, tecla }: PaymentMethodProps) {
  return (
    <button
      type="button"
      className={cx('qz-pay-method', active && 'qz-pay-method--active')}
      aria-pressed={active}
      aria-keyshortcuts={tecla || undefined}
      onClick={onClick}
    >
      <QzIcon name={icon} size={22} />
      <span className="qz-pay-method__label">{label}</span>
      {tecla ? (
        <kbd className="qz-tecla qz-pay-method__tecla" aria-hidden="true">
          {tecla}
        </kbd>
      ) : null}
    </button>
  );
}

export interface TableColumn<T> {
  key: string;
  title: ReactNode;
  render: (row: T) => ReactNode;
  align?: 'left' | 'right';
}

export interface DataTableProps<T> {
  columns: TableColumn<T>[];
  rows: T[];
  getKey: (row: T) => string | number;
  footer?: ReactNode;
}

export function DataTable<T>({ columns, rows, getKey, footer }: DataTableProps<T>) {
  const { mostradas, marcador } = useTandas(rows.length);
  // While rows are left out, assistive technology is told the table's whole length and each row's place.
  const enTandas = mostradas < rows.length;
  const fila = (indice: number) => (enTandas ? indice : undefined);
  return (
    <Surface staticHover className="qz-table-wrap">
      <table className="qz-table" aria-rowcount={enTandas ? rows.length + (footer ? 2 : 1) : undefined}>
        <thead>
          <tr aria-rowindex={fila(1)}>
            {columns.map((c) => (
              <th key={c.key} scope="col" className={c.align === 'right' ? 'qz-align-right' : undefined}>
                {c.title}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {rows.slice(0, mostradas).map((row, i) => (
            <tr
              key={getKey(row)}
              aria-rowindex={fila(i + 2)}
              className={entraConAnimacion(i) ? 'qz-row-enter' : undefined}
              style={variables({ '--qz-i': i })}
            >
              {columns.map((c) => (
                <td key={c.key} className={c.align === 'right' ? 'qz-align-right' : undefined}>
                  {c.render(row)}
                </td>
              ))}
            </tr>
          ))}
          {enTandas ? (
            <tr ref={marcador} aria-hidden="true" className="qz-table__marcador">
              <td colSpan={columns.length} />
            </tr>
          ) : null}
        </tbody>
        {footer ? (
          <tfoot>
            <tr aria-rowindex={fila(rows.length + 2)}>
              <td colSpan={columns.length}>
                <div className="qz-table__footer">{footer}</div>
              </td>
            </tr>
          </tfoot>
        ) : null}
      </table>
    </Surface>
  );
}

export interface ConnectionRowProps {
  name: ReactNode;
  description?: ReactNode;
  status?: ReactNode;
  tone?: StatusTone;
  action?: ReactNode;
  onAction?: () => void;
}

export function ConnectionRow({
  name,
  description,
  status = 'Conectado',
  tone = 'ok',
  action = 'Configurar',
  onAction,
}: ConnectionRowProps) {
  return (
    <div className="qz-connection-row">
      <div className="qz-connection-row__text">
        <strong className="qz-connection-row__name">{name}</strong>
        {description ? <span className="qz-connection-row__description">{description}</span> : null}
      </div>
      <Status tone={tone}>{status}</Status>
      <Button variant="secondary" onClick={onAction}>
        {action}
      </Button>
    </div>
  );
}

export interface EmptyStateProps {
  title: ReactNode;
  text?: ReactNode;
  action?: ReactNode;
}

export function EmptyState({ title, text, action }: EmptyStateProps) {
  return (
    <Surface staticHover className="qz-empty">
      <span className="qz-empty__icon">
        <QzIcon name="overview" size={20} />
      </span>
      <h3 className="qz-empty__title">{title}</h3>
      {text ? <p className="qz-empty__text">{text}</p> : null}
      {action ? <div className="qz-empty__action">{action}</div> : null}
    </Surface>
  );
}

export type ToastTone = 'ok' | 'warn' | 'bad';

export interface ToastProps {
  title: ReactNode;
  text?: ReactNode;
  tone?: ToastTone;
}

export function Toast({ title, text, tone = 'ok' }: ToastProps) {
  return (
    <div className="qz-toast-stack">
      <div className={cx('qz-toast', `qz-toast--${tone}`)} role={tone === 'bad' ? 'alert' : 'status'}>
        <span className="qz-toast__dot" aria-hidden="true" />
        <div className="qz-toast__body">
          <strong className="qz-toast__title">{title}</strong>
          {text ? <p className="qz-toast__text">{text}</p> : null}
        </div>
      </div>
    </div>
  );
}


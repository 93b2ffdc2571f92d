// Discounts and coupons at the till. A discount never touches a product's price: it comes off the
// total and is recorded apart, so the history never says the product was cheaper that day.
import { useCallback, useEffect, useState, type FormEvent } from 'react';
import type { Centavos } from '@velkora/dinero';
import { calcularDescuento } from '@velkora/dominio';
import {
  buscarDescuento,
  eliminarDescuento,
  guardarDescuento,
  listarDescuentos,
  type Descuento,
} from '../puente';
import { useIdioma } from '../i18n';
import { useComando } from './useComando';
import { Button, Field, Input, Select, Status } from './velkora-ui-kit';

/** The total less the discount; the total itself without one; never below zero. */
export function totalConDescuento(total: Centavos, descuento: Descuento | null | undefined): Centavos {
  if (!descuento) return total;
  const resto = total - calcularDescuento(descuento, total);
  return resto > 0n ? resto : 0n;
}

const POR_CIENTO_PPM = 10000;
const VALOR_INICIAL = { porcentaje: 100000, importe: 10000 } as const;

function descuentoNuevo(): Descuento {
  return {
    id: '',
    nombre: '',
    tipo: 'porcentaje',
    valor: VALOR_INICIAL.porcentaje,
    codigo: '',
    minimo_centavos: 0,
    activo: true,
    creado_por: '',
    momento: 0,
  };
}

/** The value field keeps only digits; percentages are typed in whole percents. */
export function valorTipeado(tipo: Descuento['tipo'], texto: string): number {
  const digitos = texto.replace(/\D/g, '');
  const n = digitos === '' ? 0 : Number(digitos);
  return tipo === 'porcentaje' ? n * POR_CIENTO_PPM : n;
}

export function valorMostrado(d: Pick<Descuento, 'tipo' | 'valor'>): string {
  return String(d.tipo === 'porcentaje' ? Math.trunc(d.valor / POR_CIENTO_PPM) : d.valor);
}

export interface CuponesProps {
  /** The gross total, in cents. */
  total: Centavos;
  aplicado: Descuento | null;
  onAplicar: (d: Descuento) => void;
  onQuitar: () => void;
  onError: (mensaje: string) => void;
  puedeEliminar?: boolean;
}

export function Cupones({ total, aplicado, onAplicar, onQuitar, onError, puedeEliminar = false }: CuponesProps) {
  const { t, dinero } = useIdioma();
  const [codigo, setCodigo] = useState('');
  const [alta, setAlta] = useState<Descuento | null>(null);
  const lista = useComando(listarDescuentos);
  const busqueda = useComando(buscarDescuento);
  const guardado = useComando(guardarDescuento);
  const baja = useComando(eliminarDescuento);
  const descuentos = lista.valor ?? [];

  // Type and value stay for the next new discount.
  const [plantilla, setPlantilla] = useState<Pick<Descuento, 'tipo' | 'valor'> | null>(null);

  const fallo = useCallback((texto: string) => onError(texto || t('comun.errorDesconocido')), [onError, t]);
  // A failed read leaves the list as it was and the panel usable; the failure is still told.
  const releer = useCallback(async () => {
    const r = await lista.intentar();
    if (r && !r.ok) fallo(r.error);
  }, [lista.intentar, fallo]);
  useEffect(() => {
    void releer();
  }, [releer]);

  const buscar = async (e: FormEvent) => {
    e.preventDefault();
    if (codigo.trim() === '') return;
    const d = await busqueda.intentar(codigo);
    if (!d) return;
    if (!d.ok) return fallo(d.error);
    if (!d.valor) return onError(t('des.sinCodigo'));
    onAplicar(d.valor);
    setCodigo('');
  };

  const eliminar = async (d: Descuento) => {
    const r = await baja.intentar(d.id);
    if (!r) return;
    if (!r.ok) return fallo(r.error);
    if (aplicado?.id === d.id) onQuitar();
    void releer();
  };

  const guardar = async (e: FormEvent) => {
    e.preventDefault();
    if (!alta) return;
    const r = await guardado.intentar(alta);
    if (!r) return;
    if (!r.ok) return fallo(r.error);
    setAlta(null);
    setPlantilla({ tipo: alta.tipo, valor: alta.valor });
    void releer();
  };
  const abrirAlta = () => setAlta({ ...descuentoNuevo(), ...plantilla });

  return (
    <section className="qz-cupones" aria-label={t('des.titulo')}>
      <div className="qz-cupones__cabeza">
        <h3 className="qz-cupones__titulo">{t('des.titulo')}</h3>
        {alta ? null : (
          <Button variant="quiet" icon="plus" onClick={abrirAlta}>
            {t('des.nuevo')}
          </Button>
        )}
      </div>

      {aplicado ? (
        <div className="qz-cupon qz-cupon--aplicado">
          <Status tone="ok">{t('des.aplicado', { n: aplicado.nombre })}</Status>
          <span className="qz-mono qz-cupon__monto">−{dinero(calcularDescuento(aplicado, total))}</span>
          <Button variant="quiet" onClick={onQuitar}>
            {t('des.quitar')}
          </Button>
        </div>
      ) : (
        <>
          <form className="qz-cupones__buscar" onSubmit={buscar}>
            <Input
              value={codigo}
              placeholder={t('des.codigo')}
              aria-label={t('des.codigo')}
              onChange={(e) => setCodigo(e.target.value)}
            />
            <Button type="submit" icon="search">
              {t('des.buscar')}
            </Button>
          </form>
          {descuentos.length === 0 ? (
            <p className="qz-muted qz-cupones__vacio">{t('des.sinDescuentos')}</p>
          ) : (
            <ul className="qz-cupones__lista">
              {descuentos.map((d) => {
                const quita = calcularDescuento(d, total);
                return (
                  <li key={d.id} className="qz-cupones__fila">
                    <button
                      type="button"
                      className="qz-cupon"
                      disabled={quita <= 0n}
                      onClick={() => onAplicar(d)}
                    >
                      <span className="qz-cupon__nombre">{d.nombre}</span>
                      <span className="qz-mono qz-cupon__monto">
                        {quita > 0n ? `−${dinero(quita)}` : `${t('des.minimo')} ${dinero(BigInt(d.minimo_centavos))}`}
                      </span>
                    </button>
                    {puedeEliminar ? (
                      <Button variant="quiet" onClick={() => void eliminar(d)}>
                        {t('des.eliminar')}
                      </Button>
                    ) : null}
                  </li>
                );
              })}
            </ul>
          )}
        </>
      )}

      {alta ? (
        <form className="qz-cupones__alta" onSubmit={guardar}>
          <Field label={t('des.nombre')}>
            <Input required value={alta.nombre} onChange={(e) => setAlta({ ...alta, nombre: e.target.value })} />
          </Field>
          <Field label={t('des.tipo')}>
            <Select
              value={alta.tipo}
              onChange={(e) => {
                const tipo = e.target.value === 'importe' ? 'importe' : 'porcentaje';
                setAlta({ ...alta, tipo, valor: VALOR_INICIAL[tipo] });
              }}
            >
              <option value="porcentaje">{t('des.porcentaje')}</option>
              <option value="importe">{t('des.importe')}</option>
            </Select>
          </Field>
          <Field label={alta.tipo === 'porcentaje' ? `${t('des.valor')} (%)` : t('des.valor')}>
            <Input
              inputMode="numeric"
              value={valorMostrado(alta)}
              onChange={(e) => setAlta({ ...alta, valor: valorTipeado(alta.tipo, e.target.value) })}
            />
          </Field>
          <Field label={t('des.codigoOpcional')}>
            <Input value={alta.codigo} onChange={(e) => setAlta({ ...alta, codigo: e.target.value })} />
          </Field>
          <div className="qz-row">
            <Button type="submit" variant="primary">
              {t('comun.guardar')}
            </Button>
            <Button variant="quiet" onClick={() => setAlta(null)}>
              {t('acc.volver')}
            </Button>
          </div>
          <p className="qz-nota">{t('des.nota')}</p>
        </form>
      ) : null}
    </section>
  );
}

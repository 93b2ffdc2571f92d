// The receipt's lines: a value too long for the thermal paper, as a QR reader's raw payload, is cut
// in the middle on the paper and kept whole in the line's tooltip.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen } from '@testing-library/react';

vi.mock('../../puente', async () => ({
  ...(await vi.importActual<object>('../../puente/base')),
  registrarDialogoImpresion: vi.fn(async () => undefined),
}));

import { ProveedorIdioma } from '../../i18n';
import type { CierreVenta } from '../../puente';
import { Ticket } from './Ticket';

afterEach(cleanup);

// A payload of the kind a QR provider hands back: 120 characters and no space to break at.
const CARGA = '00020101021243650016COM.MERCADOLIBRE02013063638f1192a-5fd1-4180-a180-8bcae3556bc35204000053030325802AR5925ALMACEN';

function cierre(cuentaDestino: string): CierreVenta {
  return {
    venta: {
      id: 'v1',
      movimiento_id: 'm1',
      operacion_id: '0a1b2c3d4e5f60718293a4b5c6d7e8f9',
      renglones: [],
      bruto: 18500,
      impuesto: 0,
      gravado: 0,
      costo_mercaderia: 0,
      otros_costos: 0,
      ganancia: 0,
      medio: 'QR',
      descuento_centavos: 0,
      descuento_nombre: '',
      moneda: 'ARS',
      usuario_nombre: 'Ana',
      terminal_nombre: 'Caja 1',
      momento: 1,
      cuenta_destino: cuentaDestino,
    },
    documento: { id: 'd1', tipo: 'comprobante_interno_no_fiscal', venta_id: 'v1', texto: '', texto_hash: '', creado_en: 1, estado_impresion: 'pendiente' },
    cobro: { proveedor: 'mercadopago_qr', marca: '', tipo: 'qr', ultimos_cuatro: '', autorizacion: '', presentacion: '' },
  } as CierreVenta;
}

function mostrar(cuentaDestino: string) {
  vi.spyOn(window, 'print').mockImplementation(() => {});
  render(
    <ProveedorIdioma leerEquipo={() => Promise.reject(new Error('sin sesión'))} actualizarEquipo={async () => ({})}>
      <Ticket cierre={cierre(cuentaDestino)} onNueva={() => {}} onSalir={() => {}} />
    </ProveedorIdioma>,
  );
  return screen.getByText('Lector').nextElementSibling as HTMLElement;
}

describe('a receipt line', () => {
  it.each([
    ['a long QR payload is cut in the middle, whole in its tooltip', CARGA, '00020101021243650016COM.MERCADOL…R5925ALMACEN', CARGA],
    ['a value of 48 characters shows whole', 'x'.repeat(47) + 'y', 'x'.repeat(47) + 'y', null],
    ['a value of 49 characters is cut', 'a'.repeat(32) + 'bbbbb' + 'c'.repeat(12), 'a'.repeat(32) + '…' + 'c'.repeat(12), 'a'.repeat(32) + 'bbbbb' + 'c'.repeat(12)],
    ['a short reader name shows whole', 'Mostrador', 'Mostrador', null],
  ])('%s', (_caso, valor, visto, titulo) => {
    const dd = mostrar(valor);
    expect(dd.tagName).toBe('DD');
    expect(dd.textContent).toBe(visto);
    expect(dd.getAttribute('title')).toBe(titulo);
  });
});

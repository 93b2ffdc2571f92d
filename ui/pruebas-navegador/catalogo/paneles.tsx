// The two payment-settings panels on a page of their own, as the configuration screen shows them:
// `?gerente=0` for a cashier, `?idioma=en` for English. Toasts show as the frame shows them.
import { StrictMode, useCallback, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { AppShell, Card, Page, PageHeader, Toast, Topbar } from '../../src/componentes/velkora-ui-kit';
import { Deducciones } from '../../src/componentes/Deducciones';
import { CredencialesStripe } from '../../src/componentes/CredencialesStripe';
import { ProveedorIdioma, useIdioma } from '../../src/i18n';
import type { Anuncio } from '../../src/componentes/navegacion';
import { STRIPE_CLAVE, guardarDeduccion, guardarSecreto } from '../../src/puente';

const parametros = new URLSearchParams(location.search);
const esGerente = parametros.get('gerente') !== '0';
const idioma = parametros.get('idioma') === 'en' ? 'en' : 'es';

function Paneles() {
  const { t } = useIdioma();
  const [anuncio, setAnuncio] = useState<(Anuncio & { vez: number }) | null>(null);
  const onAnuncio = useCallback((a: Anuncio) => setAnuncio((x) => ({ ...a, vez: (x?.vez ?? 0) + 1 })), []);
  return (
    <>
      <AppShell active="configuracion" onNavigate={() => {}} logoSrc="/assets/velkora-symbol.png" topbar={<Topbar />}>
        <Page>
          <PageHeader eyebrow={t('cfg.eyebrow')} title={t('cfg.titulo')} />
          <div className="qz-stack">
            <Card title={t('cfg.deducciones')}>
              <Deducciones esGerente={esGerente} onAnuncio={onAnuncio} />
            </Card>
            <Card title={t('term.credenciales')}>
              <CredencialesStripe onAnuncio={onAnuncio} />
            </Card>
          </div>
        </Page>
      </AppShell>
      {anuncio ? <Toast key={anuncio.vez} title={anuncio.titulo} text={anuncio.texto} tone={anuncio.tono} /> : null}
    </>
  );
}

// With `?muestra=1` the panels open on a few stored rates and the key alone loaded.
if (parametros.get('muestra') === '1') {
  for (const d of [
    { medio: 'Débito', cuotas: 0, comision_ppm: 8000, impuesto_comision_ppm: 210000, retenciones_ppm: 0, dias_acreditacion: 1 },
    { medio: 'Crédito', cuotas: 12, comision_ppm: 39900, impuesto_comision_ppm: 210000, retenciones_ppm: 12500, dias_acreditacion: 18 },
    { medio: 'QR', cuotas: 0, comision_ppm: 6000, impuesto_comision_ppm: 210000, retenciones_ppm: 0, dias_acreditacion: 0 },
  ]) {
    await guardarDeduccion({ id: '', activa: true, cargada_por: '', momento: 0, ...d });
  }
  await guardarSecreto(STRIPE_CLAVE, 'sk_test_muestra');
}

createRoot(document.getElementById('raiz')!).render(
  <StrictMode>
    <ProveedorIdioma leerEquipo={async () => ({ idioma, moneda: 'ARS' })} actualizarEquipo={async () => undefined}>
      <Paneles />
    </ProveedorIdioma>
  </StrictMode>,
);

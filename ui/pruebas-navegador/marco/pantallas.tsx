// Stand-in screens for the frame's browser tests: each one only shows which screen is mounted and offers
// the few actions the tests need (the frame's callbacks, a language switch, a role change).

import { useEffect, useState } from 'react';
import { Button, Card, Page, PageHeader } from '../../src/componentes/velkora-ui-kit';
import { useIdioma, useEtiquetasExpansion, type Clave } from '../../src/i18n';
import { actualizarEquipo } from '../../src/equipo-configuracion';
import { ORDEN, type Pantalla } from '../../src/componentes/navegacion';
import type { PropsDePantalla, VistaDePantalla } from '../../src/pantallas';

function Marca({ id, children }: { id: Pantalla; children?: React.ReactNode }) {
  const { t } = useIdioma();
  const [montada] = useState(() => Date.now() + Math.random());
  return (
    <Page>
      <PageHeader eyebrow="prueba" title={t(`nav.${id}` as Clave)} subtitle={`pantalla:${id}`} />
      <div data-testid={`pantalla-${id}`} data-montada={montada}>
        {children}
      </div>
    </Page>
  );
}

function Resumen(p: PropsDePantalla) {
  const etiquetas = useEtiquetasExpansion();
  return (
    <Marca id="resumen">
      <Button onClick={() => p.onAnuncio({ titulo: 'Primero', texto: 'uno', tono: 'ok' })}>aviso-1</Button>
      <Button onClick={() => p.onAnuncio({ titulo: 'Segundo', texto: 'dos', tono: 'warn' })}>aviso-2</Button>
      <Button onClick={() => p.onIr('usuarios')}>ir-usuarios</Button>
      <div style={{ display: 'grid', gridTemplateColumns: '1fr 1fr', gap: 16, marginTop: 16 }}>
        <Card title="Tarjeta" meta="meta" expandible {...etiquetas}>
          <p>contenido de la tarjeta</p>
          <Button onClick={() => p.onAnuncio({ titulo: 'Dentro', texto: 'botón de la tarjeta', tono: 'ok' })}>
            dentro
          </Button>
        </Card>
        <Card title="Otra">otra</Card>
      </div>
    </Marca>
  );
}

function Configuracion(p: PropsDePantalla) {
  const { cambiarIdioma } = useIdioma();
  return (
    <Marca id="configuracion">
      <Button onClick={() => void cambiarIdioma('en')}>english</Button>
      <Button onClick={() => void cambiarIdioma('es')}>espanol</Button>
      <Button onClick={() => void actualizarEquipo({ rol: 'terminal' })}>rol-terminal</Button>
      <Button onClick={() => void actualizarEquipo({ rol: 'central' })}>rol-central</Button>
      <span data-testid="gerente">{String(p.esGerente)}</span>
    </Marca>
  );
}

// The till stand-in: Escape leaves, as the real till does on an empty cart.
function Caja(p: PropsDePantalla) {
  const { onSalir } = p;
  useEffect(() => {
    const alPulsar = (e: KeyboardEvent) => {
      if (e.key === 'Escape') onSalir();
    };
    window.addEventListener('keydown', alPulsar);
    return () => window.removeEventListener('keydown', alPulsar);
  }, [onSalir]);
  return (
    <Marca id="caja">
      <Button onClick={() => p.onCobrando(true)}>cobro-empieza</Button>
      <Button onClick={() => p.onCobrando(false)}>cobro-termina</Button>
      <Button onClick={p.onSalir}>salir-caja</Button>
    </Marca>
  );
}

const generica = (id: Pantalla): VistaDePantalla =>
  function Generica() {
    return <Marca id={id} />;
  };

export const PANTALLAS: Partial<Record<Pantalla, VistaDePantalla>> = Object.fromEntries(
  ORDEN.map((id) => [id, generica(id)]),
);
PANTALLAS.resumen = Resumen;
PANTALLAS.configuracion = Configuracion;
PANTALLAS.caja = Caja;

export const BANCO = null;

import type { FormEvent } from 'react';
import {
  Button,
  Card,
  DataTable,
  Field,
  Input,
  Page,
  PageHeader,
  SecureBadge,
  Select,
  Status,
} from '../../componentes/velkora-ui-kit';
import { Pregunta } from '../../componentes/Pregunta';
import { useIdioma } from '../../i18n';
import type { RolUsuario, Usuario } from '../../puente';
import type { PropsDePantalla } from '../propiedades';
import { useUsuarios } from './useUsuarios';
import './usuarios.css';

export function Usuarios({ entorno, onAnuncio }: Pick<PropsDePantalla, 'entorno' | 'onAnuncio'>) {
  const u = useUsuarios({ entorno, onAnuncio });
  const { t, momento } = useIdioma();

  const enviar = (e: FormEvent) => {
    e.preventDefault();
    void u.crear();
  };

  // "This till only" means nothing until the station's identifier is known.
  const opcionesDeCaja = (
    <>
      <option value="cualquiera">{t('usr.cualquiera')}</option>
      <option value="esta" disabled={!u.cajaConocida}>
        {t('usr.estaCaja')}
      </option>
    </>
  );

  return (
    <Page className="qz-usuarios">
      <PageHeader
        eyebrow={t('usr.eyebrow')}
        title={t('usr.titulo')}
        actions={
          <>
            <SecureBadge>{t('marco.cifradoLocal')}</SecureBadge>
            <Button variant="primary" icon="plus" aria-expanded={u.abriendo} onClick={u.alternarAlta}>
              {t('usr.nuevo')}
            </Button>
          </>
        }
      />
      <div className="qz-stack">
        {u.abriendo ? (
          <Card title={t('usr.nuevo')}>
            <form className="qz-stack" onSubmit={enviar}>
              <div className="qz-grid qz-grid--2">
                <Field label={t('usr.nombre')}>
                  <Input required value={u.nombre} onChange={(e) => u.setNombre(e.target.value)} />
                </Field>
                <Field label={t('usr.acceso')}>
                  <Input
                    required
                    autoCapitalize="none"
                    autoCorrect="off"
                    spellCheck={false}
                    value={u.acceso}
                    onChange={(e) => u.setAcceso(e.target.value)}
                  />
                </Field>
                <Field label={t('usr.rol')}>
                  <Select value={u.rol} onChange={(e) => u.setRol(e.target.value as RolUsuario)}>
                    <option value="cajero">{t('usr.cajero')}</option>
                    <option value="gerente">{t('usr.gerente')}</option>
                  </Select>
                </Field>
                <Field label={t('acc.codigoAcceso')} hint={t('acc.codigoNuevoAyuda')}>
                  <Input
                    required
                    type="password"
                    inputMode="numeric"
                    autoComplete="off"
                    value={u.contrasena}
                    onChange={(e) => u.setContrasena(e.target.value)}
                  />
                </Field>
                {u.rol === 'cajero' ? (
                  <Field label={t('usr.caja')}>
                    <Select
                      value={u.soloEstaCaja && u.cajaConocida ? 'esta' : 'cualquiera'}
                      onChange={(e) => u.setSoloEstaCaja(e.target.value === 'esta')}
                    >
                      {opcionesDeCaja}
                    </Select>
                  </Field>
                ) : null}
              </div>
              <p className="qz-muted">{t('acc.contrasenaAyuda')}</p>
              <div className="qz-row">
                <Button variant="primary" type="submit" icon="check" disabled={u.creando}>
                  {t('usr.nuevo')}
                </Button>
              </div>
            </form>
          </Card>
        ) : null}
        <DataTable<Usuario>
          rows={u.usuarios}
          getKey={(p) => p.id}
          columns={[
            {
              key: 'nombre',
              title: t('usr.nombre'),
              render: (p) => (
                <div className="qz-usuarios__nombre">
                  <strong>{p.nombre}</strong>
                  <span className="qz-mono qz-faint">{p.usuario}</span>
                </div>
              ),
            },
            { key: 'rol', title: t('usr.rol'), render: (p) => t(p.rol === 'gerente' ? 'usr.gerente' : 'usr.cajero') },
            {
              key: 'caja',
              title: t('usr.caja'),
              render: (p) =>
                p.rol === 'gerente' ? (
                  <span className="qz-faint">{t('usr.cualquiera')}</span>
                ) : (
                  <Select
                    aria-label={`${t('usr.caja')}: ${p.nombre}`}
                    className="qz-usuarios__caja"
                    value={p.caja_asignada !== '' ? 'esta' : 'cualquiera'}
                    onChange={(e) => void u.elegirCaja(p, e.target.value === 'esta' ? 'esta' : 'cualquiera')}
                  >
                    {opcionesDeCaja}
                  </Select>
                ),
            },
            {
              key: 'estado',
              title: t('usr.estado'),
              render: (p) => <Status tone={p.activo ? 'ok' : 'bad'}>{t(p.activo ? 'usr.activo' : 'usr.inactivo')}</Status>,
            },
            { key: 'momento', title: t('mov.momento'), render: (p) => <span className="qz-mono qz-usuarios__momento">{momento(p.momento)}</span> },
            {
              key: 'acciones',
              title: '',
              align: 'right',
              render: (p) => (
                <div className="qz-usuarios__acciones">
                  <Button icon="lock" aria-label={`${t('usr.nuevaClave')}: ${p.nombre}`} title={t('usr.nuevaClave')} onClick={() => u.pedirCodigo(p)}>
                    {t('usr.nuevaClave')}
                  </Button>
                  {p.activo ? (
                    <Button variant="danger" icon="x" aria-label={`${t('usr.darBaja')}: ${p.nombre}`} title={t('usr.darBaja')} onClick={() => void u.alternar(p)}>
                      {t('usr.darBaja')}
                    </Button>
                  ) : (
                    <Button icon="check" aria-label={`${t('usr.reactivar')}: ${p.nombre}`} title={t('usr.reactivar')} onClick={() => void u.alternar(p)}>
                      {t('usr.reactivar')}
                    </Button>
                  )}
                </div>
              ),
            },
          ]}
        />
        <p className="qz-nota">{t('usr.notaBaja')}</p>
      </div>
      {u.poniendoCodigo ? (
        <Pregunta
          titulo={`${t('usr.nuevaClave')}: ${u.poniendoCodigo.nombre}`}
          etiqueta={t('acc.codigoAcceso')}
          tipo="password"
          inputMode="numeric"
          aceptar={t('comun.guardar')}
          cancelar={t('comun.cerrar')}
          onResponder={(r) => void u.responderCodigo(r)}
        />
      ) : null}
    </Page>
  );
}

export default Usuarios;

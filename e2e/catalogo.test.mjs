// The catalog and users screens in the real window, through the real backend: a product created in
// the catalog screen is found by the till's scanner lookup, a person added in the users screen signs
// in with the new code, and screenshots of both screens in both languages at two window sizes.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import {
  CODIGO_GERENTE as CODIGO,
  abrirVentana,
  boton,
  campo,
  enCadaIdiomaYTamano,
  escribir,
  esperarPagina,
  esperarTexto,
  invocar,
  pulsar,
} from './ventana.mjs';

const CODIGO_CAJERO = '739146258013';

describe('catalog and users screens in the window', () => {
  let v;
  before(async () => {
    v = await abrirVentana();
    await v.vigilar('catalogo-pagina', async (d) => {
      await esperarPagina(d);
      const hecho = await invocar(d, 'configurar_equipo', { negocio: 'Almacén del Puerto', nombre: 'Ana Paz', usuario: 'ana', contrasena: CODIGO });
      assert.equal(hecho.ok, true, hecho.error);
      await d.navigate().refresh();
      await esperarPagina(d);
      await esperarTexto(d, 'Cerrar sesión');
    });
  });
  after(async () => {
    await v?.cerrar();
  });

  it('finds by its code at the till a product created in the catalog screen', () =>
    v.vigilar('catalogo-producto', async (d) => {
      await (await boton(d, 'Catálogo')).click();
      await esperarTexto(d, 'El catálogo está vacío');
      await (await boton(d, 'Nuevo producto')).click();
      const tarjeta = { dentro: '.qz-catalogo__edicion' };
      await escribir(await campo(d, 'Nombre', tarjeta), 'Yerba mate 1 kg');
      await escribir(await campo(d, 'Precio de venta', tarjeta), '12100');
      await (await boton(d, 'Guardar')).click();
      await esperarTexto(d, 'Yerba mate 1 kg quedó guardado');

      const lista = await invocar(d, 'listar_productos');
      assert.equal(lista.ok, true, lista.error);
      const [producto] = lista.valor;
      assert.equal(producto.codigo, '2000000000015');
      const hallado = await invocar(d, 'buscar_producto', { codigo: ` ${producto.codigo} ` });
      assert.equal(hallado.ok, true, hallado.error);
      assert.equal(hallado.valor?.nombre, 'Yerba mate 1 kg');
      assert.equal(hallado.valor?.precio_centavos, 12100);
    }));

  it('signs in with the new code a person added in the users screen', () =>
    v.vigilar('usuarios-alta', async (d) => {
      await (await boton(d, 'Usuarios')).click();
      await (await boton(d, 'Dar de alta')).click();
      const tarjeta = { dentro: '.qz-card' };
      await escribir(await campo(d, 'Nombre', tarjeta), 'Bruno Díaz');
      await escribir(await campo(d, 'Acceso', tarjeta), 'bruno');
      await escribir(await campo(d, 'Código de acceso', tarjeta), CODIGO_CAJERO);
      await d.executeScript(`[...document.querySelectorAll('.qz-card button[type=submit]')].at(-1).click()`);
      await esperarTexto(d, 'Bruno Díaz quedó dado de alta');
      const usuarios = await invocar(d, 'listar_usuarios');
      const bruno = usuarios.valor.find((u) => u.usuario === 'bruno');
      const entorno = await invocar(d, 'entorno');
      // A cashier limited to this till by default, once the station is known.
      assert.equal(bruno.caja_asignada, entorno.valor.terminal_id);

      await (await boton(d, 'Cerrar sesión')).click();
      await (await campo(d, 'Código de acceso')).sendKeys(CODIGO_CAJERO);
      await esperarTexto(d, 'Cerrar sesión');
      const estado = await invocar(d, 'estado_acceso');
      assert.equal(estado.valor.usuario.usuario, 'bruno');

      await (await boton(d, 'Cerrar sesión')).click();
      await (await campo(d, 'Código de acceso')).sendKeys(CODIGO);
      await esperarTexto(d, 'Cerrar sesión');
    }));

  it('keeps screenshots of both screens in both languages at both window sizes', () =>
    v.vigilar('catalogo-capturas', async (d) => {
      await enCadaIdiomaYTamano(d, async (idioma, ancho, alto) => {
        for (const [pantalla, nombre] of [
          [idioma === 'es' ? 'Catálogo' : 'Catalogue', 'catalogo'],
          [idioma === 'es' ? 'Usuarios' : 'Users', 'usuarios'],
        ]) {
          await pulsar(d, pantalla);
          await d.sleep(400);
          await v.captura(`${nombre}-${idioma}-${ancho}x${alto}`);
        }
      });
    }));
});

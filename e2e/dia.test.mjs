// A day in the shop on one station, in the real window: the first setup, the demo products, ten
// sales (cash; QR through the provider's local simulation; cards in practice mode on the
// simulator and on the card provider's local simulation), the reconciliation screen, a backup
// made and verified, sign-out and sign-in. Then the audit chain is checked twice: by the program
// (verificar_auditoria) and here, from the files alone: the key file, the data key unwrapped with
// the access code, every sealed audit record opened and every event's hash and link recomputed.
import assert from 'node:assert/strict';
import { createDecipheriv, createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { argon2id } from 'hash-wasm';
import {
  abrirVentana,
  campo,
  configurarPorPantalla,
  esperarPagina,
  esperarTexto,
  ingresar,
  pulsar,
  valor,
} from './ventana.mjs';
import { cerrarBanco, configuracion, elegir, irA, vender, venderConBanco } from './tienda.mjs';

const CODIGO = '482915730461';
const GENESIS = '0'.repeat(64);

// ---- the independent check of the audit chain, from the file formats ----

/** A JSON string as the program writes it: only the quote, the backslash and control characters escaped. */
function cadenaJson(texto) {
  let s = '"';
  for (const ch of texto) {
    const c = ch.codePointAt(0);
    if (ch === '"') s += '\\"';
    else if (ch === '\\') s += '\\\\';
    else if (c === 0x08) s += '\\b';
    else if (c === 0x09) s += '\\t';
    else if (c === 0x0a) s += '\\n';
    else if (c === 0x0c) s += '\\f';
    else if (c === 0x0d) s += '\\r';
    else if (c < 0x20) s += `\\u00${c.toString(16).padStart(2, '0')}`;
    else s += ch;
  }
  return `${s}"`;
}

/** The canonical text of a value: no white space, object keys in byte order, integers only. */
function canonico(v) {
  if (v === null || typeof v === 'boolean') return String(v);
  if (typeof v === 'number') {
    assert.ok(Number.isSafeInteger(v), `not an integer: ${v}`);
    return String(v);
  }
  if (typeof v === 'string') return cadenaJson(v);
  if (Array.isArray(v)) return `[${v.map(canonico).join(',')}]`;
  const claves = Object.keys(v).sort((a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b)));
  return `{${claves.map((k) => `${cadenaJson(k)}:${canonico(v[k])}`).join(',')}}`;
}

/** AES-256-GCM with the tag after the ciphertext; throws when it does not authenticate. */
function abrirGcm(clave, nonce, sellado, asociado) {
  const d = createDecipheriv('aes-256-gcm', clave, nonce);
  d.setAAD(Buffer.from(asociado));
  d.setAuthTag(sellado.subarray(sellado.length - 16));
  return Buffer.concat([d.update(sellado.subarray(0, sellado.length - 16)), d.final()]);
}

/** The data key, from the key file's wrappings of the people's codes. */
async function claveDeDatos(carpeta, codigo) {
  const archivo = JSON.parse(readFileSync(path.join(carpeta, 'clave.vlk'), 'utf8'));
  assert.equal(archivo.version, 1);
  for (const e of archivo.envolturas.filter((x) => x.tipo === 'usuario')) {
    const envoltura = await argon2id({
      password: codigo,
      salt: Buffer.from(e.sal, 'hex'),
      iterations: e.iteraciones,
      memorySize: e.memoria_kib,
      parallelism: e.paralelismo,
      hashLength: 32,
      outputType: 'binary',
    });
    try {
      const clave = abrirGcm(Buffer.from(envoltura), Buffer.from(e.nonce, 'hex'), Buffer.from(e.cifrado, 'hex'), 'velkora:clave:v1');
      assert.equal(clave.length, 32);
      return clave;
    } catch {
      // another person's wrapping
    }
  }
  throw new Error('no wrapping of the key file opens with the code');
}

/** Every record of a sealed log: version byte 1, 12-byte nonce, big-endian u32 length, ciphertext and tag. */
function abrirLog(ruta, clave, etiqueta) {
  const datos = readFileSync(ruta);
  const registros = [];
  for (let i = 0; i < datos.length; ) {
    assert.equal(datos[i], 1, `record version at byte ${i}`);
    const largo = datos.readUInt32BE(i + 13);
    assert.ok(i + 17 + largo <= datos.length, `record at byte ${i} runs past the end`);
    const claro = abrirGcm(clave, datos.subarray(i + 1, i + 13), datos.subarray(i + 17, i + 17 + largo), etiqueta);
    registros.push(JSON.parse(claro.toString('utf8')));
    i += 17 + largo;
  }
  return registros;
}

/** Walks the chain from the genesis head: each event's hash and its link to the one before. */
function verificarCadena(eventos) {
  let cabeza = GENESIS;
  eventos.forEach((e, i) => {
    assert.equal(e.hash_anterior, cabeza, `event ${i} does not follow the one before`);
    assert.equal(canonico(JSON.parse(e.datos_canonicos)), e.datos_canonicos, `event ${i}: data not canonical`);
    const campos = [
      ['accion', cadenaJson(e.accion)],
      ['datos', e.datos_canonicos],
      ['entidad', cadenaJson(e.entidad)],
      ['entidad_id', cadenaJson(e.entidad_id)],
      ['fase', cadenaJson(e.fase)],
      ['id', cadenaJson(e.id)],
      ['negocio_id', cadenaJson(e.negocio_id)],
      ['ocurrido_en', String(e.ocurrido_en)],
      ['solicitud_id', cadenaJson(e.solicitud_id)],
      ['terminal_id', cadenaJson(e.terminal_id)],
      ['usuario_id', cadenaJson(e.usuario_id)],
    ];
    const previa = `{${campos.map(([k, v]) => `${cadenaJson(k)}:${v}`).join(',')}}`;
    const hash = createHash('sha256').update(Buffer.from(e.hash_anterior, 'hex')).update(previa, 'utf8').digest('hex');
    assert.equal(hash, e.hash, `event ${i}: hash`);
    cabeza = e.hash;
  });
  return { total: eventos.length, cabeza };
}

// ---- the day ----

describe('a day in the shop', () => {
  let v;
  let carpeta;
  let codigos;
  before(async () => {
    v = await abrirVentana();
    carpeta = path.join(v.entorno.XDG_DATA_HOME, 'com.harlume.velkora');
    await v.vigilar('dia-pagina', (d) => esperarPagina(d));
  });
  after(async () => {
    await v?.cerrar();
  });

  it('sets up the station and sells for cash and by QR', () =>
    v.vigilar('dia-ventas', async (d) => {
      await configurarPorPantalla(d, { negocio: 'Almacén del Puerto', nombre: 'Ana Paz', usuario: 'ana', codigo: CODIGO });
      // The window loads the demo products only inside practice mode, into its throw-away copy;
      // the shop's own catalogue gets them through the command.
      assert.equal((await valor(d, 'cargar_demostracion')).creados, 3);
      codigos = (await valor(d, 'codigos_demostracion')).map(([c]) => c);

      const [a, b, c] = codigos;
      for (const carrito of [[a], [b, b], [a, b, c], [c], [a, c], [b]]) await vender(d, carrito);

      await configuracion(d, 'Equipo y red');
      await elegir(d, await campo(d, 'Lector de tarjetas'), 'mercadopago_qr');
      await d.wait(async () => (await valor(d, 'leer_equipo')).terminal_pago === 'mercadopago_qr', 10_000);
      // The simulated customer's standing answer; its buttons live in the test bench, which
      // opens practice mode, so outside it the answer is given through the command.
      await valor(d, 'responder_qr', { respuesta: 'paga' });
      for (const carrito of [[a, a], [c]]) await vender(d, carrito, { tecla: 'F4' });

      const ventas = await valor(d, 'listar_ventas');
      assert.deepEqual(ventas.map((x) => x.medio).sort(), [...Array(6).fill('Efectivo'), 'QR', 'QR'].sort());
      const movimientos = await valor(d, 'listar_movimientos');
      assert.deepEqual(
        movimientos.map((m) => m.id).sort(),
        ventas.map((x) => x.operacion_id).sort(),
      );
    }));

  it('charges cards in practice mode, on the simulator and on the provider simulation, and keeps none', () =>
    v.vigilar('dia-tarjetas', async (d) => {
      const [a, b] = codigos;
      // The reader in effect in practice mode follows the one saved: none gives the simulator,
      // the card provider gives its local simulation.
      for (const [lector, efecto, codigo, tecla, tarjeta, medio] of [
        ['ninguno', 'simulador', a, 'F2', 'Débito con fondos', 'Débito'],
        ['stripe', 'stripe_local', b, 'F3', 'Crédito', 'Crédito'],
      ]) {
        await configuracion(d, 'Equipo y red');
        await elegir(d, await campo(d, 'Lector de tarjetas'), lector);
        await d.wait(async () => (await valor(d, 'leer_equipo')).terminal_pago === lector, 10_000);
        await pulsar(d, 'Banco de pruebas');
        await d.wait(async () => (await valor(d, 'en_prueba')) === true, 10_000, 'practice mode did not start');
        assert.equal((await valor(d, 'estado_terminal')).configurado, efecto);
        const recibo = await venderConBanco(d, codigo, { tecla, tarjeta });
        const [venta] = await valor(d, 'listar_ventas');
        assert.equal(venta.medio, medio);
        assert.ok(recibo.includes(venta.operacion_id), 'the receipt shows the operation');
        await cerrarBanco(d);
      }
      const ventas = await valor(d, 'listar_ventas');
      assert.equal(ventas.length, 8);
      assert.ok(ventas.every((x) => x.medio === 'Efectivo' || x.medio === 'QR'));
      await configuracion(d, 'Equipo y red');
      await elegir(d, await campo(d, 'Lector de tarjetas'), 'ninguno');
      await d.wait(async () => (await valor(d, 'leer_equipo')).terminal_pago === 'ninguno', 10_000);
    }));

  it('reconciles, makes and verifies a backup, signs out and in', () =>
    v.vigilar('dia-cierre', async (d) => {
      const movimientos = await valor(d, 'listar_movimientos');
      const total = movimientos.reduce((s, m) => s + m.monto_centavos, 0);
      await irA(d, 'Conciliación');
      await d.wait(() => d.executeScript(`return document.querySelectorAll('tbody tr').length > 0`), 15_000, 'no till rows');
      // The labels are upper-cased by the style sheet: their text is looked for as written.
      const mostrado = await d.wait(
        () =>
          d.executeScript(
            `const m = [...document.querySelectorAll('*')].find((e) => e.children.length === 0 && e.textContent.trim() === 'Total del local');
             return m?.closest('.qz-card')?.textContent ?? null`,
          ),
        15_000,
        'no shop total',
      );
      assert.equal(mostrado.replace(/\D/g, ''), String(total), mostrado);
      const fila = await d.executeScript(`return [...document.querySelectorAll('tbody tr')].map((f) => [...f.cells].map((c) => c.textContent.trim()))`);
      assert.equal(fila.length, 1);
      assert.equal(fila[0][1], String(movimientos.length));

      await configuracion(d, 'Respaldos');
      await pulsar(d, 'Crear respaldo');
      await esperarTexto(d, 'Respaldo creado');
      await pulsar(d, 'Verificar');
      await esperarTexto(d, 'Integridad confirmada', 30_000);
      const [respaldo] = await valor(d, 'listar_respaldos');
      assert.equal(respaldo.integridad, 'verificada');

      await pulsar(d, 'Cerrar sesión');
      await ingresar(d, CODIGO);
      assert.equal((await valor(d, 'estado_acceso')).usuario.usuario, 'ana');
    }));

  it('finds the audit chain sound, by the program and by an independent check of the files', () =>
    v.vigilar('dia-auditoria', async (d) => {
      const programa = await valor(d, 'verificar_auditoria');
      assert.equal(programa.valida, true);
      const clave = await claveDeDatos(carpeta, CODIGO);
      const eventos = abrirLog(path.join(carpeta, 'auditoria.vlk'), clave, 'velkora:auditoria:v1');
      const propia = verificarCadena(eventos);
      assert.deepEqual(propia, { total: programa.total, cabeza: programa.cabeza });
      // The day is in the chain: each sale and the backup, each begun and completed.
      const completadas = (entidad) => eventos.filter((e) => e.entidad === entidad && e.fase === 'completada').length;
      assert.equal(completadas('venta'), 8);
      assert.ok(completadas('respaldo') >= 1, 'no completed backup event');
    }));
});

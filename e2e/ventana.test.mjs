// The real program in its window: the window's settings, the embedded page, the command channel
// and the lock on navigation.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { CODIGO_GERENTE, PAGINA, abrirVentana, esperarPagina, invocar, valor } from './ventana.mjs';

describe('VELKORA window', () => {
  let v;
  before(async () => {
    v = await abrirVentana();
    await v.vigilar('pagina', (d) => esperarPagina(d));
  });
  after(async () => {
    await v?.cerrar();
  });

  it('opens one window titled VELKORA with its size and minimum', () =>
    v.vigilar('ventana', async (d) => {
      assert.equal(await d.getTitle(), 'VELKORA');
      const arbol = await v.x11('xwininfo', ['-root', '-tree']);
      const ventanas = arbol.split('\n').filter((l) => l.includes('"VELKORA": ("com.harlume.velkora"'));
      assert.equal(ventanas.length, 1, arbol);
      // Without a window manager, maximised and full screen stay requests: the default size shows.
      assert.match(ventanas[0], /\b1280x800\+/);
      const id = ventanas[0].trim().split(/\s+/)[0];
      const pistas = await v.x11('xprop', ['-id', id, 'WM_NORMAL_HINTS', '_NET_WM_ICON']);
      assert.match(pistas, /minimum size: 1024 by 640/);
      assert.match(pistas, /Icon \(32 x 32\)/);
    }));

  it('renders the page from the embedded table under its content policy', () =>
    v.vigilar('contenido', async (d) => {
      assert.equal(await d.getCurrentUrl(), PAGINA);
      assert.equal(await d.getTitle(), 'VELKORA');
      // The interface mounted into its root.
      await d.wait(async () => d.executeScript("return document.querySelector('#raiz').childElementCount > 0"), 10000);
      // The style sheet applied.
      assert.equal(await d.executeScript('return getComputedStyle(document.body).marginTop'), '0px');
      // The policy is in force: no string turns into code.
      assert.equal(
        await d.executeScript("try { new Function('return 1'); return 'permitido' } catch (e) { return e.name }"),
        'EvalError',
      );
      const logo = await d.executeAsyncScript(`const listo = arguments[0];
        fetch('/assets/velkora-symbol.png').then((r) => r.blob()).then(createImageBitmap)
          .then((b) => listo([b.width, b.height]), (e) => listo(String(e)));`);
      assert.deepEqual(logo, [242, 242]);
    }));

  it('answers a command call from the page', async () => {
    const r = await v.vigilar('comando', (d) => invocar(d, 'estado_acceso'));
    assert.equal(r.ok, true, r.error);
  });

  it('rejects a command that does not exist with its text', () =>
    v.vigilar('desconocido', async (d) => {
      assert.deepEqual(await invocar(d, 'nope'), { ok: false, error: 'Command nope not found' });
    }));

  it('keeps the view on the app: no other site, no file, no new window', () =>
    v.vigilar('navegacion', async (d) => {
      await d.executeScript('window.__sigue = true');
      for (const destino of ['https://example.org/', 'velkora://otro/index.html', 'about:blank', 'file:///etc/hostname']) {
        await d.executeScript('location.href = arguments[0]', destino);
      }
      await d.executeScript(`const a = document.createElement('a');
        a.href = 'velkora://app/index.html'; a.target = '_blank'; document.body.append(a); a.click(); a.remove();`);
      // Policy decisions take milliseconds; give them ample time before looking.
      await d.sleep(1500);
      assert.equal(await d.getCurrentUrl(), PAGINA);
      assert.equal(await d.executeScript('return window.__sigue'), true);
      assert.equal((await d.getAllWindowHandles()).length, 1);

      // The app's own paths still navigate; one that names no file gets the page.
      await d.executeScript("location.href = 'velkora://app/caja/venta'");
      await d.wait(async () => (await d.getCurrentUrl()) === 'velkora://app/caja/venta', 10_000);
      await esperarPagina(d);
    }));

  it('hands a long answer over as a script before its reply, a short one as the reply', () =>
    v.vigilar('respuesta-larga', async (d) => {
      await valor(d, 'configurar_equipo', { negocio: 'Kiosco', nombre: 'Ana Paz', usuario: 'ana', contrasena: CODIGO_GERENTE });
      const datos = 'QUJD'.repeat(100_000); // 400,000 characters of Base64, past the length a reply carries
      const id = await valor(d, 'guardar_imagen', { tipo: 'image/png', datos });
      assert.equal(await valor(d, 'leer_imagen', { id }), `data:image/png;base64,${datos}`);

      // What the channel itself answers, for a call with a name, with one it must not use, and without.
      const crudo = (cmd, args, entrega) =>
        d.executeAsyncScript(
          `const [cmd, args, entrega, listo] = arguments;
           window.webkit.messageHandlers.velkora.postMessage({ cmd, args, entrega }).then(
             (r) => listo(r.length > 100_000 ? { largo: r.length } : r), (e) => listo({ error: e.message }));`,
          cmd,
          args,
          entrega,
        );
      assert.equal(await crudo('leer_imagen', { id }, 'prueba-1'), '#prueba-1');
      const texto = JSON.stringify(`data:image/png;base64,${datos}`);
      assert.deepEqual(await crudo('leer_imagen', { id }, 'a"),alert(1'), { largo: texto.length });
      assert.deepEqual(await crudo('leer_imagen', { id }, undefined), { largo: texto.length });
      assert.equal(typeof JSON.parse(await crudo('estado_acceso', {}, 'prueba-2')), 'object');
    }));
});

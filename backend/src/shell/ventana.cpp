#include "ventana.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <openssl/crypto.h>
#include <signal.h>
#include <webkit2/webkit2.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "canal.hpp"
#include "hilo_comandos.hpp"
#include "interfaz.hpp"
#include "main.hpp"
#include "tabla.hpp"

namespace shell {

namespace {

constexpr char ESQUEMA[] = "velkora";
#ifdef VELKORA_PAGINA_VACIA
// The start-up benchmark's build only: the same shell, loading an empty document through the same
// scheme, to weigh the page's own start against.
constexpr char PAGINA[] = "velkora://app/vacia.html";
#else
constexpr char PAGINA[] = "velkora://app/index.html";
#endif
// The same page, told that the window brought it back after its web process died.
constexpr char MARCA_RECUPERADA[] = "?recuperada=1";
constexpr char CANAL[] = "velkora";
// The WebDriver `browserName` of automated runs.
constexpr char NOMBRE_AUTOMATIZACION[] = "velkora";

struct Programa {
  bool automatizacion = false;
  GtkApplication* app = nullptr;
  GdkPixbuf* icono = nullptr;
  WebKitWebContext* contexto = nullptr;
  WebKitWebView* vista = nullptr;
  GtkWidget* ventana = nullptr;
  bool vista_entregada = false;
  std::unique_ptr<main::Estado> estado;
  std::unique_ptr<HiloDeComandos> hilo;
  std::optional<std::string> error_preparacion;
  // Reloads after the web process died, within the last minute: a page that brings its process down
  // every time must not keep the window reloading forever.
  int recargas = 0;
  gint64 primera_recarga_us = 0;
  // Automation only: WebKit ends the driver's session when the page's process dies. That end must
  // not close the program, which a new session can then take over (a test checks the page came back).
  bool sesion_cae_con_la_pagina = false;
};

// Only the app's own origin may be shown: a dropped file, a link or a script must never turn the
// window into a page that can call commands.
bool es_de_la_app(const char* uri) {
  if (!uri) return false;
  return std::strcmp(uri, "velkora://app") == 0 || std::strncmp(uri, "velkora://app/", 14) == 0;
}

// ---- The embedded page ----

const char* razon(int estado) {
  switch (estado) {
    case 200: return "OK";
    case 404: return "Not Found";
    default: return "Internal Server Error";
  }
}

void servir(WebKitURISchemeRequest* pedido, gpointer) {
  const char* ruta = webkit_uri_scheme_request_get_path(pedido);
  Respuesta r = es_de_la_app(webkit_uri_scheme_request_get_uri(pedido))
                    ? responder(interfaz_embebida(), ruta ? ruta : "")
                    : Respuesta{404, "text/plain", {}, false};
#ifdef VELKORA_PAGINA_VACIA
  if (ruta && std::strcmp(ruta, "/vacia.html") == 0) r = Respuesta{200, "text/html", "<!DOCTYPE html><title></title>", true};
#endif
  auto* cuerpo = new std::string(std::move(r.cuerpo));
  GBytes* bytes = g_bytes_new_with_free_func(cuerpo->data(), cuerpo->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, cuerpo);
  GInputStream* flujo = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(flujo, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(resp, static_cast<guint>(r.estado), razon(r.estado));
  webkit_uri_scheme_response_set_content_type(resp, std::string(r.tipo).c_str());
  SoupMessageHeaders* cabeceras = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (r.con_politica) soup_message_headers_append(cabeceras, "Content-Security-Policy", std::string(POLITICA).c_str());
  webkit_uri_scheme_response_set_http_headers(resp, cabeceras);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(pedido, resp);
  g_object_unref(resp);
  g_object_unref(flujo);
  g_bytes_unref(bytes);
}

// ---- The command channel ----

struct Llamada {
  Programa* programa;
  WebKitScriptMessageReply* respuesta;
  JSCContext* contexto_js;
  std::string nombre;
  std::string argumentos;
  std::string entrega;  // the page's name for the call, when it gave a valid one
  main::Respuesta resultado{false, {}};
  std::string guion;  // a long answer, as the script that hands it to the page, or the list sent in parts
  std::vector<std::pair<std::size_t, std::size_t>> partes;  // of `guion`, when it goes in parts
  std::size_t siguiente = 0;                                // the next part to send
};

void rechazar(WebKitScriptMessageReply* respuesta, const std::string& texto) {
  webkit_script_message_reply_return_error_message(respuesta, texto.c_str());
}

void devolver(const Llamada& ll, const std::string& texto) {
  JSCValue* valor = jsc_value_new_string(ll.contexto_js, texto.c_str());
  webkit_script_message_reply_return_value(ll.respuesta, valor);
  g_object_unref(valor);
}

void soltar(std::unique_ptr<Llamada> ll) {
  webkit_script_message_reply_unref(ll->respuesta);
  g_object_unref(ll->contexto_js);
}

// The page has run the script with a long answer, or failed to: the reply tells which. A reply
// sent after the script, so the page always finds the answer already there.
void entregado(GObject* vista, GAsyncResult* resultado, gpointer dato) {
  std::unique_ptr<Llamada> ll(static_cast<Llamada*>(dato));
  GError* error = nullptr;
  JSCValue* valor = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(vista), resultado, &error);
  if (valor) {
    g_object_unref(valor);
    devolver(*ll, "#" + ll->entrega);
  } else {
    rechazar(ll->respuesta, "no se pudo entregar la respuesta del comando " + ll->nombre + ": " +
                                (error ? error->message : "error desconocido"));
    g_clear_error(&error);
  }
  soltar(std::move(ll));
}

void enviar_parte(Llamada* ll);

// The page has run one part's script: the next part goes, or after the last the reply, which finds
// the whole list there. A part that fails to arrive fails the call.
void parte_entregada(GObject* vista, GAsyncResult* resultado, gpointer dato) {
  auto* ll = static_cast<Llamada*>(dato);
  GError* error = nullptr;
  JSCValue* valor = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(vista), resultado, &error);
  if (!valor) {
    rechazar(ll->respuesta, "no se pudo entregar la respuesta del comando " + ll->nombre + ": " +
                                (error ? error->message : "error desconocido"));
    g_clear_error(&error);
    soltar(std::unique_ptr<Llamada>(ll));
    return;
  }
  g_object_unref(valor);
  if (ll->siguiente < ll->partes.size()) return enviar_parte(ll);
  devolver(*ll, "#" + ll->entrega);
  soltar(std::unique_ptr<Llamada>(ll));
}

void enviar_parte(Llamada* ll) {
  const std::string guion = guion_de_parte(ll->guion, ll->partes[ll->siguiente++], ll->entrega);
  // The list is no longer needed once its last part is written out.
  if (ll->siguiente == ll->partes.size()) std::string().swap(ll->guion);
  // The view copies the script before it returns.
  webkit_web_view_evaluate_javascript(ll->programa->vista, guion.data(), static_cast<gssize>(guion.size()), nullptr,
                                      nullptr, nullptr, parte_entregada, ll);
}

// Back on the window's thread: hand the command's answer to the page and let go of the call.
// The answer goes as its JSON text, which the page's command module parses: a value built here would
// be copied to the page object by object, and a listing of many thousand sales then took minutes
// and gigabytes, where one string crosses as one block. A long one goes as a script (canal.hpp).
gboolean contestar(gpointer dato) {
  std::unique_ptr<Llamada> ll(static_cast<Llamada*>(dato));
  if (!ll->partes.empty()) {
    enviar_parte(ll.release());
    return G_SOURCE_REMOVE;
  }
  if (!ll->guion.empty()) {
    std::string guion = std::move(ll->guion);
    WebKitWebView* vista = ll->programa->vista;
    // The view copies the script before it returns, so the text goes at once.
    webkit_web_view_evaluate_javascript(vista, guion.data(), static_cast<gssize>(guion.size()), nullptr, nullptr,
                                        nullptr, entregado, ll.release());
    return G_SOURCE_REMOVE;
  }
  if (ll->resultado.ok) {
    devolver(*ll, ll->resultado.texto);
  } else {
    rechazar(ll->respuesta, ll->resultado.texto);
  }
  soltar(std::move(ll));
  return G_SOURCE_REMOVE;
}

// On the command thread: one command, start to end.
void correr_llamada(Llamada* ll) {
  try {
    auto r = main::despachar(*ll->programa->estado, ll->nombre, std::move(ll->argumentos));
    ll->resultado = r ? std::move(*r) : main::Respuesta{false, main::texto_no_encontrado(ll->nombre)};
    if (ll->resultado.ok && ll->nombre == "abrir_sesion") main::calentar(*ll->programa->estado);
    // Here, off the window's thread.
    if (ll->resultado.ok) escapar_fuera_de_ascii(ll->resultado.texto);
    if (ll->resultado.ok && !ll->entrega.empty() && ll->resultado.texto.size() >= ENTREGA_DESDE) {
      ll->guion = std::move(ll->resultado.texto);
      ll->partes = partes_de_lista(ll->guion, PARTE);
      if (ll->partes.empty()) convertir_en_guion(ll->guion, ll->entrega);
    }
  } catch (const std::exception& e) {
    ll->resultado = {false, e.what()};
  } catch (...) {
    ll->resultado = {false, "error desconocido en el comando " + ll->nombre};
  }
  g_idle_add_full(G_PRIORITY_DEFAULT, contestar, ll, nullptr);
}

std::optional<std::string> propiedad_texto(JSCValue* objeto, const char* nombre) {
  JSCValue* v = jsc_value_object_get_property(objeto, nombre);
  std::optional<std::string> r;
  if (v && jsc_value_is_string(v)) {
    char* s = jsc_value_to_string(v);
    r = s;
    g_free(s);
  }
  if (v) g_object_unref(v);
  return r;
}

gboolean al_mensaje(WebKitUserContentManager*, JSCValue* mensaje, WebKitScriptMessageReply* respuesta, gpointer dato) {
  auto* p = static_cast<Programa*>(dato);
  std::optional<std::string> nombre;
  if (jsc_value_is_object(mensaje)) nombre = propiedad_texto(mensaje, "cmd");
  if (!nombre) {
    rechazar(respuesta, "mensaje de comando no válido: falta cmd");
    return TRUE;
  }
  std::string argumentos;
  JSCValue* args = jsc_value_object_get_property(mensaje, "args");
  if (args && !jsc_value_is_undefined(args) && !jsc_value_is_null(args)) {
    char* json = jsc_value_to_json(args, 0);
    if (!json) {
      jsc_context_clear_exception(jsc_value_get_context(mensaje));
      g_object_unref(args);
      rechazar(respuesta, "invalid args for command `" + *nombre + "`: not JSON");
      return TRUE;
    }
    argumentos = json;
    // The text may carry an access code or a secret: only the dispatcher's copy (wiped there) outlives this.
    OPENSSL_cleanse(json, std::strlen(json));
    g_free(json);
  }
  if (args) g_object_unref(args);

  // A name the page gives its call lets a long answer come back as a script; without one, or with
  // one that is not a plain name, the answer comes back as the reply.
  std::string entrega = propiedad_texto(mensaje, "entrega").value_or("");
  if (!es_id_de_entrega(entrega)) entrega.clear();

  auto* ll = new Llamada{p,
                         webkit_script_message_reply_ref(respuesta),
                         JSC_CONTEXT(g_object_ref(jsc_value_get_context(mensaje))),
                         std::move(*nombre),
                         std::move(argumentos),
                         std::move(entrega),
                         main::Respuesta{false, {}},
                         {},
                         {},
                         0};
  p->hilo->encolar([ll] { correr_llamada(ll); });
  return TRUE;  // answered later, from contestar
}

// ---- Locking the view to the app ----

gboolean decidir(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType tipo, gpointer) {
  switch (tipo) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* accion = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(accion));
      if (es_de_la_app(uri)) webkit_policy_decision_use(decision);
      else webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;
  }
}

gboolean sin_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) { return TRUE; }

// ---- Automation (end-to-end tests only) ----

WebKitWebView* entregar_vista(WebKitAutomationSession*, gpointer dato) {
  auto* p = static_cast<Programa*>(dato);
  if (p->vista_entregada) return nullptr;
  p->vista_entregada = true;
  return p->vista;
}

// Decided once the main loop is idle: WebKit closes the session before it reports the dead page.
void al_cerrar_sesion(WebKitAutomationSession*, gpointer dato) {
  g_idle_add(
      [](gpointer d) {
        auto* p = static_cast<Programa*>(d);
        if (p->sesion_cae_con_la_pagina) {
          p->sesion_cae_con_la_pagina = false;
          p->vista_entregada = false;
        } else {
          g_application_quit(G_APPLICATION(p->app));
        }
        return G_SOURCE_REMOVE;
      },
      dato);
}

void al_automatizar(WebKitWebContext*, WebKitAutomationSession* sesion, gpointer dato) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, NOMBRE_AUTOMATIZACION);
  webkit_application_info_set_version(info, 1, 2, 0);
  webkit_automation_session_set_application_info(sesion, info);
  webkit_application_info_unref(info);
  g_signal_connect(sesion, "create-web-view", G_CALLBACK(entregar_vista), dato);
  g_signal_connect(sesion, "will-close", G_CALLBACK(al_cerrar_sesion), dato);
}

// ---- Drawing and a dead web process ----

bool verdadero(const char* v) { return v && (std::strcmp(v, "1") == 0 || std::strcmp(v, "true") == 0); }

// Whether Mesa can only draw in software here. Without a render node the program may open (a
// virtual display, a container, a machine without a GPU) Mesa falls back to llvmpipe/swrast, and
// WebKit's GPU painting and compositing threads crashed inside it; so do the variables that force
// Mesa's software drivers. A GPU reached through its render node keeps WebKit's own choice.
bool dibujo_por_software() {
  if (verdadero(std::getenv("LIBGL_ALWAYS_SOFTWARE"))) return true;
  if (const char* g = std::getenv("GALLIUM_DRIVER"))
    if (std::strcmp(g, "llvmpipe") == 0 || std::strcmp(g, "softpipe") == 0 || std::strcmp(g, "swrast") == 0) return true;
  GDir* dri = g_dir_open("/dev/dri", 0, nullptr);
  if (!dri) return true;
  bool nodo = false;
  while (const char* nombre = g_dir_read_name(dri)) {
    if (std::strncmp(nombre, "renderD", 7) != 0) continue;
    gchar* ruta = g_build_filename("/dev/dri", nombre, nullptr);
    nodo = access(ruta, R_OK | W_OK) == 0;
    g_free(ruta);
    if (nodo) break;
  }
  g_dir_close(dri);
  return !nodo;
}

// Read by the web process when it starts, so set before the first one is launched: Skia paints on
// the CPU rather than through GL.
void pintar_en_cpu() { g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", TRUE); }

// The web process died (a crash, or out of memory): the page comes back on a new one. The session,
// the open till and every record live in this process, so the page that loads finds the same
// station signed in; the mark makes it say what happened.
void al_morir_la_pagina(WebKitWebView* vista, WebKitWebProcessTerminationReason razon, gpointer dato) {
  auto* p = static_cast<Programa*>(dato);
  if (razon == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  gint64 ahora = g_get_monotonic_time();
  if (p->recargas == 0 || ahora - p->primera_recarga_us > G_USEC_PER_SEC * 60) {
    p->recargas = 0;
    p->primera_recarga_us = ahora;
  }
  if (++p->recargas > 3) {
    std::fprintf(stderr, "VELKORA: la página se cerró %d veces en un minuto; no se vuelve a cargar\n", p->recargas - 1);
    return;
  }
  std::fprintf(stderr, "VELKORA: se cerró el proceso de la página (%s); se vuelve a cargar\n",
               razon == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "sin memoria" : "fallo");
  webkit_web_view_load_uri(vista, (std::string(PAGINA) + MARCA_RECUPERADA).c_str());
  if (p->automatizacion) {
    p->sesion_cae_con_la_pagina = true;
    // A session that outlives the dead page ends the program again when it closes.
    g_timeout_add_seconds(
        10,
        [](gpointer d) {
          static_cast<Programa*>(d)->sesion_cae_con_la_pagina = false;
          return G_SOURCE_REMOVE;
        },
        p);
  }
}

// ---- Start-up ----

// The setup hook: the data directory and the state, before any command can arrive.
void preparar_estado(GApplication*, gpointer dato) {
  auto* p = static_cast<Programa*>(dato);
  auto dir = main::resolver_directorio_datos();
  if (!dir) {
    p->error_preparacion = dir.error();
    return;
  }
  auto creado = main::preparar_directorio(*dir);
  if (!creado) {
    p->error_preparacion = creado.error();
    return;
  }
  p->estado = std::make_unique<main::Estado>(std::move(*creado));
  p->hilo = std::make_unique<HiloDeComandos>();

  if (p->automatizacion) {
    p->contexto = webkit_web_context_new_ephemeral();
  } else {
    // The web view's own storage lives in the cache, never among the records of the data
    // directory: the page keeps nothing there that matters.
    gchar* base = g_build_filename(g_get_user_cache_dir(), main::IDENTIFICADOR.data(), "webkit", nullptr);
    gchar* datos = g_build_filename(base, "datos", nullptr);
    gchar* cache = g_build_filename(base, "cache", nullptr);
    WebKitWebsiteDataManager* gestor =
        webkit_website_data_manager_new("base-data-directory", datos, "base-cache-directory", cache, nullptr);
    p->contexto = webkit_web_context_new_with_website_data_manager(gestor);
    g_object_unref(gestor);
    g_free(cache);
    g_free(datos);
    g_free(base);
  }
  webkit_web_context_register_uri_scheme(p->contexto, ESQUEMA, servir, nullptr, nullptr);
  if (p->automatizacion) {
    webkit_web_context_set_automation_allowed(p->contexto, TRUE);
    g_signal_connect(p->contexto, "automation-started", G_CALLBACK(al_automatizar), p);
  }
}

void abrir_ventana(GApplication* app, gpointer dato) {
  auto* p = static_cast<Programa*>(dato);
  if (p->ventana) {  // a second start of the program brings the open window forward
    gtk_window_present(GTK_WINDOW(p->ventana));
    return;
  }
  if (!p->estado) return;  // setup failed; ejecutar() reports it

  WebKitSettings* ajustes = webkit_settings_new_with_settings(
      "enable-developer-extras", FALSE, "javascript-can-open-windows-automatically", FALSE, nullptr);
  WebKitUserContentManager* contenido = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(contenido, CANAL, nullptr);
  g_signal_connect(contenido, "script-message-with-reply-received::velkora", G_CALLBACK(al_mensaje), p);

  p->vista = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", p->contexto, "settings", ajustes,
                                          "user-content-manager", contenido, "is-controlled-by-automation",
                                          p->automatizacion ? TRUE : FALSE, nullptr));
  g_object_unref(ajustes);
  g_object_unref(contenido);
  g_signal_connect(p->vista, "decide-policy", G_CALLBACK(decidir), p);
  g_signal_connect(p->vista, "context-menu", G_CALLBACK(sin_menu), p);
  g_signal_connect(p->vista, "web-process-terminated", G_CALLBACK(al_morir_la_pagina), p);
  // "print", "script-dialog" and "run-file-chooser" keep the view's own handlers: the system's print
  // dialog, the in-view text prompt and the file chooser.

  GtkWindow* w = GTK_WINDOW(gtk_application_window_new(GTK_APPLICATION(app)));
  p->ventana = GTK_WIDGET(w);
  gtk_widget_set_name(p->ventana, "main");
  gtk_window_set_title(w, main::PRODUCTO.data());
  if (p->icono) gtk_window_set_icon(w, p->icono);
  gtk_window_set_default_size(w, 1280, 800);
  GdkGeometry minimo{};
  minimo.min_width = 1024;
  minimo.min_height = 640;
  gtk_window_set_geometry_hints(w, nullptr, &minimo, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  gtk_container_add(GTK_CONTAINER(w), GTK_WIDGET(p->vista));
  gtk_window_maximize(w);
  gtk_window_fullscreen(w);
  webkit_web_view_load_uri(p->vista, PAGINA);
  gtk_widget_show_all(p->ventana);
  gtk_window_present(w);
}

// The product constants, the window's icon and the embedded table, checked before the shell runs.
std::optional<std::string> construir_contexto(Programa& p) {
  auto tabla = interfaz_embebida();
  if (tabla.size() != RUTAS_INTERFAZ.size()) return "la tabla de la interfaz está incompleta";
  for (std::size_t i = 0; i < tabla.size(); ++i)
    if (tabla[i].ruta != RUTAS_INTERFAZ[i]) return "falta en la interfaz: " + std::string(RUTAS_INTERFAZ[i]);

  auto icono = icono_ventana();
  GInputStream* flujo = g_memory_input_stream_new_from_data(icono.data(), static_cast<gssize>(icono.size()), nullptr);
  GError* error = nullptr;
  p.icono = gdk_pixbuf_new_from_stream(flujo, nullptr, &error);
  g_object_unref(flujo);
  if (!p.icono) {
    std::string texto = std::string("icono de la ventana: ") + (error ? error->message : "ilegible");
    g_clear_error(&error);
    return texto;
  }
  return std::nullopt;
}

// A request to end (SIGTERM, SIGINT, SIGHUP) ends the loop as closing the window does, so the
// program leaves by the same way: the command thread stops, then the backend's own end.
gboolean al_pedir_fin(gpointer dato) {
  g_application_quit(G_APPLICATION(static_cast<Programa*>(dato)->app));
  return G_SOURCE_CONTINUE;
}

}  // namespace

int ejecutar() {
  Programa p;
  const char* automatizacion = std::getenv("VELKORA_AUTOMATIZACION");
  p.automatizacion = automatizacion && std::strcmp(automatizacion, "1") == 0;

  if (auto e = construir_contexto(p)) {
    std::fprintf(stderr, "VELKORA: no se pudo construir el contexto: %s\n", e->c_str());
    return 101;
  }

  auto no_inicia = [](const std::string& causa) {
    std::fprintf(stderr, "no se pudo iniciar VELKORA: %s\n", causa.c_str());
    return 1;
  };
  // Before any web process exists, and while this is the only thread that reads the environment.
  if (dibujo_por_software()) pintar_en_cpu();
  if (!gtk_init_check(nullptr, nullptr)) return no_inicia("no se puede abrir la pantalla");

  g_set_prgname(main::IDENTIFICADOR.data());
  g_set_application_name(main::PRODUCTO.data());
  p.app = gtk_application_new(main::IDENTIFICADOR.data(),
                              p.automatizacion ? G_APPLICATION_NON_UNIQUE : G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(p.app, "startup", G_CALLBACK(preparar_estado), &p);
  g_signal_connect(p.app, "activate", G_CALLBACK(abrir_ventana), &p);

  // Registering runs the setup hook (in the first instance), so its failure is known before the loop.
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(p.app), nullptr, &error)) {
    std::string causa = error ? error->message : "registro de la aplicación";
    g_clear_error(&error);
    return no_inicia(causa);
  }
  if (p.error_preparacion) return no_inicia(*p.error_preparacion);

  for (int senal : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(senal, al_pedir_fin, &p);
  int estado = g_application_run(G_APPLICATION(p.app), 0, nullptr);
  p.hilo.reset();  // the running command ends before the state goes away
  if (p.estado) main::terminar(*p.estado);  // practice mode leaves nothing behind
  g_object_unref(p.app);
  return estado;
}

}  // namespace shell

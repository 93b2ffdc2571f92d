/*
 * Lists the entries of a device folder whose names mark them as serial ports. dispositivos_serie
 * is dispositivos_en run over /dev, which filters by name prefix, labels each entry through
 * tipo_de and sorts the result. Only names are looked at; no device is opened.
 */
#include "lectores.hpp"

#include <algorithm>
#include <string_view>
#include <system_error>

#include "base/registro.hpp"
#include "base/texto.hpp"

namespace lectores {

namespace {

namespace fs = std::filesystem;

bool contiene(std::string_view s, std::initializer_list<std::string_view> partes) {
  return std::any_of(partes.begin(), partes.end(), [&](std::string_view p) { return s.find(p) != s.npos; });
}

// Matching runs on the lower-cased name, so "ttyACM0" becomes "ttyacm0" and gives "usb".
std::string tipo_de(std::string_view nombre) {
  const std::string bajo = texto::minusculas(nombre);
  if (contiene(bajo, {"bluetooth"})) return "bluetooth";
  if (contiene(bajo, {"usbmodem", "ttyacm"})) return "usb";
  if (contiene(bajo, {"usbserial", "ttyusb", "wchusb"})) return "usb-serie";
  return "otro";
}

}  // namespace

std::vector<DispositivoSerie> dispositivos_en(const fs::path& carpeta) {
  std::vector<DispositivoSerie> salida;
  std::error_code ec;
  fs::directory_iterator it(carpeta, ec);
  // A folder that is missing or unreadable gives an empty list, not an error.
  if (ec) return salida;
  std::string base = carpeta.string();
  if (!base.ends_with('/')) base += '/';
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    // Names are bytes: a name that is not UTF-8 is tested in its repaired form.
    const std::string nombre = registro::utf8_sano(it->path().filename().native());
    const bool serie = nombre.starts_with("cu.usb") || nombre.starts_with("cu.Bluetooth") ||
                       nombre.starts_with("ttyUSB") || nombre.starts_with("ttyACM");
    if (serie) salida.push_back({base + nombre, tipo_de(nombre)});
  }
  // Directory order is unspecified; sorting keeps the list steady from call to call.
  std::stable_sort(salida.begin(), salida.end(),
                   [](const DispositivoSerie& a, const DispositivoSerie& b) { return a.ruta < b.ruta; });
  return salida;
}

std::vector<DispositivoSerie> dispositivos_serie() { return dispositivos_en("/dev"); }

}  // namespace lectores

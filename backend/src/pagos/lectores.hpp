#pragma once
// The serial device files a card reader may come through (USB modems, USB-to-serial adapters,
// Bluetooth serial ports), each with a rough kind. Read from the file system on every call;
// nothing is stored or sent anywhere.
#include <filesystem>
#include <string>
#include <vector>

namespace lectores {

struct DispositivoSerie {
  std::string ruta;  // "/dev/" and the entry's name
  std::string tipo;  // "bluetooth", "usb", "usb-serie" or "otro"
  bool operator==(const DispositivoSerie&) const = default;
};

// The serial devices under /dev, sorted by path bytewise. Never fails: what cannot be read is
// left out.
std::vector<DispositivoSerie> dispositivos_serie();
// The same over another folder (tests), the paths then under that folder.
std::vector<DispositivoSerie> dispositivos_en(const std::filesystem::path& carpeta);

}  // namespace lectores

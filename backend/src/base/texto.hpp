#pragma once
// Unicode text rules shared by every module that compares or measures what people type:
// trimming by the White_Space property, full (root-locale) case mapping, counts in code points.
// One place, so that a login normalised for the key file and for the users file always agrees.
#include <cstddef>
#include <string>
#include <string_view>

namespace texto {

// Removes Unicode white space at both ends.
std::string recortar(std::string_view s);
// The same bounds as a view into `s`, for text that must not be copied (secrets).
std::string_view recorte(std::string_view s);
// Full Unicode lower and upper case (the length may change: "ß" upper-cases to "SS").
std::string minusculas(std::string_view s);
std::string mayusculas(std::string_view s);
// Number of Unicode scalar values.
std::size_t caracteres(std::string_view s);
// A login as stored and compared: trimmed, then lower-cased.
std::string normalizar_login(std::string_view s);

}  // namespace texto

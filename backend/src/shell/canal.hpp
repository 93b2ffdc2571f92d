#pragma once
// What the window does to a command's answer before handing it to the page. Plain C++, so it is
// tested without a display.
#include <string>

namespace shell {

// Writes every character past ASCII in the JSON text as its \u escape (two for one past U+FFFF), so
// the text the page receives is the same JSON value in ASCII alone. The page's engine keeps such a
// text in one byte per character; a single accented product name would otherwise turn a listing of
// many thousand sales into two bytes per character, twice the memory to convert, copy and parse. A
// byte that starts no valid UTF-8 sequence becomes U+FFFD. Outside JSON strings the text is ASCII
// already, so the value's structure is never touched.
void escapar_fuera_de_ascii(std::string& texto);

}  // namespace shell

#pragma once
// What the window does to a command's answer before handing it to the page. Plain C++, so it is
// tested without a display.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shell {

// Writes every character past ASCII in the JSON text as its \u escape (two for one past U+FFFF), so
// the text the page receives is the same JSON value in ASCII alone. The page's engine keeps such a
// text in one byte per character; a single accented product name would otherwise turn a listing of
// many thousand sales into two bytes per character, twice the memory to convert, copy and parse. A
// byte that starts no valid UTF-8 sequence becomes U+FFFD. Outside JSON strings the text is ASCII
// already, so the value's structure is never touched. The text is rewritten where it stands.
void escapar_fuera_de_ascii(std::string& texto);

// From this length on, an answer reaches the page as a script that calls `FUNCION_ENTREGA` with it
// rather than as the channel's reply. Handed over as a reply, the text is turned into a string of
// the window's engine and then copied across for the page, twice on the window's thread, which
// then paints nothing for seconds with a listing of many thousand sales; a script crosses as one
// block and the page's engine reads a call with one JSON literal with its JSON reader, so the
// value arrives already parsed.
inline constexpr std::size_t ENTREGA_DESDE = 256 * 1024;
inline constexpr std::string_view FUNCION_ENTREGA = "__velkoraEntrega";

// The page's name for one call, which the script carries back: 1 to 64 ASCII letters, digits, "-"
// or "_", so that it can only ever stand inside the script's string.
bool es_id_de_entrega(std::string_view id);

// Turns `json` (an answer after escapar_fuera_de_ascii: a JSON value in ASCII alone) into the script
// that hands it to the page's call `id`: `__velkoraEntrega({"i":"<id>","v":<json>})`. Being one call
// with one JSON literal, it can do nothing else, whatever the answer holds. In place when the text
// has room for the call around it (a long listing is written with some): a second buffer of a
// hundred megabytes costs more in fresh pages than the whole listing took to write.
void convertir_en_guion(std::string& json, std::string_view id);

// A long list goes in parts of about this many bytes, one script each, the next once the page has
// run the last: the window's engine copies a script into a string of its own and again into its
// message to the page's process, and with the whole list as one script the program held it three
// times at once. In parts it holds the list once, and a part twice more.
inline constexpr std::size_t PARTE = 8 * 1024 * 1024;

// The parts of `json` (an answer after escapar_fuera_de_ascii) when it is a JSON array: each the
// range [first, second) of the text holding a run of whole elements, the run closed at the first
// element end from `tope` bytes on; together, in order, every element once. None when the text is
// not an array or has no element.
std::vector<std::pair<std::size_t, std::size_t>> partes_de_lista(std::string_view json, std::size_t tope);

// The script that hands one part of a list to the page's call `id`:
// `__velkoraEntrega({"i":"<id>","p":[<the part's elements>]})`; the page appends them to the parts
// before it. One call with one JSON literal, as the whole answer's script is.
std::string guion_de_parte(std::string_view json, std::pair<std::size_t, std::size_t> parte, std::string_view id);

}  // namespace shell

#pragma once
// The wall clock and the cryptographic random source, both replaceable by tests. In production
// nothing is installed and each call goes straight to the system.
#include <chrono>
#include <cstdint>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>
#include <span>

namespace reloj {

using Instante = std::chrono::system_clock::time_point;

// The system clock, or the one a test installed.
Instante ahora();

// Wall-clock milliseconds since the Unix epoch (0 before it), the form of every stored time.
std::uint64_t ahora_ms();

// Fills the bytes from the operating system's cryptographic source, or from the test's source.
// A failing system source ends the process: a predictable nonce or identifier is never used.
void azar(std::span<std::uint8_t> destino);
// n random bytes.
std::vector<std::uint8_t> azar(std::size_t n);
// An identifier: n random bytes as lowercase hexadecimal (2n characters).
std::string identificador(std::size_t n);

// Tests only. An empty function puts the system's own back.
void fijar_reloj(std::function<Instante()> reloj);
void fijar_azar(std::function<void(std::span<std::uint8_t>)> fuente);

}  // namespace reloj

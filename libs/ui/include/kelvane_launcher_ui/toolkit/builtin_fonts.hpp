#pragma once
// The seven static font instances and the symbol fallback built into the program. Each instance is a
// few script subsets of one variable font, all instanced at the same axis
// positions at build time; the toolkit merges them into one font.
#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace kelvane_launcher_ui::builtin_fonts {

struct Piece {
  const unsigned char* data;
  std::size_t size;
};

struct Instance {
  std::string_view name;  // "Inter", "Inter-Medium", … "GeistMono-Bold"
  std::span<const Piece> pieces;  // the Latin subset first
};

// In registration order: Inter, Inter-Medium, Inter-SemiBold, Archivo-Display,
// GeistMono, GeistMono-Medium, GeistMono-Bold.
const std::array<Instance, 7>& instances();

// The symbol fallback face (DejaVu Sans at build time), cut down to the
// blocks the window draws symbols and scripts from that the instances lack.
Piece symbol_subset();

}  // namespace kelvane_launcher_ui::builtin_fonts

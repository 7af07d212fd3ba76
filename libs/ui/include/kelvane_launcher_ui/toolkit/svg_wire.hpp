#pragma once
// What the window and its picture helper (the small program that draws SVG
// pictures, so that the window never loads an SVG renderer) say to each
// other over the helper's standard input and output. Header only: the
// helper includes it and links nothing of ours.
//
//   request: "KPQ1" | SVG length (u32) | pixels per point (f32) | SVG bytes
//   answer:  "KPA1" | 0 | width (u32) | height (u32) | width*height*4 bytes of straight RGBA
//            "KPA1" | 1 | text length (u32) | 0 (u32) | the reason in UTF-8
//
// Numbers are little-endian. Each side checks every size it reads against
// the limits below before it reads or allocates what the size announces.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

namespace kelvane_launcher_ui::images::svg_wire {

// The helper draws a document at its own size in points (96 to the inch)
// times the pixels per point, its longest side brought down to MAX_SIDE
// pixels; a document without a size of its own is drawn FALLBACK_SIDE points
// across. The same as images::MAX_SVG_SIDE and images::SVG_FALLBACK_SIDE,
// which the window's code reads.
inline constexpr std::uint32_t MAX_SIDE = 2048;
inline constexpr float FALLBACK_SIDE = 128.0f;

inline constexpr std::size_t REQUEST_HEAD = 12;
inline constexpr std::size_t ANSWER_HEAD = 13;
// Larger than any picture the window accepts (images::MAX_ENCODED_BYTES).
inline constexpr std::uint32_t MAX_SVG_BYTES = 32u * 1024 * 1024;
inline constexpr std::uint32_t MAX_REASON_BYTES = 1024;

inline constexpr std::array<std::uint8_t, 4> REQUEST_MAGIC{'K', 'P', 'Q', '1'};
inline constexpr std::array<std::uint8_t, 4> ANSWER_MAGIC{'K', 'P', 'A', '1'};

enum class Status : std::uint8_t { Picture = 0, Failed = 1 };

inline void put_u32(std::uint8_t* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline std::uint32_t get_u32(const std::uint8_t* at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(at[i]) << (8 * i);
  return v;
}

struct Request {
  std::uint32_t svg_bytes = 0;
  float pixels_per_point = 1.0f;
};

inline std::array<std::uint8_t, REQUEST_HEAD> request_head(const Request& r) {
  std::array<std::uint8_t, REQUEST_HEAD> out{};
  std::memcpy(out.data(), REQUEST_MAGIC.data(), 4);
  put_u32(out.data() + 4, r.svg_bytes);
  std::uint32_t bits = 0;
  static_assert(sizeof bits == sizeof r.pixels_per_point);
  std::memcpy(&bits, &r.pixels_per_point, sizeof bits);
  put_u32(out.data() + 8, bits);
  return out;
}

// Nothing when the head is not one: wrong magic, too many bytes, or a
// scale that is not a positive finite number.
inline std::optional<Request> parse_request_head(std::span<const std::uint8_t, REQUEST_HEAD> head) {
  if (std::memcmp(head.data(), REQUEST_MAGIC.data(), 4) != 0) return std::nullopt;
  Request r;
  r.svg_bytes = get_u32(head.data() + 4);
  const std::uint32_t bits = get_u32(head.data() + 8);
  std::memcpy(&r.pixels_per_point, &bits, sizeof bits);
  if (r.svg_bytes > MAX_SVG_BYTES) return std::nullopt;
  if (!std::isfinite(r.pixels_per_point) || !(r.pixels_per_point > 0.0f)) return std::nullopt;
  return r;
}

struct Answer {
  Status status = Status::Picture;
  std::uint32_t width = 0;         // a picture's
  std::uint32_t height = 0;
  std::uint32_t reason_bytes = 0;  // a failure's
  // How many bytes follow the head.
  std::uint64_t body_bytes() const {
    return status == Status::Picture ? std::uint64_t{width} * height * 4 : reason_bytes;
  }
};

inline std::array<std::uint8_t, ANSWER_HEAD> answer_head(const Answer& a) {
  std::array<std::uint8_t, ANSWER_HEAD> out{};
  std::memcpy(out.data(), ANSWER_MAGIC.data(), 4);
  out[4] = static_cast<std::uint8_t>(a.status);
  const bool picture = a.status == Status::Picture;
  put_u32(out.data() + 5, picture ? a.width : a.reason_bytes);
  put_u32(out.data() + 9, picture ? a.height : 0);
  return out;
}

// Nothing when the head is not one: wrong magic, an unknown status, a side
// of 0 or beyond MAX_SIDE, or a reason longer than MAX_REASON_BYTES.
inline std::optional<Answer> parse_answer_head(std::span<const std::uint8_t, ANSWER_HEAD> head) {
  if (std::memcmp(head.data(), ANSWER_MAGIC.data(), 4) != 0) return std::nullopt;
  Answer a;
  const std::uint32_t first = get_u32(head.data() + 5), second = get_u32(head.data() + 9);
  switch (head[4]) {
    case static_cast<std::uint8_t>(Status::Picture):
      if (first == 0 || second == 0 || first > MAX_SIDE || second > MAX_SIDE) return std::nullopt;
      a.width = first;
      a.height = second;
      return a;
    case static_cast<std::uint8_t>(Status::Failed):
      if (first > MAX_REASON_BYTES || second != 0) return std::nullopt;
      a.status = Status::Failed;
      a.reason_bytes = first;
      return a;
    default:
      return std::nullopt;
  }
}

}  // namespace kelvane_launcher_ui::images::svg_wire

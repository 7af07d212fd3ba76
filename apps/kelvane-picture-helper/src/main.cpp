// The launcher's picture helper: draws the SVG pictures the window asks for,
// one request after another on standard input, each answer on standard
// output (see kelvane_launcher_ui/toolkit/svg_wire.hpp). It lives in a
// process of its own so that the window never loads the SVG renderer and its
// libraries, and a document that crashes or stalls the renderer costs one
// picture, not the window. It ends when its input ends.
#include "svg_render.hpp"

#include "kelvane_launcher_ui/toolkit/svg_wire.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace {

namespace wire = kelvane_launcher_ui::images::svg_wire;

enum class Read { Whole, End, Broken };

// Exactly `size` bytes, the clean end of input before the first, or a break.
Read read_exactly(std::uint8_t* to, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(STDIN_FILENO, to + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Read::Broken;
    if (n == 0) return got == 0 ? Read::End : Read::Broken;
    got += static_cast<std::size_t>(n);
  }
  return Read::Whole;
}

bool write_all(const std::uint8_t* from, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, from, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    from += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool answer(const std::variant<kelvane_picture_helper::Drawn, std::string>& result) {
  wire::Answer head;
  const std::uint8_t* body = nullptr;
  if (const auto* drawn = std::get_if<kelvane_picture_helper::Drawn>(&result)) {
    head.width = drawn->width;
    head.height = drawn->height;
    body = drawn->pixels.data();
  } else {
    const auto& reason = std::get<std::string>(result);
    head.status = wire::Status::Failed;
    head.reason_bytes = static_cast<std::uint32_t>(std::min<std::size_t>(reason.size(), wire::MAX_REASON_BYTES));
    body = reinterpret_cast<const std::uint8_t*>(reason.data());
  }
  const auto bytes = wire::answer_head(head);
  return write_all(bytes.data(), bytes.size()) && write_all(body, static_cast<std::size_t>(head.body_bytes()));
}

}  // namespace

int main() {
  std::vector<std::uint8_t> svg;
  for (;;) {
    std::array<std::uint8_t, wire::REQUEST_HEAD> head{};
    const Read got = read_exactly(head.data(), head.size());
    if (got == Read::End) return 0;
    if (got == Read::Broken) return 1;
    // A head that is not one leaves no way to find the next request.
    const auto request = wire::parse_request_head(head);
    if (!request) return 2;
    svg.resize(request->svg_bytes);
    if (read_exactly(svg.data(), svg.size()) != Read::Whole) return 1;
    if (!answer(kelvane_picture_helper::render(svg, request->pixels_per_point))) return 1;
  }
}

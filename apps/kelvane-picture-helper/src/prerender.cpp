// Draws the window's built-in SVG artwork at build time, with the renderer
// the picture helper runs, at the pixels per point of an ordinary screen and
// of a Retina one, and writes a C++ source holding each document and its
// drawings as PNG (the window decodes PNG in-process). Drawing those
// pictures at run time then starts no helper.
//   kelvane-picture-prerender <output.cpp> <file.svg>...
// A document that cannot be drawn fails the build: built-in art must draw.
#include "svg_render.hpp"

#include <stb/stb_image_write.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr float SCALES[] = {1.0f, 2.0f};

bool read_file(const fs::path& path, Bytes& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), {});
  return !in.bad();
}

void append_png(void* context, void* data, int size) {
  auto* out = static_cast<Bytes*>(context);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

bool encode_png(const kelvane_picture_helper::Drawn& drawn, Bytes& out) {
  const int w = static_cast<int>(drawn.width);
  const int h = static_cast<int>(drawn.height);
  return stbi_write_png_to_func(append_png, &out, w, h, 4, drawn.pixels.data(), w * 4) != 0;
}

void write_array(std::ostringstream& src, const std::string& name, const Bytes& bytes) {
  src << "constexpr std::uint8_t " << name << "[] = {";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 24 == 0) src << "\n   ";
    src << ' ' << static_cast<unsigned>(bytes[i]) << ',';
  }
  src << "\n};\n";
}

// Replaces `path` only when the text changed, so that unchanged art does
// not recompile; through a temporary file beside it, never half-written.
bool write_if_changed(const fs::path& path, const std::string& text) {
  {
    std::ifstream in(path, std::ios::binary);
    if (in && std::string(std::istreambuf_iterator<char>(in), {}) == text) return true;
  }
  const fs::path temporary = path.string() + ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) return false;
  }
  std::error_code ec;
  fs::rename(temporary, path, ec);
  return !ec;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <output.cpp> <file.svg>...\n", argv[0]);
    return 2;
  }
  std::vector<Bytes> documents;
  std::ostringstream src;
  std::ostringstream rows;
  src << "// Generated at build time by kelvane-picture-prerender from the built-in SVG art. Do not edit.\n"
         "#include \"toolkit/built_pictures.hpp\"\n\n"
         "namespace kelvane_launcher_ui::images {\n\nnamespace {\n\n";
  for (int i = 2; i < argc; ++i) {
    Bytes svg;
    if (!read_file(argv[i], svg)) {
      std::fprintf(stderr, "%s: could not be read\n", argv[i]);
      return 1;
    }
    // The same bytes under two names are stored once.
    bool seen = false;
    for (const Bytes& d : documents) seen = seen || d == svg;
    if (seen) continue;
    const std::string tag = std::to_string(documents.size());
    write_array(src, "svg_" + tag, svg);
    for (std::size_t s = 0; s < std::size(SCALES); ++s) {
      auto drawn = kelvane_picture_helper::render(svg, SCALES[s]);
      if (const auto* reason = std::get_if<std::string>(&drawn)) {
        std::fprintf(stderr, "%s: %s\n", argv[i], reason->c_str());
        return 1;
      }
      Bytes png;
      if (!encode_png(std::get<kelvane_picture_helper::Drawn>(drawn), png)) {
        std::fprintf(stderr, "%s: the drawing could not be encoded as PNG\n", argv[i]);
        return 1;
      }
      const std::string name = "png_" + tag + "_" + std::to_string(s);
      write_array(src, name, png);
      rows << "    BuiltPicture{svg_" << tag << ", " << std::to_string(SCALES[s]) << "f, " << name << "},\n";
    }
    documents.push_back(std::move(svg));
  }
  src << "\nconstexpr BuiltPicture table[] = {\n" << rows.str() << "};\n\n}  // namespace\n\n"
      << "std::span<const BuiltPicture> built_pictures() { return table; }\n\n"
      << "}  // namespace kelvane_launcher_ui::images\n";
  if (!write_if_changed(argv[1], src.str())) {
    std::fprintf(stderr, "%s: could not be written\n", argv[1]);
    return 1;
  }
  return 0;
}

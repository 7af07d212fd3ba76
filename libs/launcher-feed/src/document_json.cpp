#include "document_json.hpp"

namespace ov_launcher_feed::detail {

std::optional<kelvane_base::json::Json> parse_document(std::string_view text, DuplicatePolicy allow_duplicate,
                                                       std::size_t max_depth) {
  namespace json = kelvane_base::json;
  // A NUL byte is not white space: text hidden after one must not ride along
  // inside a signed document.
  auto parsed = json::parse(text, json::ParseOptions{.max_depth = max_depth,
                                                     .duplicate_keys = json::DuplicateKeys::Record});
  if (!parsed.ok()) return std::nullopt;
  for (const json::RepeatedKey& repeated : parsed->repeated) {
    if (!allow_duplicate || !allow_duplicate(repeated.path)) return std::nullopt;
  }
  return std::move(parsed->root);
}

}  // namespace ov_launcher_feed::detail

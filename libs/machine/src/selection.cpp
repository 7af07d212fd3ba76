#include "ov_machine/selection.hpp"

namespace ov_machine::selection {

std::optional<model::Choice> choose(const model::Profile&, const std::vector<model::Offer>&) {
  return std::nullopt;
}

}  // namespace ov_machine::selection

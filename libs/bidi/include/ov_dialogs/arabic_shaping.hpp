#pragma once
// Arabic letter joining for toolkits that draw glyphs one by one without a
// shaping engine: letters become their contextual presentation forms
// (isolated, initial, medial, final) and lam followed by alef becomes one
// ligature.
#include <string>
#include <string_view>

namespace ov_dialogs::bidi {

// Contextual forms and lam-alef ligatures, still in logical order.
std::string shape_arabic(std::string_view logical);

// A right-to-left run ready to be drawn left to right: shaped, then reversed,
// with combining marks kept after their base letter.
std::string display_run(std::string_view logical);

}  // namespace ov_dialogs::bidi

#include "ov_dialogs/arabic_shaping.hpp"

#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/ushape.h>
#include <unicode/ustring.h>

#include <vector>

namespace ov_dialogs::bidi {
namespace {

std::u16string to_utf16(std::string_view s) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t len = 0;
  u_strFromUTF8WithSub(nullptr, 0, &len, s.data(), static_cast<int32_t>(s.size()), 0xFFFD, nullptr, &status);
  std::u16string out(static_cast<std::size_t>(len), u'\0');
  status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(out.data(), len, nullptr, s.data(), static_cast<int32_t>(s.size()), 0xFFFD, nullptr,
                       &status);
  return out;
}

std::string to_utf8(const std::u16string& s) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t len = 0;
  u_strToUTF8(nullptr, 0, &len, s.data(), static_cast<int32_t>(s.size()), &status);
  std::string out(static_cast<std::size_t>(len), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), len, nullptr, s.data(), static_cast<int32_t>(s.size()), &status);
  return out;
}

bool is_mark(char16_t c) { return u_charType(c) == U_NON_SPACING_MARK; }

// ICU would turn vowel marks into spacing presentation forms, which a
// glyph-by-glyph renderer cannot stack on their letter. So the letters are
// shaped without the marks, and each mark is put back, unchanged, after the
// letter it followed (after the ligature when its letter joined one).
std::u16string shape16(const std::u16string& in) {
  std::u16string letters;
  std::vector<std::u16string> marks_after;  // marks following letters[i]
  std::u16string leading_marks;
  for (const char16_t c : in) {
    if (is_mark(c)) {
      (marks_after.empty() ? leading_marks : marks_after.back()).push_back(c);
    } else {
      letters.push_back(c);
      marks_after.emplace_back();
    }
  }
  // Fixed length: a lam-alef ligature takes the lam's place and leaves a
  // space where the alef was, so positions still line up with the input.
  constexpr uint32_t options = U_SHAPE_LETTERS_SHAPE | U_SHAPE_LENGTH_FIXED_SPACES_NEAR | U_SHAPE_TEXT_DIRECTION_LOGICAL;
  std::u16string shaped(letters.size(), u'\0');
  UErrorCode status = U_ZERO_ERROR;
  const int32_t len = u_shapeArabic(letters.data(), static_cast<int32_t>(letters.size()), shaped.data(),
                                    static_cast<int32_t>(shaped.size()), options, &status);
  if (U_FAILURE(status) || static_cast<std::size_t>(len) != letters.size()) return in;

  auto is_lam_alef = [](char16_t c) { return c >= 0xFEF5 && c <= 0xFEFC; };
  std::u16string out = leading_marks;
  std::u16string held;  // marks of a gap that comes before its ligature
  for (std::size_t i = 0; i < letters.size(); ++i) {
    const bool ligature_gap = shaped[i] == u' ' && letters[i] != u' ';
    if (!ligature_gap) {
      out.push_back(shaped[i]);
      out += held;
      held.clear();
      out += marks_after[i];
    } else if (i > 0 && is_lam_alef(shaped[i - 1])) {
      out += marks_after[i];
    } else {
      held += marks_after[i];
    }
  }
  return out + held;
}

}  // namespace

std::string shape_arabic(std::string_view logical) { return to_utf8(shape16(to_utf16(logical))); }

std::string display_run(std::string_view logical) {
  const auto shaped = shape16(to_utf16(logical));
  std::u16string out(shaped.size(), u'\0');
  UErrorCode status = U_ZERO_ERROR;
  const int32_t len = ubidi_writeReverse(shaped.data(), static_cast<int32_t>(shaped.size()), out.data(),
                                         static_cast<int32_t>(out.size()), UBIDI_KEEP_BASE_COMBINING, &status);
  if (U_FAILURE(status)) return to_utf8(shaped);
  out.resize(static_cast<std::size_t>(len));
  return to_utf8(out);
}

}  // namespace ov_dialogs::bidi

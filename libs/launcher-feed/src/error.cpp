/*
 * Holds the user-facing text of each error in English and Arabic. An Error carries just a code,
 * which message uses as an index into the table. to_string and the stream operator join both
 * languages, so logs and dialogs without a language setting still show each.
 */
#include "ov_launcher_feed/error.hpp"

#include <array>
#include <ostream>

namespace ov_launcher_feed {
namespace {

// The views point at string literals, so texts handed out by message stay valid for the whole run.
struct Texts {
  std::string_view en;
  std::string_view ar;
};

// Rows are found by position and must follow the order of the error codes. A surplus row does not
// compile, but a missing one leaves an empty text at the end. trust_error in index.cpp also relies
// on the first four codes matching the Trust values.
constexpr std::array<Texts, Error::count> texts{{
    {"The download index is unsigned. Installing and updating are disabled.",
     "فهرس التنزيلات غير موقّع. التثبيت والتحديث معطّلان."},
    {"The download index signature is invalid. Installing and updating are disabled.",
     "توقيع فهرس التنزيلات غير صالح. التثبيت والتحديث معطّلان."},
    {"The download index has expired. Refresh it before installing or updating.",
     "انتهت صلاحية فهرس التنزيلات. حدّثه قبل التثبيت أو التحديث."},
    {"The download index is dated in the future. Check this computer's clock.",
     "تاريخ فهرس التنزيلات يقع في المستقبل. تحقّق من ساعة هذا الجهاز."},
    {"The download index or signature exceeds the allowed size.",
     "حجم فهرس التنزيلات أو توقيعه يتجاوز الحد المسموح."},
    {"The download index could not be read.", "تعذّرت قراءة فهرس التنزيلات."},
    {"The download index format is unsupported.", "صيغة فهرس التنزيلات غير مدعومة."},
    {"The download index contains invalid release data.",
     "يحتوي فهرس التنزيلات على بيانات إصدار غير صالحة."},
    {"The download address is invalid.", "عنوان التنزيل غير صالح."},
    {"The release manifest does not match the download index.",
     "بيانات الإصدار لا تطابق فهرس التنزيلات."},
    {"The downloaded file has an unexpected size. Installation was refused.",
     "حجم الملف المنزّل لا يطابق الحجم المتوقع. أُلغي التثبيت."},
    {"The downloaded file failed its integrity check. Installation was refused.",
     "تعذّر التحقق من سلامة الملف المنزّل. أُلغي التثبيت."},
    {"The downloaded file could not be read for verification.",
     "تعذّرت قراءة الملف المنزّل للتحقق من سلامته."},
}};

}  // namespace

std::string_view Error::message(std::string_view lang) const {
  const Texts& t = texts[code_];
  // Just the first two bytes count, in lower case: "ar-EG" selects Arabic, while "AR", "fr" and an
  // empty text fall back to English.
  return lang.size() >= 2 && lang.substr(0, 2) == "ar" ? t.ar : t.en;
}

std::string Error::to_string() const { return bilingual(message("en"), message("ar")); }

// English comes first, with " / " between the two.
std::string bilingual(std::string_view en, std::string_view ar) {
  std::string out(en);
  out += " / ";
  out += ar;
  return out;
}

std::ostream& operator<<(std::ostream& out, Error e) { return out << e.to_string(); }

}  // namespace ov_launcher_feed

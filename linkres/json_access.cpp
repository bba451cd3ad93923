/*
 * Wraps nlohmann::json for the service answers. parseJsonBytes turns a byte buffer into a value
 * without throwing. jsonTextAt reads a string by pointer, building the library pointer through
 * makeJsonPointer and wideToUtf8, and turns every library exception into the default.
 */
#include "json_access.h"

bool parseJsonBytes(nlohmann::json& target, const QByteArray& bytes) {
  if (bytes.isEmpty()) return false;
  const char* begin = bytes.constData();
  const char* end = begin + bytes.size();
  // Exactly the three BOM bytes are left alone and fail below as invalid JSON.
  if (bytes.size() > 3 && bytes.startsWith("\xEF\xBB\xBF")) begin += 3;
  try {
    nlohmann::json parsed = nlohmann::json::parse(begin, end, nullptr, /*allow_exceptions=*/true,
                                                  /*ignore_comments=*/true);
    target = std::move(parsed);
    return true;
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}

std::string wideToUtf8(const char16_t* text, qsizetype count) {
  if (!text) return std::string();
  const QString wide = count < 0 ? QString::fromUtf16(text) : QString::fromUtf16(text, count);
  const QByteArray utf8 = wide.toUtf8();
  return std::string(utf8.constData(), static_cast<size_t>(utf8.size()));
}

nlohmann::json::json_pointer makeJsonPointer(const QString& pointer) {
  return nlohmann::json::json_pointer(
      wideToUtf8(reinterpret_cast<const char16_t*>(pointer.utf16()), pointer.size()));
}

QString jsonTextAt(const nlohmann::json& value, const QString& pointer, const QString& defaultText) {
  try {
    // An invalid pointer throws inside makeJsonPointer, which is within the try, so it ends at the
    // same catch.
    const nlohmann::json& found = value.at(makeJsonPointer(pointer));
    // No conversion is made: a number such as 5 at the pointer also gives the default.
    if (!found.is_string()) return defaultText;
    const std::string& utf8 = found.get_ref<const std::string&>();
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  } catch (const nlohmann::json::exception&) {
    return defaultText;
  }
}

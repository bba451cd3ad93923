#pragma once
// JSON access for the service answers: strict parsing (comments skipped, a leading UTF-8 BOM
// allowed) and string reads by JSON pointer with a default.
#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>
#include <string>

// Parses `bytes` as UTF-8 JSON into `target`. False (target untouched) when the buffer is
// empty or not valid JSON.
bool parseJsonBytes(nlohmann::json& target, const QByteArray& bytes);

// The JSON string at `pointer`, or `defaultText` for anything else (missing, other type,
// bad pointer).
QString jsonTextAt(const nlohmann::json& value, const QString& pointer, const QString& defaultText);

// Builds the library's pointer; throws the library's parse error for an invalid pointer.
nlohmann::json::json_pointer makeJsonPointer(const QString& pointer);

// UTF-16 units to UTF-8; count -1 reads up to the terminating NUL.
std::string wideToUtf8(const char16_t* text, qsizetype count);

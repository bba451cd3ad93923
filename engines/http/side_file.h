#pragma once
// The resume side file: "<output file path>.curldownload", the record's stream bytes only.
#include <QByteArray>
#include <QString>
#include <optional>

#include "curl_download_info.h"

QString sideFilePath(const QString& outputPath);
// Written whole ("wb"); failures are ignored by the callers.
bool writeSideFile(const QString& outputPath, const rg_CurlXiaZaiXinXiLei& record);
// The whole file; empty when missing or unreadable.
QByteArray readSideFileBytes(const QString& outputPath);
// The record of a side file that is one (at least 76 bytes, the tag first); none otherwise.
std::optional<rg_CurlXiaZaiXinXiLei> readSideFile(const QString& outputPath);
void deleteSideFile(const QString& outputPath);

/*
 * Finds the data appended after the running executable's ELF image and splits it into the
 * background picture and, when the music switch allows, the music. readOwnTail maps
 * /proc/self/exe, or reads it whole when mapping fails, and elfImageEnd works out where the image
 * ends. readTail then looks for the picture tag only from that point, so tag bytes inside the
 * image are never matched, and copies the run after the tag. splitExeTail cuts that run at the
 * music tag into the tail globals. When elfImageEnd returns 0, the search covers the whole file.
 */
#include "exe_tail.h"

#include <elf.h>

#include <algorithm>
#include <cstring>

#include <QFile>

#include "globals.h"
#include "request_token.h"  // gFieldSeparator
#include "text_util.h"

namespace {

template <typename T>
bool readAt(const QByteArray& bytes, quint64 offset, T& out) {
  // Checking offset against the size first lets the second test subtract without wrapping, so
  // offset plus sizeof(T) is never formed; with a 100-byte array, an 8-byte T at offset 96 fails
  // and one at offset 92 passes.
  if (offset > static_cast<quint64>(bytes.size()) || sizeof(T) > static_cast<quint64>(bytes.size()) - offset)
    return false;
  // memcpy rather than a pointer cast, because the header bytes need not be aligned for T.
  std::memcpy(&out, bytes.constData() + offset, sizeof(T));
  return true;
}

}  // namespace

QByteArray rg_EXEZiYuan::imageTag() {
  return qv::utf16leBytes(QStringLiteral("ima") + QStringLiteral("ge") + gImageTagSeparator);
}

QByteArray rg_EXEZiYuan::musicTag() {
  return qv::utf16leBytes(QStringLiteral("Mus") + QStringLiteral("ic") + gFieldSeparator);
}

qsizetype rg_EXEZiYuan::elfImageEnd(const QByteArray& fileBytes) {
  Elf64_Ehdr header;
  // Only 64-bit little-endian files with the standard header entry sizes pass; anything else
  // yields 0, and the tag search then starts at byte 0.
  if (!readAt(fileBytes, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
      header.e_shentsize != sizeof(Elf64_Shdr) || header.e_phentsize != sizeof(Elf64_Phdr))
    return 0;
  const quint64 size = static_cast<quint64>(fileBytes.size());
  // The end starts just past the file header and only ever grows through extend.
  quint64 end = sizeof header;
  // Anything that does not fit the file means the headers are not what they seem.
  auto extend = [&](quint64 offset, quint64 length) {
    if (offset > size || length > size - offset) return false;
    end = std::max(end, offset + length);
    return true;
  };
  // e_shnum and e_phnum are 16-bit counts, so widening before the multiply keeps the table length
  // exact.
  if (!extend(header.e_shoff, quint64{header.e_shnum} * sizeof(Elf64_Shdr)) ||
      !extend(header.e_phoff, quint64{header.e_phnum} * sizeof(Elf64_Phdr)))
    return 0;
  for (quint64 i = 0; i < header.e_shnum; ++i) {
    Elf64_Shdr section;
    if (!readAt(fileBytes, header.e_shoff + i * sizeof section, section)) return 0;
    // SHT_NOBITS sections take no bytes in the file, so their sh_size must not push the end or
    // fail the fit check.
    if (section.sh_type != SHT_NOBITS && !extend(section.sh_offset, section.sh_size)) return 0;
  }
  for (quint64 i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment;
    if (!readAt(fileBytes, header.e_phoff + i * sizeof segment, segment)) return 0;
    if (!extend(segment.p_offset, segment.p_filesz)) return 0;
  }
  return static_cast<qsizetype>(end);
}

void rg_EXEZiYuan::readOwnTail() {
  QFile file(QStringLiteral("/proc/self/exe"));
  if (!file.open(QIODevice::ReadOnly)) return;
  const qint64 size = file.size();
  // An empty file is not mapped; a null map result falls back to reading the whole file.
  uchar* mapped = size > 0 ? file.map(0, size) : nullptr;
  if (mapped) {
    // Borrowed bytes: nothing is copied but the picture run.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), size);
    readTail(bytes, elfImageEnd(bytes));
    // Unmapped only after readTail has returned, because readTail reads straight from the mapped
    // bytes.
    file.unmap(mapped);
  } else {
    const QByteArray bytes = file.readAll();
    readTail(bytes, elfImageEnd(bytes));
  }
}

void rg_EXEZiYuan::readTail(const QByteArray& fileBytes, qsizetype searchFrom) {
  // The split rules' first two parts: the run between the first tag and the next one (tags
  // do not overlap) or the end of the file.
  const QByteArray tag = imageTag();
  const qsizetype first = fileBytes.indexOf(tag, searchFrom);
  if (first < 0) return;
  const qsizetype start = first + tag.size();
  const qsizetype next = fileBytes.indexOf(tag, start);
  // With no second tag, a length of -1 makes mid take everything up to the end of the file.
  QByteArray picture = fileBytes.mid(start, next < 0 ? -1 : next - start);
  splitExeTail(picture);
}

void rg_EXEZiYuan::splitExeTail(QByteArray& pictureRun) {
  // An exact, case-sensitive comparison; any other switch value keeps the whole run as the
  // picture, including any music tag inside it.
  if (gExeTailMusicFlag != QStringLiteral("yes")) {
    gExeTailImage = pictureRun;
  } else {
    // value(0) gives an empty array when the split yields no part; only the first two parts are
    // used.
    const QList<QByteArray> parts = qv::splitBytes(pictureRun, musicTag());
    gExeTailImage = parts.value(0);
    if (parts.size() >= 2) gExeTailMusic = parts[1];
  }
  // The caller's run is emptied once the globals hold their copies.
  pictureRun.clear();
}

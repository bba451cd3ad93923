#include "aria2_control_file.h"

#include <QFile>
#include <QtEndian>
#include <cstdint>
#include <cstring>

namespace qv::aria2 {
namespace {

// aria2 keeps a 16 KiB block bitfield for each piece in flight.
constexpr uint64_t kBlockLength = 16 * 1024;

class Reader {
 public:
  Reader(const QByteArray& data, bool bigEndian) : data_(data), bigEndian_(bigEndian) {}

  bool skip(uint64_t bytes) {
    if (bytes > remaining()) return false;
    pos_ += static_cast<qsizetype>(bytes);
    return true;
  }
  bool read32(uint32_t& value) { return read(value); }
  bool read64(uint64_t& value) { return read(value); }

 private:
  uint64_t remaining() const { return static_cast<uint64_t>(data_.size() - pos_); }
  template <typename T>
  bool read(T& value) {
    if (sizeof(T) > remaining()) return false;
    std::memcpy(&value, data_.constData() + pos_, sizeof(T));
    pos_ += sizeof(T);
    value = bigEndian_ ? qFromBigEndian(value) : value;  // version 0 is in the writer's (native) order
    return true;
  }

  const QByteArray& data_;
  bool bigEndian_;
  qsizetype pos_ = 0;
};

uint64_t bitfieldBytes(uint64_t bits) { return (bits + 7) / 8; }

}  // namespace

std::optional<uint64_t> controlFileTotalLength(const QByteArray& data) {
  if (data.size() < 2 || data[0] != 0 || (data[1] != 0 && data[1] != 1)) return std::nullopt;
  Reader r(data, data[1] == 1);
  r.skip(2);
  uint32_t hashLength = 0, pieceLength = 0, bitsLength = 0, inFlight = 0;
  uint64_t total = 0, upload = 0;
  if (!r.skip(4) || !r.read32(hashLength) || !r.skip(hashLength) || !r.read32(pieceLength) || !r.read64(total) ||
      !r.read64(upload) || !r.read32(bitsLength)) {
    return std::nullopt;
  }
  // aria2 divides by the piece length and sizes the bitfield from it: anything else is not its file.
  if (pieceLength == 0 || total > UINT64_MAX - pieceLength) return std::nullopt;
  const uint64_t pieces = (total + pieceLength - 1) / pieceLength;
  if (bitsLength != bitfieldBytes(pieces) || !r.skip(bitsLength) || !r.read32(inFlight)) return std::nullopt;
  for (uint32_t i = 0; i < inFlight; ++i) {
    uint32_t index = 0, length = 0, blocksLength = 0;
    if (!r.read32(index) || !r.read32(length) || !r.read32(blocksLength)) return std::nullopt;
    if (index >= pieces || length > pieceLength) return std::nullopt;
    if (blocksLength != bitfieldBytes((length + kBlockLength - 1) / kBlockLength) || !r.skip(blocksLength)) {
      return std::nullopt;
    }
  }
  return total;
}

bool isCompleteControlFile(const QByteArray& data) { return controlFileTotalLength(data).has_value(); }

bool discardUnreadableControlFile(const QString& folder, const QString& fileName) {
  if (fileName.isEmpty()) return false;
  const QString target = folder.endsWith(u'/') ? folder + fileName : folder + u'/' + fileName;
  QFile control(target + QStringLiteral(".aria2"));
  if (!control.exists()) return false;
  if (!control.open(QIODevice::ReadOnly)) return false;  // unreadable to us is not proof that it is broken
  const bool complete = isCompleteControlFile(control.readAll());
  control.close();
  if (complete) return false;
  bool removed = control.remove();
  // Without its control file aria2 would take the partial file's length as downloaded.
  QFile::remove(target);
  return removed;
}

}  // namespace qv::aria2

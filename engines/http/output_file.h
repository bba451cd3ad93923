#pragma once
// The download's output file: a POSIX descriptor (-1 while closed) and an ownership flag.
#include <QString>
#include <cstdint>

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile() { close(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // keepContent: open an existing file as it is (created when missing); otherwise create
  // it empty. Read and write access.
  bool open(const QString& path, bool keepContent);
  bool seekToEnd();
  // Writes all bytes (retrying partial writes); returns how many were written, fewer on
  // failure, and keeps the failure's errno for lastError().
  int64_t write(const char* data, int64_t size);
  // Empties the file and writes from its start again.
  bool truncateToStart();
  int64_t size() const;  // -1 when closed or unreadable
  void close();
  bool isOpen() const { return fd_ >= 0; }
  // errno of the last failed open or write; 0 when none failed since the last open.
  int lastError() const { return lastError_; }

 private:
  int fd_ = -1;
  bool owns_ = true;
  int lastError_ = 0;
};

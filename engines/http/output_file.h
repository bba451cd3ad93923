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
  // Bytes written by one write call (fewer, or 0, on failure).
  int64_t write(const char* data, int64_t size);
  // Empties the file and writes from its start again.
  bool truncateToStart();
  int64_t size() const;  // -1 when closed or unreadable
  void close();
  bool isOpen() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  bool owns_ = true;
};

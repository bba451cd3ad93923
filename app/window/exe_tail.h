#pragma once
// The data appended to the program's own executable: the tag "image|" (UTF-16LE), a
// picture, and, when the music switch reads "yes", optionally the tag "Music|" and music.
#include <QByteArray>
#include <QString>

class rg_EXEZiYuan {
 public:
  // The 12 tag bytes, built at run time so the executable never holds them itself.
  static QByteArray imageTag();
  static QByteArray musicTag();

  // Where the program image of an ELF file ends (the furthest of its headers, sections and
  // segments); 0 when the bytes are not an ELF file this program understands. The tail
  // follows the image, and the image never holds the picture tag.
  static qsizetype elfImageEnd(const QByteArray& fileBytes);

  // Start-up: reads the tail of the running executable. The file is mapped, not read, and
  // the tag is looked for only after the program image; only the picture run is copied.
  void readOwnTail();

  // Looks for the picture tag from `searchFrom` on and hands the run after the first tag (up
  // to the next tag or the end) to splitExeTail. Without a tag the tail globals stay as they
  // are (empty at start).
  void readTail(const QByteArray& fileBytes, qsizetype searchFrom = 0);

  // Fills gExeTailImage (and gExeTailMusic when the switch reads exactly "yes") from the
  // picture run and leaves the run empty.
  void splitExeTail(QByteArray& pictureRun);
};

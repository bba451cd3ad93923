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

  // The whole file of the running executable (empty when it cannot be read).
  static QByteArray readOwnExecutable();

  // Splits file bytes at the picture tag and hands the run after the first tag to
  // splitExeTail. Without a tag the tail globals stay as they are (empty at start).
  void readTail(const QByteArray& fileBytes);

  // Fills gExeTailImage (and gExeTailMusic when the switch reads exactly "yes") from the
  // picture run and leaves the run empty.
  void splitExeTail(QByteArray& pictureRun);
};

// The process-wide library holder and resource 511.
#include <QFile>
#include <QTemporaryDir>

#include "archive_test_support.h"
#include "extractor_recorder.h"
#include "seven_zip_library.h"
#include "seven_zip_resource.h"

using namespace archive_test;

namespace {

// The embedded resource must be byte-identical to the library file the build names.
TEST(SevenZipResource, CarriesTheLibraryFile) {
  const QByteArray bytes = qv::sevenZipLibraryResource();
  ASSERT_FALSE(bytes.isEmpty());
  EXPECT_EQ(bytes, readAll(QStringLiteral(QV_SEVEN_ZIP_LIBRARY_FILE)));
}

// Writes the resource bytes to a temporary file, loads the library from there, then extracts with
// it to show that the loaded copy works.
TEST(SevenZipLibrary, WrittenOutFromTheResourceLoadsAndExtracts) {
  QTemporaryDir dir;
  const QString dll = dir.path() + "/Vq7z.dll";
  QFile f(dll);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(qv::sevenZipLibraryResource());
  f.close();
  ASSERT_TRUE(sevenZipLibraryLoad(dll)) << sevenZipLibraryLoadError().toStdString();
  // A successful load leaves no error text.
  EXPECT_TRUE(sevenZipLibraryLoadError().isEmpty());

  makeSourceTree(dir.path() + "/src");
  ASSERT_TRUE(make7z(dir.path() + "/src", dir.path() + "/a.7z", {}));
  rg_WenJianJieYaLei_n extractor;
  QString error;
  EXPECT_EQ(extractor.extract(dir.path() + "/a.7z", {}, dir.path() + "/out", error), 1) << error.toStdString();
}

TEST(SevenZipLibrary, FilesThatAreNotTheLibraryFailCleanly) {
  loadTestLibrary();
  QTemporaryDir dir;
  QFile text(dir.path() + "/Vq7z.dll");
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  // The file starts with MZ but is not a loadable library.
  text.write("MZ this is not a library at all");
  text.close();

  // Each bad file paired with the text its load error must contain: a file that cannot be loaded,
  // a missing file, a real library without the expected exports, and a module with the wrong
  // layout.
  struct BadFile {
    QString path;
    const char* expected;
  } bad[] = {
      {text.fileName(), "Cannot load the 7-Zip library"},
      {dir.path() + "/missing.dll", "Cannot load the 7-Zip library"},
      {QStringLiteral("libz.so.1"), "not a 7-Zip library"},  // a real shared library without the exports
      {QStringLiteral(QV_WRONG_LAYOUT_MODULE), "unsupported interface type"},
  };
  // Every load must fail, while the library loaded at the start of the test stays in use.
  for (const BadFile& b : bad) {
    EXPECT_FALSE(sevenZipLibraryLoad(b.path)) << b.path.toStdString();
    EXPECT_TRUE(sevenZipLibraryLoadError().contains(QLatin1String(b.expected)))
        << sevenZipLibraryLoadError().toStdString();
  }

  // A failed load leaves the library loaded before in place.
  makeSourceTree(dir.path() + "/src");
  ASSERT_TRUE(make7z(dir.path() + "/src", dir.path() + "/a.7z", {}));
  rg_WenJianJieYaLei_n extractor;
  QString error;
  EXPECT_EQ(extractor.extract(dir.path() + "/a.7z", {}, dir.path() + "/out", error), 1) << error.toStdString();
}

// After the library is freed, extract must fail with the load message and raise no finished event.
// The library is loaded again at the end for later tests in this program.
TEST(SevenZipLibrary, WithoutALoadedLibraryOpeningTriesThePlainNameAndFailsCleanly) {
  loadTestLibrary();
  QTemporaryDir dir;
  makeSourceTree(dir.path() + "/src");
  ASSERT_TRUE(make7z(dir.path() + "/src", dir.path() + "/a.7z", {}));

  sevenZipLibraryFree();
  // The test runs without the library's folder on the search path.
  rg_WenJianJieYaLei_n extractor;
  ExtractorRecorder recorder;
  recorder.bind(extractor);
  QString error;
  EXPECT_EQ(extractor.extract(dir.path() + "/a.7z", {}, dir.path() + "/out", error), 0);
  EXPECT_TRUE(error.startsWith(QLatin1String("Cannot load the 7-Zip library"))) << error.toStdString();
  EXPECT_TRUE(recorder.finished.empty());
  loadTestLibrary();
}

// Opens an archive, frees the library, and still expects extraction from the already open reader
// to succeed. The library is loaded again afterwards.
TEST(SevenZipLibrary, FreeingKeepsAnOpenArchiveUsable) {
  loadTestLibrary();
  QTemporaryDir dir;
  makeSourceTree(dir.path() + "/src");
  ASSERT_TRUE(make7z(dir.path() + "/src", dir.path() + "/a.7z", {}));
  ArchiveReader reader;
  ASSERT_TRUE(reader.openFromFile(dir.path() + "/a.7z", QString()));
  sevenZipLibraryFree();
  EXPECT_TRUE(reader.extractTo(dir.path() + "/out")) << reader.lastError().toStdString();
  reader.close();
  loadTestLibrary();
}

}  // namespace

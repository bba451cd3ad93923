// The executable tail: the split rules on files built here, the program's own binary that
// never holds the picture tag, and the shipped launcher's tail.
#include <elf.h>

#include <cstring>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "exe_tail.h"
#include "globals.h"
#include "text_util.h"

namespace {

// Each tag is six characters in UTF-16LE, so it is 12 bytes long. The split tests build their
// files from these.
const QByteArray kImageTag = qv::utf16leBytes(QStringLiteral("image|"));
const QByteArray kMusicTag = qv::utf16leBytes(QStringLiteral("Music|"));

// A missing or unreadable file gives an empty array, which the tests then assert against.
QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class ExeTail : public ::testing::Test {
 protected:
  // The music flag is a global shared with the start-up code. It is saved here and restored in
  // TearDown so that no test's setting leaks into the next.
  void SetUp() override {
    savedFlag_ = gExeTailMusicFlag;
    ASSERT_TRUE(dir_.isValid());
  }
  void TearDown() override {
    gExeTailMusicFlag = savedFlag_;
    // Clearing the split results keeps one test's picture or music from passing for another's.
    gExeTailImage.clear();
    gExeTailMusic.clear();
  }
  // Writes the bytes as a file and reads it back the way start-up does.
  void loadFile(const QByteArray& bytes, const QString& flag) {
    // Each case starts from empty results, so a case that expects nothing cannot pass on leftovers
    // from the case before.
    gExeTailImage.clear();
    gExeTailMusic.clear();
    gExeTailMusicFlag = flag;
    const QString path = dir_.filePath(QStringLiteral("program"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();
    // The bytes make a full round trip through a real file before readTail splits them.
    rg_EXEZiYuan().readTail(readFile(path));
  }
  QTemporaryDir dir_;
  QString savedFlag_;
};

}  // namespace

TEST_F(ExeTail, TagsBuiltAtRunTimeAreTheTwelveBytes) {
  // The tags are compared as hex text, so a mismatch prints readable byte values.
  EXPECT_EQ(rg_EXEZiYuan::imageTag().toHex(), QByteArray("69006d00610067006500") + "7c00");
  EXPECT_EQ(rg_EXEZiYuan::musicTag().toHex(), QByteArray("4d0075007300690063007c00"));
}

TEST_F(ExeTail, SplitCases) {
  // The length 18 is passed explicitly, so the array holds exactly the 18 characters of the
  // literal.
  const QByteArray exe("\x7f" "ELF program bytes", 18);
  const QByteArray pic("PICTURE-BYTES");
  const QByteArray music("MUSIC-BYTES");
  struct Case {
    const char* name;
    QByteArray file;
    QString flag;
    QByteArray image, music;
  } cases[] = {
      {"no tail", exe, "no", "", ""},
      {"tag as the last 12 bytes", exe + kImageTag, "no", "", ""},
      {"picture only", exe + kImageTag + pic, "no", pic, ""},
      {"two image tags: the picture ends at the second", exe + kImageTag + pic + kImageTag + "ignored", "no", pic, ""},
      {"tag at an odd offset", exe + "x" + kImageTag + pic, "no", pic, ""},
      {"switch no: music tag and music belong to the picture", exe + kImageTag + pic + kMusicTag + music, "no",
       pic + kMusicTag + music, ""},
      {"switch yes: picture and music", exe + kImageTag + pic + kMusicTag + music, "yes", pic, music},
      {"switch yes, two music tags: music between them", exe + kImageTag + pic + kMusicTag + music + kMusicTag + "tail",
       "yes", pic, music},
      {"switch yes without a music tag: all picture", exe + kImageTag + pic, "yes", pic, ""},
      {"switch Yes (letter case) is not yes", exe + kImageTag + pic + kMusicTag + music, "Yes",
       pic + kMusicTag + music, ""},
      {"switch with a trailing blank is not yes", exe + kImageTag + pic + kMusicTag + music, "yes ",
       pic + kMusicTag + music, ""},
  };
  // In the table, the picture starts after the first image tag and ends at a second image tag or
  // at the end of the file. Music is split off only when the flag is exactly "yes", and ends at a
  // second music tag. With any other flag, the music tag and the music stay inside the picture.
  for (const auto& c : cases) {
    // Each case is streamed with its name, so a failure says which split rule broke.
    loadFile(c.file, c.flag);
    EXPECT_EQ(gExeTailImage, c.image) << c.name;
    EXPECT_EQ(gExeTailMusic, c.music) << c.name;
  }
}

// splitExeTail consumes its argument: the run is empty afterwards, and with the flag "no" all of
// it has become the picture.
TEST_F(ExeTail, SplitEmptiesTheGivenRun) {
  gExeTailMusicFlag = QStringLiteral("no");
  QByteArray run("abc");
  rg_EXEZiYuan().splitExeTail(run);
  EXPECT_TRUE(run.isEmpty());
  EXPECT_EQ(gExeTailImage, QByteArray("abc"));
}

TEST(ShippedLauncher, ProgramHoldsNoTagAndLauncherCarriesTheBackground) {
  const QByteArray program = readFile(QStringLiteral(QV_PROGRAM_PATH));
  ASSERT_FALSE(program.isEmpty());
  // The tag must not appear anywhere in the program. Otherwise a search from the start of the file
  // would stop at a false tag in the program's own bytes.
  EXPECT_EQ(program.indexOf(kImageTag), -1) << "the program's own image holds the picture tag";

  const QByteArray launcher = readFile(QStringLiteral(QV_LAUNCHER_PATH));
  ASSERT_GT(launcher.size(), program.size());
  // The launcher is the program's bytes followed directly by the 12-byte tag and the PNG.
  EXPECT_TRUE(launcher.startsWith(program));
  EXPECT_EQ(launcher.mid(program.size(), 12), kImageTag);
  // Searching from one byte past the program's end proves there is only the one tag. A second tag
  // would cut the picture short.
  EXPECT_EQ(launcher.indexOf(kImageTag, program.size() + 1), -1);

  const QByteArray png = launcher.mid(program.size() + 12);
  // This is the fixed 8-byte PNG signature.
  ASSERT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n"));
  // IHDR: width, height, bit depth 8, colour type 2 (RGB).
  EXPECT_EQ(png.mid(16, 8).toHex(), QByteArray("000002d000000230"));
  // Offsets 24 and 25 hold the IHDR bit depth and colour type.
  EXPECT_EQ(static_cast<int>(png[24]), 8);
  EXPECT_EQ(static_cast<int>(png[25]), 2);
  QImage picture;
  ASSERT_TRUE(picture.loadFromData(png));
  EXPECT_EQ(picture.size(), QSize(720, 560));

  // What start-up reads from the shipped file: from the start, and from the image end on.
  gExeTailMusicFlag = QStringLiteral("no");
  // Without a start offset the tag is searched for from the file's beginning. This works only
  // because the program holds no tag.
  rg_EXEZiYuan().readTail(launcher);
  EXPECT_EQ(gExeTailImage, png);
  gExeTailImage.clear();
  // Starting the search at the ELF image end gives the same picture.
  rg_EXEZiYuan().readTail(launcher, rg_EXEZiYuan::elfImageEnd(launcher));
  EXPECT_EQ(gExeTailImage, png);
  gExeTailImage.clear();
}

namespace {

// Names of the sections of a 64-bit ELF file.
QStringList sectionNames(const QByteArray& elf) {
  // The header and section entries are copied out with memcpy, so the byte array's alignment does
  // not matter.
  Elf64_Ehdr h;
  std::memcpy(&h, elf.constData(), sizeof h);
  Elf64_Shdr names;
  // The section-name string table is the entry at index e_shstrndx of the section table at
  // e_shoff.
  std::memcpy(&names, elf.constData() + h.e_shoff + h.e_shstrndx * sizeof(Elf64_Shdr), sizeof names);
  QStringList out;
  for (int i = 0; i < h.e_shnum; ++i) {
    Elf64_Shdr sh;
    std::memcpy(&sh, elf.constData() + h.e_shoff + i * sizeof(Elf64_Shdr), sizeof sh);
    // Each name is a NUL-terminated string found at the string table's file offset plus the
    // section's sh_name.
    out << QString::fromLatin1(elf.constData() + names.sh_offset + sh.sh_name);
  }
  return out;
}

}  // namespace

TEST(ShippedLauncher, ImageEndIsWhereTheTailBeginsAndTheProgramIsStripped) {
  const QByteArray program = readFile(QStringLiteral(QV_PROGRAM_PATH));
  const QByteArray unstripped = readFile(QStringLiteral(QV_UNSTRIPPED_PATH));
  const QByteArray launcher = readFile(QStringLiteral(QV_LAUNCHER_PATH));
  ASSERT_FALSE(program.isEmpty());
  ASSERT_FALSE(unstripped.isEmpty());
  // For a bare binary, stripped or not, the image end is the file size. For the launcher it is the
  // program's size, so the appended tail lies past it.
  EXPECT_EQ(rg_EXEZiYuan::elfImageEnd(program), program.size());
  EXPECT_EQ(rg_EXEZiYuan::elfImageEnd(unstripped), unstripped.size());
  EXPECT_EQ(rg_EXEZiYuan::elfImageEnd(launcher), program.size());

  const QStringList shipped = sectionNames(program);
  // The shipped program is stripped of debug information and symbols but keeps a debug link
  // section.
  EXPECT_FALSE(shipped.contains(QStringLiteral(".debug_info"))) << "the shipped program carries debug information";
  EXPECT_FALSE(shipped.contains(QStringLiteral(".symtab")));
  EXPECT_TRUE(shipped.contains(QStringLiteral(".gnu_debuglink")));
  EXPECT_TRUE(sectionNames(unstripped).contains(QStringLiteral(".debug_info")));
}

// Bytes that are not an ELF file this program understands give 0: the tag is then looked for
// from the start, as the split rules have it.
TEST_F(ExeTail, ImageEndOfBytesThatAreNoElfFileIsZero) {
  const QByteArray program = readFile(QStringLiteral(QV_PROGRAM_PATH));
  ASSERT_GT(program.size(), 4096);
  // Keeping only the first 4096 bytes leaves a valid header whose section table lies past the end
  // of the data.
  QByteArray sectionsBeyondTheEnd = program.left(4096);
  QByteArray wrongClass = program;
  // Only the class byte is changed to 32-bit; the rest stays a valid 64-bit file.
  wrongClass[EI_CLASS] = ELFCLASS32;
  const struct {
    const char* name;
    QByteArray bytes;
  } cases[] = {
      {"empty", QByteArray()},
      {"not ELF", QByteArray("\x7f" "ELF program bytes", 18)},
      {"header cut short", program.left(40)},
      {"section table beyond the end", sectionsBeyondTheEnd},
      {"32-bit class mark", wrongClass},
  };
  // Each malformed input must give 0 rather than a partial or out-of-range end.
  for (const auto& c : cases) EXPECT_EQ(rg_EXEZiYuan::elfImageEnd(c.bytes), 0) << c.name;

  gExeTailMusicFlag = QStringLiteral("no");
  // With image end 0 the search starts at the first byte. The tag is found at offset 4, so the
  // picture is "PIC".
  rg_EXEZiYuan().readTail(QByteArray("junk") + kImageTag + "PIC", rg_EXEZiYuan::elfImageEnd("junk"));
  EXPECT_EQ(gExeTailImage, QByteArray("PIC"));
  gExeTailImage.clear();
}

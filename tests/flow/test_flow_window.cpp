// Title-button handlers on a real (not yet shown) main window.
#include <gtest/gtest.h>

#include <QApplication>

#include "flow_common.h"
#include "main_window.h"
#include "resources.h"

TEST(FlowTitleButtons, MusicButtonTogglesBetweenItsTwoPictures) {
  rg_ZhuChuangKou window;
  const QByteArray on = qv::ui::resourceBytes(507);
  const QByteArray off = qv::ui::resourceBytes(510);
  ASSERT_FALSE(on.isEmpty());
  ASSERT_FALSE(off.isEmpty());
  ASSERT_NE(on, off);

  gMusicPlaying = 1;  // music plays from start-up
  window.onTitleButton(&window.btnMusic);
  EXPECT_EQ(gMusicPlaying.load(), 0);
  EXPECT_EQ(window.btnMusic.picture(), off);
  window.onTitleButton(&window.btnMusic);
  EXPECT_EQ(gMusicPlaying.load(), 1);
  EXPECT_EQ(window.btnMusic.picture(), on);
  window.onTitleButton(&window.btnMusic);
  EXPECT_EQ(window.btnMusic.picture(), off);
}

TEST(FlowTitleButtons, MinimiseOnAHiddenWindowOnlyRecordsTheState) {
  rg_ZhuChuangKou window;
  window.onTitleButton(&window.btnMinimize);
  EXPECT_EQ(window.showState(), 2);
  EXPECT_FALSE(window.isCreated());
}

TEST(FlowHandlers, OtherSendersAreIgnored) {
  rg_ZhuChuangKou window;
  int other = 0;
  EXPECT_EQ(window.onTitleButton(&other), 0);
  EXPECT_EQ(window.onStartDownload(&other, 0), 0);
  EXPECT_EQ(window.onLineChanged(&other), 0);
  EXPECT_EQ(window.showState(), 1);
  EXPECT_TRUE(window.downloadDir.isEmpty());
}

int main(int argc, char** argv) {
  // Test discovery runs the program without the test environment.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

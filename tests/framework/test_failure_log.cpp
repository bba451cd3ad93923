#include <gtest/gtest.h>

#include "failure_log.h"

TEST(LoggableUrl, DropsWhatMayCarryASecret) {
  struct Case { const char* url; const char* want; };
  const Case cases[] = {
      {"http://127.0.0.1:8080/game.7z?token=abc&sign=1", "http://127.0.0.1:8080/game.7z"},
      {"https://user:pass@host.example/a/b#frag", "https://host.example/a/b"},
      {"http://host.example/plain", "http://host.example/plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(qv::loggableUrl(QString::fromUtf8(c.url)), QString::fromUtf8(c.want)) << c.url;
}

// Every local server a test starts ends with the test's process, however the test ends. A sanitizer
// ends a test with abort, and CTest's time limit with SIGKILL: no destructor stops the servers then.
// A server that lived on would keep listening, and one that shares the test's output would keep
// CTest waiting for that output to end. Each case runs a helper that starts servers the way the
// tests do (the C++ fixtures, or the end-to-end harness) with its output on one pipe, as CTest runs
// a test, and ends it; the pipe must close and every port must stop answering. The harness writes
// its servers' logs to files; its helper sends them to its output instead, so that there, too, the
// pipe closes only once the server processes are gone.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Clock = std::chrono::steady_clock;
// Generous: Python and nginx start slowly on a loaded machine, and far more slowly in a sanitizer run.
constexpr auto kStartLimit = std::chrono::seconds(120);
// The servers check for their parent five times a second and stop within seconds.
constexpr auto kEndLimit = std::chrono::seconds(30);

struct EndCase {
  const char* name;
  std::vector<std::string> helper;  // the helper's command, without its mode
  const char* mode;                 // "abort": it aborts itself; "wait": it is killed
  int signal;                       // the signal the helper ends by
};

std::ostream& operator<<(std::ostream& os, const EndCase& c) { return os << c.name; }

// Reads from fd for at most `limit`: false on a time-out. Appends what came to `out`; `closed`
// tells whether the writing ends all went (end of file).
bool readSome(int fd, std::string& out, bool& closed, Clock::time_point until) {
  closed = false;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
  if (left <= 0) return false;
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(left)) <= 0) return false;
  char buffer[4096];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  if (n <= 0) {
    closed = n == 0;
    return closed;
  }
  out.append(buffer, static_cast<size_t>(n));
  return true;
}

bool answers(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

std::string valueAfter(const std::string& text, const std::string& word) {
  const size_t at = text.find(word);
  if (at == std::string::npos) return std::string();
  const size_t end = text.find('\n', at);
  return text.substr(at + word.size(), end == std::string::npos ? std::string::npos : end - at - word.size());
}

// Where the symbolic link `path` leads ("pipe:[N]" for a pipe's descriptor), as it is written.
QByteArray linkTarget(const QString& path) {
  char target[4096];
  const ssize_t n = readlink(path.toLocal8Bit().constData(), target, sizeof target);
  return n > 0 ? QByteArray(target, static_cast<qsizetype>(n)) : QByteArray();
}

// What an ended helper left: processes of its process group, naming its folder in their command
// line or open files, or holding its output (`output`: the pipe's link target). Killed so that a
// failing case stops what it started, too.
void killLeftovers(pid_t group, const QString& work, const QByteArray& output) {
  DIR* proc = opendir("/proc");
  if (!proc) return;
  const QByteArray folder = work.toLocal8Bit();
  while (dirent* entry = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(atoi(entry->d_name));
    if (pid <= 0 || pid == getpid()) continue;
    bool left = getpgid(pid) == group;
    if (!left && !folder.isEmpty()) {
      QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
      left = cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(folder);
    }
    const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString& fd : QDir(fds).entryList(QDir::Files | QDir::System)) {
      if (left) break;
      const QByteArray target = linkTarget(fds + QLatin1Char('/') + fd);
      left = (!folder.isEmpty() && target.startsWith(folder)) || (!output.isEmpty() && target == output);
    }
    if (left) kill(pid, SIGKILL);
  }
  closedir(proc);
}

class ServersEndWithTheirTest : public testing::TestWithParam<EndCase> {};

TEST_P(ServersEndWithTheirTest, ServersEndAndTheOutputCloses) {
  const EndCase& c = GetParam();
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  std::vector<std::string> words = c.helper;
  words.emplace_back(c.mode);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const pid_t helper = fork();
  ASSERT_GE(helper, 0);
  if (helper == 0) {
    setpgid(0, 0);  // its own group, so that a failing case can find what it left
    dup2(out[1], STDOUT_FILENO);
    dup2(out[1], STDERR_FILENO);
    close(out[0]);
    close(out[1]);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  const QByteArray outputPipe = linkTarget(QStringLiteral("/proc/self/fd/%1").arg(out[0]));

  std::string output;
  bool closed = false;
  const auto startUntil = Clock::now() + kStartLimit;
  while (output.find("PORTS ") == std::string::npos || output.find('\n', output.find("PORTS ")) == std::string::npos) {
    if (!readSome(out[0], output, closed, startUntil) || closed) break;
  }
  const QString work = QString::fromStdString(valueAfter(output, "WORK "));
  std::vector<int> ports;
  std::istringstream portWords(valueAfter(output, "PORTS "));
  for (int port; portWords >> port;) ports.push_back(port);

  if (std::string(c.mode) == "wait" && !ports.empty()) kill(helper, c.signal);
  int status = 0;
  const auto endUntil = Clock::now() + kEndLimit;
  pid_t waited = 0;
  while ((waited = waitpid(helper, &status, WNOHANG)) == 0 && Clock::now() < endUntil)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (waited == 0) {
    kill(helper, SIGKILL);
    waitpid(helper, &status, 0);
  }

  // CTest reads a test's output to its end: every server holding it must be gone.
  while (!closed && readSome(out[0], output, closed, endUntil)) {
  }
  close(out[0]);
  std::vector<int> answering = ports;
  while (!answering.empty() && Clock::now() < endUntil) {
    std::erase_if(answering, [](int port) { return !answers(port); });
    if (!answering.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  killLeftovers(helper, work, outputPipe);
  if (!work.isEmpty()) QDir(work).removeRecursively();

  ASSERT_FALSE(ports.empty()) << "the helper started no servers; it wrote:\n" << output;
  ASSERT_EQ(waited, helper) << "the helper did not end";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << "the helper ended with status " << status;
  EXPECT_TRUE(closed) << "a server of the ended helper still holds its output; it wrote:\n" << output;
  for (int port : answering) ADD_FAILURE() << "port " << port << " still answers after the helper ended";
}

const std::vector<std::string> kFixtures{QV_SERVERS_CHILD};
const std::vector<std::string> kHarness{QV_PYTHON3, QV_HARNESS_SERVERS_CHILD};

INSTANTIATE_TEST_SUITE_P(Ends, ServersEndWithTheirTest,
                         testing::Values(EndCase{"fixtures_aborted", kFixtures, "abort", SIGABRT},
                                         EndCase{"fixtures_killed", kFixtures, "wait", SIGKILL},
                                         EndCase{"harness_aborted", kHarness, "abort", SIGABRT},
                                         EndCase{"harness_killed", kHarness, "wait", SIGKILL}),
                         [](const testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

}  // namespace

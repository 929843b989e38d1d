#include "platform/batch_frontend.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/console.h"
#include "platform/run_end.h"

namespace vortan {
namespace {

// What a file holds, read through its descriptor from its start.
std::string FileText(int fd) {
  std::string text;
  char piece[4096];
  ssize_t n;
  for (off_t at = 0; (n = pread(fd, piece, sizeof piece, at)) > 0; at += n)
    text.append(piece, static_cast<std::size_t>(n));
  return text;
}

// A batch front end reading the given bytes and logging into memory, or with toFile into a
// regular file (which the front end writes through its descriptor).
class BatchFixture : public ::testing::Test {
 protected:
  void Start(const std::string& input, bool toFile = false) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    close(fds[1]);
    inputFd_ = fds[0];
    toFile_ = toFile;
    log_ = toFile ? std::tmpfile() : open_memstream(&logText_, &logSize_);
    ASSERT_NE(log_, nullptr);
    front_.emplace(inputFd_, log_);
  }
  void TearDown() override {
    if (log_ != nullptr) std::fclose(log_);
    std::free(logText_);
    if (inputFd_ >= 0) close(inputFd_);
  }
  std::string Log() {
    std::fflush(log_);
    if (!toFile_) return std::string(logText_, logSize_);
    return FileText(fileno(log_));
  }

  std::optional<BatchFrontend> front_;

 private:
  int inputFd_ = -1;
  bool toFile_ = false;
  std::FILE* log_ = nullptr;
  char* logText_ = nullptr;
  std::size_t logSize_ = 0;
};

TEST_F(BatchFixture, KeysAreTheInputBytes) {
  Start(std::string("ab\r\ncd\nef\r\r\x03\x87", 13) + std::string("\0\x3b", 2));
  std::vector<Key> keys;
  EXPECT_EQ(front_->WaitForKey(0), std::nullopt);  // a poll takes nothing
  front_->LineInput(true);  // keys of lines typed
  RunEnd end;
  try {
    for (;;) keys.push_back(*front_->WaitForKey(-1));
  } catch (const RunEnd& e) {
    end = e;
  }
  const std::vector<Key> expected = {{'a', 0}, {'b', 0}, {13, 0},   {'c', 0},   {'d', 0},
                                     {13, 0},  {'e', 0}, {'f', 0},  {13, 0},    {13, 0},
                                     {3, 0},   {0x87, 0}, {0, scan::F1}};
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(end.kind, RunEnd::Kind::InputEnded);
  EXPECT_EQ(end.exitCode, 255);
  EXPECT_NE(Log().find("--- end of input ---\n"), std::string::npos);
}

// Keys from a file may hold one answer a line: the line end right after a key read on its
// own is passed over, once; each key knows the line it stands on (CR, LF and CR LF end one).
TEST_F(BatchFixture, OneLineEndAfterASingleKeyIsPassedOver) {
  struct Read {
    bool single;  // read on its own (a confirmation), not as part of a line
    Key key;
    std::uint64_t line;
  };
  Start(std::string("S\r\nab\nN\n\nS\rc\r\rs\r\n\r\nx\ry\n\0\x3b\nd", 27));
  const std::vector<Read> reads = {
      {true, {'S', 0}, 1},  {false, {'a', 0}, 2}, {false, {'b', 0}, 2}, {false, {13, 0}, 2},
      {true, {'N', 0}, 3},  {false, {13, 0}, 4},  // the empty line after N's own is an answer
      {true, {'S', 0}, 5},  {false, {'c', 0}, 6}, {false, {13, 0}, 6},  {false, {13, 0}, 7},
      {true, {'s', 0}, 8},  {false, {13, 0}, 9},
      {true, {'x', 0}, 10},  // a line end after a key of its own only: y's is kept
      {false, {'y', 0}, 11}, {false, {13, 0}, 11},
      {true, {0, scan::F1}, 12}, {true, {'d', 0}, 13}};
  for (const Read& r : reads) {
    front_->LineInput(!r.single);
    EXPECT_EQ(front_->WaitForKey(-1), r.key) << "at line " << r.line;
    EXPECT_EQ(front_->KeyLine(), r.line) << "key " << int(r.key.code);
  }
  EXPECT_TRUE(front_->KeysFromFile());
  EXPECT_THROW(front_->WaitForKey(-1), RunEnd);
}

TEST(BatchSnapshot, RowsTrimmedUtf8WithBoxCharacters) {
  TextScreen s;
  s.Write("\xC9\xCD\xBB  \r\n\r\n\xBA caf\x82 \x01\r\n");
  EXPECT_EQ(BatchFrontend::Snapshot(s),
            "--- screen ---\n"
            "╔═╗\n"
            "\n"
            "║ café ☺\n"
            "---\n");
  EXPECT_EQ(BatchFrontend::Snapshot(TextScreen{}), "--- screen ---\n---\n");
}

class BatchLogFixture : public BatchFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(BatchLogFixture, TheLogShowsEachScreenTheProgramWaitedOn) {
  Start("s12\r", GetParam());
  Console console(*front_);
  console.Write("DADOS OK ? <S/N>");
  EXPECT_EQ(console.ReadKey(), 's');
  console.Write("\r\nValor: ");
  std::string typed;
  while (console.Peek() != 13) {
    typed += static_cast<char>(console.Peek());
    console.Advance();
  }
  EXPECT_EQ(typed, "12");
  console.Delay(5000);  // skipped
  const RunEnd end = [&] {
    try {
      console.ReadKey();
    } catch (const RunEnd& e) {
      return e;
    }
    return RunEnd{};
  }();
  EXPECT_EQ(end.kind, RunEnd::Kind::InputEnded);
  front_->Finish(console.Screen(), end);
  // One screen per wait: the line's keys and their echo make no screens of their own, and
  // the final screen is already the last one shown.
  EXPECT_EQ(Log(),
            "--- screen ---\n"
            "DADOS OK ? <S/N>\n"
            "---\n"
            "--- screen ---\n"
            "DADOS OK ? <S/N>\n"
            "Valor:\n"
            "---\n"
            "--- screen ---\n"
            "DADOS OK ? <S/N>\n"
            "Valor: 12\n"
            "---\n"
            "--- end of input ---\n");
  console.Write("Runtime error 106 at 0000:0000.");
  front_->Finish(console.Screen(), end);
  front_->LogLine("Runtime error 106 at 0000:0000.");
  EXPECT_NE(Log().find("Valor: 12\nRuntime error 106 at 0000:0000.\n---\n"
                       "Runtime error 106 at 0000:0000.\n"),
            std::string::npos);
}

// Screens that change a few rows at a time, as the dialog's do, logged at each wait: the
// log holds each screen as Snapshot makes it from the whole screen.
TEST_P(BatchLogFixture, EachLoggedScreenIsTheWholeScreen) {
  Start(std::string(300, 'k'), GetParam());
  Console console(*front_);
  std::mt19937 random(7);
  const char pieces[][12] = {"\xC9\xCD\xCD\xBB", "abc", "caf\x82", "   ", "\xB0\xB1", "x", "\x01z"};
  std::string expected, last;
  for (int wait = 0; wait < 300; ++wait) {
    for (int change = static_cast<int>(random() % 4); change > 0; --change) {
      console.GotoXY(1 + static_cast<int>(random() % 78), 1 + static_cast<int>(random() % 24));
      console.Write(pieces[random() % std::size(pieces)]);
    }
    if (random() % 40 == 0) console.ClrScr();
    const std::string screen = BatchFrontend::Snapshot(console.Screen());
    if (screen != last) expected += screen;
    last = screen;
    EXPECT_EQ(console.ReadKey(), 'k');
  }
  front_->Finish(console.Screen(), RunEnd{});
  EXPECT_EQ(Log(), expected);
}

// In memory, and in a regular file, written without waiting for it.
INSTANTIATE_TEST_SUITE_P(LogKinds, BatchLogFixture, ::testing::Values(false, true));

// A log in a regular file is written in large pieces, but never kept back while the program
// waits for a key: whoever types may be reading it first.
TEST(BatchLogInAFile, IsWrittenOutBeforeTheProgramWaitsForAKey) {
  int keys[2];
  ASSERT_EQ(pipe(keys), 0);
  std::FILE* log = std::tmpfile();
  ASSERT_NE(log, nullptr);
  {
    BatchFrontend front(keys[0], log);
    Console console(front);
    console.Write("NOME DO ARQUIVO: ");
    int key = 0;
    std::thread typist([&] { key = console.ReadKey(); });
    // The screen reaches the file while the program waits; only then is the key typed.
    bool shown = false;
    for (int tries = 0; tries < 500 && !shown; ++tries) {
      shown = FileText(fileno(log)).find("NOME DO ARQUIVO:") != std::string::npos;
      if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(shown) << "the log was kept back while the program waited";
    ASSERT_EQ(write(keys[1], "a", 1), 1);
    typist.join();
    EXPECT_EQ(key, 'a');
  }
  close(keys[0]);
  close(keys[1]);
  std::fclose(log);
}

}  // namespace
}  // namespace vortan

// Lines of any length cost bounded memory: a line too long to hold is cleaned as it arrives, with the same
// result as cleaning it whole.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "agent/line_cleaning.h"
#include "agent/log_capture.h"
#include "core/utf8.h"

namespace orvane::agent {
namespace {

// What a line becomes when it is held whole: lossy UTF-8, then cleaning.
std::string cleaned_whole(const std::string& raw) { return clean_log_line(utf8::to_valid(raw)); }

std::string cleaned_in_pieces(const std::string& raw, const std::vector<std::size_t>& cuts) {
  LongLineCleaner cleaner;
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    cleaner.append(std::string_view(raw).substr(from, cut - from));
    from = cut;
  }
  cleaner.append(std::string_view(raw).substr(from));
  return cleaner.finish();
}

// Pieces of text that make the cleaner's decisions: markers whole and broken, subtypes good and bad,
// payloads, characters of every length, invalid and truncated sequences, CRs.
const std::vector<std::string> kPieces = {"data:image/", "data:image/png;base64,",
                                          "png",         "svg+xml",
                                          ";base64,",    ";base",
                                          ";",           "data:",
                                          "data",        "d",
                                          "QUJD",        "+/==",
                                          "AAAA",        "x",
                                          " ",           "-",
                                          ":",           "/",
                                          "é",           "€",
                                          "\U0001F600",  "\xE2\x82",
                                          "\xF0\x9F",    "\xC0\xAF",
                                          "\xFF",        "\xED\xA0\x80",
                                          "\r",          "DATA:IMAGE/png;base64,QQ"};

std::string random_line(std::mt19937& rng, std::size_t target) {
  std::uniform_int_distribution<std::size_t> pick(0, kPieces.size() - 1);
  std::uniform_int_distribution<int> bulk(0, 9);
  std::string line;
  while (line.size() < target) {
    if (bulk(rng) == 0) {
      // Long runs: plain text or a payload, so lines cross the cap in every state.
      line.append(std::uniform_int_distribution<std::size_t>(1, 9000)(rng), bulk(rng) < 5 ? 'A' : 'q');
    } else {
      line += kPieces[pick(rng)];
    }
  }
  return line;
}

std::vector<std::size_t> random_cuts(std::mt19937& rng, std::size_t size) {
  std::vector<std::size_t> cuts;
  std::uniform_int_distribution<std::size_t> step(1, 9000);
  for (std::size_t at = step(rng) % 7 + 1; at < size; at += step(rng) % (cuts.size() % 2 ? 5 : 9000) + 1)
    cuts.push_back(at);
  return cuts;
}

TEST(LongLineCleanerTest, MatchesCleaningTheWholeLineInAnyPieces) {
  const std::string b(20000, 'B');
  // Hand-picked lines at the edges, each cut at every position around the interesting places.
  const std::vector<std::string> lines = {
      "img data:image/png;base64," + std::string(1000, 'A') + " done",
      "data:image/data:image/png;base64,QQ==",
      "data:image/png;basedata:image/png;base64,XX",
      "x data:image/png;base64," + b + "data:image/gif;base64," + b + ":tail",
      std::string(16383, 'a') + "é" + "z",
      std::string(16382, 'a') + "€" + std::string(10, 'b'),
      std::string(16384, 'a') + "\xE2\x82",
      std::string(16385, 'a'),
      std::string(16383, 'a') + "\xFF\xFE" + b,
      "data:image/png;base64," + b + "\xF0\x9F\x98",
      "data:image/;base64,AAAA" + b,
      "data:image/svg+xml;charset=utf-8;base64," + b,
  };
  for (const auto& line : lines) {
    const std::string expected = cleaned_whole(line);
    for (std::size_t piece : {1u, 2u, 3u, 7u, 8192u}) {
      std::vector<std::size_t> cuts;
      for (std::size_t at = piece; at < line.size(); at += piece) cuts.push_back(at);
      ASSERT_EQ(cleaned_in_pieces(line, cuts), expected) << "piece " << piece << ": " << line.substr(0, 60);
    }
  }
}

TEST(LongLineCleanerTest, MatchesCleaningTheWholeLineOnRandomLines) {
  std::mt19937 rng(20240611);
  for (int round = 0; round < 400; ++round) {
    const std::size_t target = std::uniform_int_distribution<std::size_t>(0, 40000)(rng);
    const std::string line = random_line(rng, target);
    const std::string expected = cleaned_whole(line);
    ASSERT_EQ(cleaned_in_pieces(line, random_cuts(rng, line.size())), expected) << "round " << round;
  }
}

// The check that lets a line skip cleaning: whatever it passes, cleaning leaves as it is.
TEST(LongLineCleanerTest, ALineCleaningCannotChangeIsLeftAsItIs) {
  const std::string cap(kMaxDeliveredLineBytes, 'c');
  for (const auto& [line, may_change] : std::vector<std::pair<std::string, bool>>{
           {"", false},
           {"data:image", false},
           {"data:image/", true},
           {"data:image/png;base64,AAAA", true},
           {"see data:image/png;base64,AAAA here", true},
           {"at 12:30: data:imag/ image/ data: image/", false},
           {"xdata:image/", true},
           {"::::data:image/:", true},
           {cap, false},
           {cap + "c", true},
       }) {
    EXPECT_EQ(cleaning_may_change(line), may_change) << line.substr(0, 60);
    if (!may_change) {
      EXPECT_EQ(clean_log_line(line), line);
    }
  }
  std::mt19937 rng(11);
  for (int round = 0; round < 300; ++round) {
    const std::string line =
        utf8::to_valid(random_line(rng, std::uniform_int_distribution<std::size_t>(0, 400)(rng)));
    if (!cleaning_may_change(line)) {
      EXPECT_EQ(clean_log_line(line), line) << "round " << round;
    }
  }
}

// Through the splitter: every line, held or not, ends up as cleaning the whole line would leave it, in any
// read sizes; held lines come raw, longer ones already cleaned.
TEST(LineSplitterTest, LongLinesAreCleanedAsTheyArriveAndTheRestStayRaw) {
  std::mt19937 rng(7);
  for (int round = 0; round < 60; ++round) {
    std::vector<std::string> lines;
    std::string stream;
    const int count = std::uniform_int_distribution<int>(1, 8)(rng);
    for (int i = 0; i < count; ++i) {
      const bool long_one = std::uniform_int_distribution<int>(0, 2)(rng) == 0;
      std::string line =
          random_line(rng, long_one ? 30000 : std::uniform_int_distribution<std::size_t>(0, 300)(rng));
      // Only a CR right before the LF goes; the splitter's own rule, tested elsewhere.
      while (!line.empty() && line.back() == '\r') line.pop_back();
      for (char& c : line)
        if (c == '\n') c = ' ';
      stream += line + (i % 2 ? "\r\n" : "\n");
      lines.push_back(line);
    }
    std::vector<std::string> got;
    LineSplitter splitter;
    auto sink = [&](CapturedLine line) {
      if (!line.cleaned) {
        EXPECT_LE(line.text.size(), kMaxHeldLineBytes);
        got.push_back(cleaned_whole(std::string(line.text)));
      } else {
        got.emplace_back(line.text);
      }
    };
    std::size_t at = 0;
    for (std::size_t cut : random_cuts(rng, stream.size())) {
      splitter.feed(stream.data() + at, cut - at, sink);
      at = cut;
    }
    splitter.feed(stream.data() + at, stream.size() - at, sink);
    splitter.finish(sink);
    ASSERT_EQ(got.size(), lines.size()) << "round " << round;
    for (std::size_t i = 0; i < lines.size(); ++i)
      ASSERT_EQ(got[i], cleaned_whole(lines[i])) << round << "/" << i;
  }
}

TEST(LineSplitterTest, ALongLineEndingInACarriageReturnKeepsItOnlyWithoutALineFeed) {
  const std::string body(20000, 'r');
  for (const auto& [stream, last] :
       {std::pair<std::string, char>{body + "\r\n", 'r'}, std::pair<std::string, char>{body + "\r", '\r'},
        std::pair<std::string, char>{body + "\r\r\n", '\r'}}) {
    for (std::size_t piece : {1u, 8192u, 20001u}) {
      struct Kept {
        std::string text;
        bool cleaned;
      };
      std::vector<Kept> got;
      LineSplitter splitter;
      // The line handed over is a view for the call only: kept as a copy.
      auto sink = [&](CapturedLine line) { got.push_back(Kept{std::string(line.text), line.cleaned}); };
      for (std::size_t at = 0; at < stream.size(); at += piece)
        splitter.feed(stream.data() + at, std::min(piece, stream.size() - at), sink);
      splitter.finish(sink);
      ASSERT_EQ(got.size(), 1u);
      EXPECT_TRUE(got[0].cleaned);
      const std::string raw = stream.substr(0, stream.back() == '\n' ? stream.size() - 2 : stream.size());
      EXPECT_EQ(got[0].text, cleaned_whole(raw)) << "piece " << piece;
      EXPECT_EQ(raw.back(), last);
    }
  }
}

}  // namespace
}  // namespace orvane::agent

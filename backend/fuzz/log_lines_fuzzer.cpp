// The agent's output split into lines and cleaned, fed in chunks whose sizes the input decides. Whatever
// the chunking, the same lines come out: a line short enough to hold arrives as its raw bytes, a longer one
// already cleaned, and either way the delivered text is what cleaning the whole line gives. Delivered
// lines are valid UTF-8 and never longer than the cap plus the truncation marker.
//
// Input: one byte seeding the chunk sizes, one byte choosing how often the rest is repeated (so that
// lines far longer than the cap are reached), then the output itself.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "agent/line_cleaning.h"
#include "agent/log_capture.h"
#include "core/utf8.h"

namespace {

using namespace orvane;
using namespace orvane::agent;

// Room for two lines longer than the cap.
constexpr std::size_t kMaxStreamBytes = 40000;
constexpr std::size_t kRepeats[] = {1, 1, 1, 2, 5, 60, 700, 2000};
// "...[TRUNCATED:<count> bytes]" with the longest count.
constexpr std::size_t kMaxMarkerBytes =
    std::string_view("...[TRUNCATED:").size() + 20 + std::string_view(" bytes]").size();

void fail(const char* what, std::size_t line, const std::string& detail) {
  std::fprintf(stderr, "%s (line %zu): %.300s\n", what, line, detail.c_str());
  std::abort();
}

// The lines by the splitter's rule, straightforwardly: LF ends a line and one CR before it is dropped; a
// last line without LF counts. `held` is the size the splitter measures (the CR included).
struct ReferenceLine {
  std::string raw;
  std::size_t held;
};

std::vector<ReferenceLine> reference_lines(std::string_view stream) {
  std::vector<ReferenceLine> lines;
  std::size_t start = 0;
  while (start < stream.size()) {
    std::size_t lf = stream.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.push_back({std::string(stream.substr(start)), stream.size() - start});
      break;
    }
    std::string raw(stream.substr(start, lf - start));
    const std::size_t held = raw.size();
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    lines.push_back({std::move(raw), held});
    start = lf + 1;
  }
  return lines;
}

// A line as the splitter handed it over, kept (the splitter hands a view for the call only).
struct SplitLine {
  std::string text;
  bool cleaned;
};

// Feeds `stream` in pieces whose sizes follow from `seed` (0: all at once), from single bytes to more than
// the cap.
std::vector<SplitLine> split(std::string_view stream, std::uint32_t seed) {
  std::vector<SplitLine> out;
  LineSplitter splitter;
  auto sink = [&](CapturedLine line) { out.push_back(SplitLine{std::string(line.text), line.cleaned}); };
  std::size_t at = 0;
  std::uint32_t state = seed * 2654435761u + 1;
  while (at < stream.size()) {
    std::size_t size = stream.size();
    if (seed != 0) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      switch (state % 4) {
        case 0:
          size = 1 + state / 4 % 4;
          break;
        case 1:
          size = 1 + state / 4 % 200;
          break;
        case 2:
          size = 1 + state / 4 % (kMaxDeliveredLineBytes + 10);
          break;
        default:
          size = kMaxDeliveredLineBytes - 3 + state / 4 % 8;
          break;
      }
    }
    size = std::min(size, stream.size() - at);
    splitter.feed(stream.data() + at, size, sink);
    at += size;
  }
  splitter.finish(sink);
  return out;
}

std::string delivered(const SplitLine& line) {
  return line.cleaned ? line.text : clean_log_line(utf8::to_valid(line.text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint32_t seed = data[0];
  const std::size_t repeats = kRepeats[data[1] % 8];
  std::string_view unit(reinterpret_cast<const char*>(data + 2), size - 2);
  std::string stream;
  for (std::size_t i = 0; i < repeats && stream.size() + unit.size() <= kMaxStreamBytes; ++i) stream += unit;

  const auto expected = reference_lines(stream);
  const auto lines = split(stream, seed);
  if (lines.size() != expected.size()) {
    fail("line count differs", expected.size(), std::to_string(lines.size()) + " split");
  }
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& want = expected[i];
    const auto& got = lines[i];
    if (got.cleaned != (want.held > kMaxHeldLineBytes)) fail("held or cleaned the wrong way", i, want.raw);
    if (!got.cleaned && got.text != want.raw) fail("held line differs from its bytes", i, got.text);
    const std::string text = delivered(got);
    if (text != clean_log_line(utf8::to_valid(want.raw)))
      fail("delivered text differs from cleaning it whole", i, text);
    if (!utf8::is_valid(text)) fail("delivered text is not UTF-8", i, text);
    if (text.size() > kMaxDeliveredLineBytes + kMaxMarkerBytes) fail("delivered line too long", i, text);
  }
  return 0;
}

#include "sdk/network/content_decoder.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>

#include "sdk/foundation/ascii_case.h"
#include "sdk/foundation/http_header_fields.h"

namespace sdk {
namespace {

// What one stage hands the next at a time.
constexpr size_t kPieceBytes = 64 * 1024;

enum class Coding { kGzip, kDeflate };

std::string LowerTrimmed(std::string_view text) { return sdk::AsciiLowercase(sdk::TrimHTTPWhitespace(text)); }

}  // namespace

bool DecodedBeyondBound(uint64_t decoded, uint64_t coded) {
  return decoded > kRatioCheckedFromBytes && decoded / std::max<uint64_t>(coded, 1) > kMaxDecodedRatio;
}

struct ContentDecoder::Stage {
  explicit Stage(Coding c) : coding(c) {
    // gzip also takes zlib data, as clients commonly do.
    inflateInit2(&stream, coding == Coding::kGzip ? 15 + 32 : 15);
  }
  ~Stage() { inflateEnd(&stream); }

  size_t available() const { return in.size() - position; }

  const Coding coding;
  z_stream stream{};
  std::string in;  // coded bytes of this stage; taken from `position` on
  size_t position = 0;
  bool started = false;  // inflate has seen bytes
  bool ended = false;    // the coded stream is complete; later bytes are ignored
  bool full = false;     // the last inflate filled its output: more may wait inside zlib
};

ContentDecoder::ContentDecoder() = default;
ContentDecoder::~ContentDecoder() = default;

std::unique_ptr<ContentDecoder> ContentDecoder::create(std::string_view contentEncoding, bool* unsupported) {
  if (unsupported) *unsupported = false;
  std::vector<Coding> codings;
  size_t start = 0;
  while (start <= contentEncoding.size()) {
    size_t comma = contentEncoding.find(',', start);
    std::string name = LowerTrimmed(
        contentEncoding.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (name == "gzip" || name == "x-gzip") {
      codings.push_back(Coding::kGzip);
    } else if (name == "deflate") {
      codings.push_back(Coding::kDeflate);
    } else if (!name.empty() && name != "identity") {
      if (unsupported) *unsupported = true;
      return nullptr;
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (codings.size() > kMaxCodings) {
    if (unsupported) *unsupported = true;
    return nullptr;
  }
  if (codings.empty()) return nullptr;
  std::unique_ptr<ContentDecoder> decoder(new ContentDecoder());
  // Listed in the order applied: the last one is undone first.
  for (auto it = codings.rbegin(); it != codings.rend(); ++it) decoder->stages_.push_back(std::make_unique<Stage>(*it));
  return decoder;
}

void ContentDecoder::write(std::string_view coded) {
  Stage& first = *stages_.front();
  if (first.position == first.in.size()) {
    first.in.clear();
    first.position = 0;
  }
  first.in.append(coded);
  coded_ += coded.size();
  pending_ = true;
}

ContentDecoder::Result ContentDecoder::read(std::string& out, size_t limit) {
  size_t before = out.size();
  Result result = pull(stages_.size() - 1, out, limit);
  decoded_ += out.size() - before;
  pending_ = result == Result::kOutput;
  return result;
}

ContentDecoder::Result ContentDecoder::pull(size_t index, std::string& out, size_t limit) {
  Stage& stage = *stages_[index];
  const size_t before = out.size();
  while (out.size() - before < limit) {
    if (stage.available() == 0 && !stage.full) {
      if (index == 0) break;
      stage.in.clear();
      stage.position = 0;
      Result got = pull(index - 1, stage.in, kPieceBytes);
      if (got == Result::kError) return got;
      if (stage.in.empty()) break;
    }
    if (stage.ended) {
      // Whatever follows the end is ignored, and nothing before it is decoded any more.
      stage.position = stage.in.size();
      stage.full = false;
      break;
    }
    // A zlib header is two bytes: wait for both, so that data without one can be told.
    if (stage.coding == Coding::kDeflate && !stage.started && stage.available() < 2) {
      if (index == 0) break;
      std::string more;
      Result got = pull(index - 1, more, kPieceBytes);
      if (got == Result::kError) return got;
      if (more.empty()) break;
      stage.in.append(more);
      continue;
    }
    size_t room = limit - (out.size() - before);
    size_t at = out.size();
    out.resize(at + room);
    z_stream& z = stage.stream;
    z.next_in = reinterpret_cast<Bytef*>(stage.in.data() + stage.position);
    z.avail_in = uInt(std::min<size_t>(stage.available(), 1u << 30));
    z.next_out = reinterpret_cast<Bytef*>(out.data() + at);
    z.avail_out = uInt(room);
    const size_t startPosition = stage.position;
    int status = inflate(&z, Z_NO_FLUSH);
    size_t taken = stage.available() - z.avail_in;
    size_t produced = room - z.avail_out;
    out.resize(at + produced);
    stage.position += taken;
    if (status == Z_DATA_ERROR && stage.coding == Coding::kDeflate && !stage.started) {
      // No zlib header: raw deflate data, from its first byte.
      inflateEnd(&z);
      z = z_stream{};
      if (inflateInit2(&z, -15) != Z_OK) return Result::kError;
      stage.position = startPosition;
      stage.started = true;
      continue;
    }
    stage.started = true;
    if (status == Z_STREAM_END) {
      stage.ended = true;
      stage.full = false;
      continue;
    }
    if (status != Z_OK && status != Z_BUF_ERROR) return Result::kError;
    stage.full = z.avail_out == 0;
    if (produced == 0 && taken == 0 && !stage.full) {
      // zlib wants more than is here.
      if (index == 0) break;
      std::string more;
      Result got = pull(index - 1, more, kPieceBytes);
      if (got == Result::kError) return got;
      if (more.empty()) break;
      stage.in.erase(0, stage.position);
      stage.position = 0;
      stage.in.append(more);
    }
  }
  return out.size() > before ? Result::kOutput : Result::kNeedInput;
}

}  // namespace sdk

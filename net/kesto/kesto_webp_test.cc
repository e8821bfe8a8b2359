#include "net/kesto/kesto_webp.h"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <png.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/kesto/kesto_image_encoder.h"
#include "net/kesto/testing/webp_reply_protocol.h"
#include "net/loading/url_response_zarvo.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/url_request.h"

namespace zarvo {
namespace {

namespace fs = std::filesystem;

// --- Pictures ---

struct Picture {
  int width = 0, height = 0, channels = 0;
  std::vector<uint8_t> pixels;  // rows of width * channels bytes
};

// Smooth colour gradients under a pattern of brightness edges: what photos have.
Picture MakePicture(int width, int height, int channels) {
  Picture p{width, height, channels, std::vector<uint8_t>(size_t(width) * height * channels)};
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      uint8_t* px = &p.pixels[(size_t(y) * width + x) * channels];
      int edge = ((x / 16 + y / 16) % 2) ? 40 : 0;
      px[0] = uint8_t(20 + x * 180 / std::max(1, width - 1) + edge);
      px[1] = uint8_t(20 + y * 180 / std::max(1, height - 1) + edge);
      px[2] = uint8_t(110 + edge);
      if (channels == 4) px[3] = uint8_t(std::min(255, 64 + (x + y) / 2));
    }
  return p;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

std::string PamOf(const Picture& p) {
  std::string out = "P7\nWIDTH " + std::to_string(p.width) + "\nHEIGHT " + std::to_string(p.height) + "\nDEPTH " +
                    std::to_string(p.channels) + "\nMAXVAL 255\nTUPLTYPE " + (p.channels == 4 ? "RGB_ALPHA" : "RGB") +
                    "\nENDHDR\n";
  return out + std::string(p.pixels.begin(), p.pixels.end());
}

// A PAM or binary PPM of 8-bit samples, as dwebp writes them.
Picture ParseNetpbm(const std::string& bytes) {
  Picture p;
  std::istringstream in(bytes);
  std::string magic;
  in >> magic;
  if (magic == "P7") {
    std::string key;
    while (in >> key && key != "ENDHDR") {
      if (key == "WIDTH")
        in >> p.width;
      else if (key == "HEIGHT")
        in >> p.height;
      else if (key == "DEPTH")
        in >> p.channels;
      else
        in.ignore(1 << 20, '\n');
    }
  } else if (magic == "P6") {
    int maxval;
    in >> p.width >> p.height >> maxval;
    p.channels = 3;
  }
  in.get();
  size_t size = size_t(p.width) * p.height * p.channels;
  p.pixels.resize(size);
  in.read(reinterpret_cast<char*>(p.pixels.data()), std::streamsize(size));
  if (size_t(in.gcount()) != size) p.pixels.clear();
  return p;
}

Picture DecodePNG(const std::string& bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Picture p;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return p;
  image.format = PNG_FORMAT_RGBA;
  p = {int(image.width), int(image.height), 4, std::vector<uint8_t>(PNG_IMAGE_SIZE(image))};
  if (!png_image_finish_read(&image, nullptr, p.pixels.data(), 0, nullptr)) p.pixels.clear();
  return p;
}

Picture DecodeJPEG(const std::string& bytes) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  Picture p;
  if (jpeg_read_header(&cinfo, TRUE) == JPEG_HEADER_OK) {
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    p = {int(cinfo.output_width), int(cinfo.output_height), 3,
         std::vector<uint8_t>(size_t(cinfo.output_width) * cinfo.output_height * 3)};
    while (cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW row = &p.pixels[size_t(cinfo.output_scanline) * cinfo.output_width * 3];
      jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
  }
  jpeg_destroy_decompress(&cinfo);
  return p;
}

double PSNR(const Picture& a, const Picture& b) {
  double sum = 0;
  for (size_t i = 0; i < a.pixels.size(); i++) {
    double d = double(a.pixels[i]) - double(b.pixels[i]);
    sum += d * d;
  }
  double mse = sum / double(a.pixels.size());
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// WebP files made by cwebp and decoded by dwebp, the reference decoder, in a folder of
// the test's own.
class WebPTools {
 public:
  WebPTools() {
    char pattern[] = "/tmp/kesto_webp_test.XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  ~WebPTools() { fs::remove_all(dir_); }

  // cwebp of the picture with its options; empty when cwebp failed.
  std::string encode(const Picture& picture, const std::string& options, const std::string& name) {
    WriteFile(dir_ / (name + ".pam"), PamOf(picture));
    fs::path out = dir_ / (name + ".webp");
    if (!run("cwebp -quiet " + options + " " + (dir_ / (name + ".pam")).string() + " -o " + out.string())) return {};
    return ReadFile(out);
  }
  // dwebp's pixels of the file: RGBA (-pam) or RGB (-ppm).
  Picture decode(const std::string& webp, bool alpha, const std::string& name) {
    fs::path in = dir_ / (name + ".ref.webp"), out = dir_ / (name + (alpha ? ".pam" : ".ppm"));
    WriteFile(in, webp);
    if (!run("dwebp -quiet " + in.string() + (alpha ? " -pam" : " -ppm") + " -o " + out.string())) return {};
    return ParseNetpbm(ReadFile(out));
  }
  std::string cjpeg95(const Picture& rgb, const std::string& name) {
    fs::path in = dir_ / (name + ".ppm"), out = dir_ / (name + ".jpg");
    WriteFile(in, "P6\n" + std::to_string(rgb.width) + " " + std::to_string(rgb.height) + "\n255\n" +
                      std::string(rgb.pixels.begin(), rgb.pixels.end()));
    if (!run("cjpeg -quality 95 -outfile " + out.string() + " " + in.string())) return {};
    return ReadFile(out);
  }

 private:
  static bool run(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()) == 0; }
  fs::path dir_;
};

// --- The protocol the re-encoder works for ---

const char kURL[] = "http://images.example/picture.webp";

sdk::HTTPHeaderFields ReplyFields(const std::string& type, size_t length) {
  return {{"status", "200 OK"},
          {"version", "HTTP/1.1"},
          {"content-type", type},
          {"content-length", std::to_string(length)},
          {"x-extra", "kept"}};
}

struct Load {
  std::shared_ptr<RecordingProtocolClient> client = std::make_shared<RecordingProtocolClient>();
  std::shared_ptr<WebPReplyProtocolStandIn> protocol =
      std::make_shared<WebPReplyProtocolStandIn>(sdk::URLRequest(sdk::URL::URLWithString(kURL)), client);
  std::vector<std::string> log;
  std::mutex logMutex;

  Load() {
    sdk::Log::setSink([this](const std::string& line) {
      std::lock_guard<std::mutex> lock(logMutex);
      log.push_back(line);
    });
  }
  ~Load() { sdk::Log::setSink(nullptr); }

  // The bytes in pieces of the given sizes, the last size repeated.
  void feed(const std::string& bytes, const std::vector<size_t>& sizes) {
    size_t at = 0;
    for (size_t i = 0; at < bytes.size(); i++) {
      size_t n = std::min(sizes[std::min(i, sizes.size() - 1)], bytes.size() - at);
      protocol->body(bytes.substr(at, n));
      at += n;
    }
  }
};

class KestoWebPTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    tools_ = new WebPTools();
    Picture rgba = MakePicture(403, 277, 4), rgb = MakePicture(403, 277, 3);
    alphaWebP_ = new std::string(tools_->encode(rgba, "-q 80", "alpha"));
    opaqueWebP_ = new std::string(tools_->encode(rgb, "-q 80", "opaque"));
  }
  static void TearDownTestSuite() {
    delete tools_;
    delete alphaWebP_;
    delete opaqueWebP_;
  }
  void SetUp() override {
    ASSERT_FALSE(alphaWebP_->empty()) << "cwebp (package webp) is needed to make the test pictures";
    ASSERT_FALSE(opaqueWebP_->empty());
  }

  static WebPTools* tools_;
  static std::string* alphaWebP_;
  static std::string* opaqueWebP_;
};

WebPTools* KestoWebPTest::tools_ = nullptr;
std::string* KestoWebPTest::alphaWebP_ = nullptr;
std::string* KestoWebPTest::opaqueWebP_ = nullptr;

TEST_F(KestoWebPTest, ProbeOfTheFirstBytes) {
  WebPBitstreamFeatures features;
  struct Case {
    std::string bytes;
    int expected;
  } cases[] = {
      {"", VP8_STATUS_NOT_ENOUGH_DATA},
      {alphaWebP_->substr(0, 11), VP8_STATUS_NOT_ENOUGH_DATA},
      {alphaWebP_->substr(0, 12), VP8_STATUS_NOT_ENOUGH_DATA},  // RIFF and WEBP, but no chunk yet
      {std::string("GIF89a\x01\x00\x01\x00\x00\x00", 12), VP8_STATUS_BITSTREAM_ERROR},
      {std::string("RIFF\x10\x00\x00\x00WAVEfmt ", 16), VP8_STATUS_BITSTREAM_ERROR},
      {*alphaWebP_, VP8_STATUS_OK},
  };
  for (const Case& c : cases)
    EXPECT_EQ(probeWebPHeader(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), &features), c.expected)
        << testing::PrintToString(c.bytes);
  ASSERT_EQ(probeWebPHeader(reinterpret_cast<const uint8_t*>(alphaWebP_->data()), alphaWebP_->size(), &features),
            VP8_STATUS_OK);
  EXPECT_EQ(features.width, 403);
  EXPECT_EQ(features.height, 277);
  EXPECT_TRUE(features.has_alpha);
}

// Both kinds of picture, declared WebP or octet-stream, in pieces of many sizes (the first
// piece too short to probe in some): the web view gets PNG or JPEG, never WebP.
TEST_F(KestoWebPTest, ReencodesAsTheBytesArrive) {
  Picture referenceRGBA = tools_->decode(*alphaWebP_, true, "alpha");
  Picture referenceRGB = tools_->decode(*opaqueWebP_, false, "opaque");
  ASSERT_FALSE(referenceRGBA.pixels.empty());
  ASSERT_FALSE(referenceRGB.pixels.empty());
  std::string expectedJPEG = tools_->cjpeg95(referenceRGB, "opaque");

  const std::vector<std::vector<size_t>> splits = {{1}, {5, 7, 100}, {11, 2048}, {4096}, {1 << 20}};
  for (bool alpha : {true, false})
    for (const char* type : {"image/webp", "application/octet-stream"})
      for (const auto& split : splits) {
        SCOPED_TRACE(std::string(alpha ? "alpha " : "opaque ") + type + " first piece " + std::to_string(split[0]));
        const std::string& file = alpha ? *alphaWebP_ : *opaqueWebP_;
        Load load;
        load.protocol->reply(ReplyFields(type, file.size()));
        load.feed(file, split);
        load.protocol->end();

        EXPECT_EQ(load.client->events, (std::vector<std::string>{"response", "data", "finish"}));
        const sdk::HTTPURLResponse* http = load.client->response ? load.client->response->asHTTP() : nullptr;
        ASSERT_TRUE(http);
        EXPECT_EQ(http->statusCode(), 200);
        EXPECT_EQ(http->url().absoluteString(), kURL);
        EXPECT_EQ(load.client->header("Content-Type"), alpha ? "image/png" : "image/jpeg");
        EXPECT_EQ(load.client->header("Content-Length"), "(none)");
        EXPECT_EQ(load.client->header("X-Extra"), "kept");
        EXPECT_TRUE(isResponseFromKesto(http));
        if (alpha) {
          Picture png = DecodePNG(load.client->body);
          EXPECT_EQ(png.width, referenceRGBA.width);
          EXPECT_EQ(png.height, referenceRGBA.height);
          EXPECT_TRUE(png.pixels == referenceRGBA.pixels) << "PNG pixels differ from dwebp's";
        } else {
          Picture jpeg = DecodeJPEG(load.client->body);
          ASSERT_EQ(jpeg.pixels.size(), referenceRGB.pixels.size());
          EXPECT_GE(PSNR(jpeg, referenceRGB), 38.0);
          // The same compressor settings as cjpeg at quality 95, from the same pixels.
          EXPECT_TRUE(load.client->body == expectedJPEG) << "JPEG differs from cjpeg -quality 95";
          for (size_t piece : load.client->pieces) EXPECT_LE(piece, kKestoEncoderBufferSize);
        }
        EXPECT_TRUE(load.log.empty());
      }
}

TEST_F(KestoWebPTest, ShortFirstPieceIsHeldBackUntilTheHeaderCanBeProbed) {
  Load load;
  load.protocol->reply(ReplyFields("image/webp", alphaWebP_->size()));
  load.protocol->body(alphaWebP_->substr(0, 7));
  EXPECT_TRUE(load.client->events.empty());
  EXPECT_EQ(load.protocol->webp().status(), VP8_STATUS_NOT_ENOUGH_DATA);
  load.protocol->body(alphaWebP_->substr(7, 5));
  EXPECT_TRUE(load.client->events.empty());
  load.protocol->body(alphaWebP_->substr(12));
  load.protocol->end();
  EXPECT_EQ(load.client->events, (std::vector<std::string>{"response", "data", "finish"}));
  EXPECT_EQ(DecodePNG(load.client->body).pixels, tools_->decode(*alphaWebP_, true, "held").pixels);
}

// Rows reach the client while the reply is still coming; a reply cut short then fails.
TEST_F(KestoWebPTest, TruncatedPictureFailsAfterRowsWereDelivered) {
  for (bool alpha : {true, false}) {
    SCOPED_TRACE(alpha ? "alpha" : "opaque");
    const std::string& file = alpha ? *alphaWebP_ : *opaqueWebP_;
    Load load;
    load.protocol->reply(ReplyFields("image/webp", file.size()));
    load.feed(file.substr(0, file.size() * 3 / 4), {64});
    EXPECT_EQ(load.client->events, (std::vector<std::string>{"response", "data"}));
    EXPECT_EQ(load.protocol->webp().status(), VP8_STATUS_SUSPENDED);
    size_t delivered = load.client->body.size();
    load.protocol->end();
    EXPECT_EQ(load.client->events, (std::vector<std::string>{"response", "data", "fail"}));
    EXPECT_EQ(load.client->error.domain(), "");
    EXPECT_EQ(load.client->error.code(), 0);
    EXPECT_EQ(load.client->body.size(), delivered);
  }
}

TEST_F(KestoWebPTest, BytesAfterTheCompletePictureAreDropped) {
  Load plain, trailing;
  for (Load* load : {&plain, &trailing}) {
    load->protocol->reply(ReplyFields("image/webp", opaqueWebP_->size()));
    load->protocol->body(*opaqueWebP_);
  }
  EXPECT_EQ(trailing.protocol->webp().status(), VP8_STATUS_OK);
  trailing.protocol->body("trailing bytes that are no part of the picture");
  plain.protocol->end();
  trailing.protocol->end();
  EXPECT_EQ(trailing.client->events, (std::vector<std::string>{"response", "data", "finish"}));
  EXPECT_TRUE(trailing.client->body == plain.client->body);
}

// An octet-stream reply that is no WebP image reaches the client byte for byte, with its
// own headers and the marker; so does one too short to probe.
TEST_F(KestoWebPTest, OctetStreamThatIsNoWebPIsDeliveredUnchanged) {
  std::string gif = "GIF89a" + std::string(300, '\x5a') + std::string("\x00\xff\x01", 3);
  struct Case {
    std::string bytes;
    std::vector<size_t> split;
  } cases[] = {
      {gif, {3, 4, 50}},                                     // the first piece too short to probe
      {gif, {1 << 20}},                                      // all at once
      {std::string("RIFF\0\0\0\0WAVE", 12) + gif, {12, 1}},  // RIFF, but not WEBP
      {"short", {2}},                                        // ends before 12 bytes came
      {alphaWebP_->substr(0, 11), {11}},                     // a WebP too short to probe
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes.substr(0, 16)));
    Load load;
    load.protocol->reply(ReplyFields("application/octet-stream", c.bytes.size()));
    load.feed(c.bytes, c.split);
    load.protocol->end();
    EXPECT_EQ(load.client->events, (std::vector<std::string>{"response", "data", "finish"}));
    EXPECT_TRUE(load.client->body == c.bytes);
    EXPECT_EQ(load.client->header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(load.client->header("Content-Length"), std::to_string(c.bytes.size()));
    EXPECT_EQ(load.client->header("X-Extra"), "kept");
    EXPECT_TRUE(isResponseFromKesto(load.client->response.get()));
    EXPECT_EQ(load.protocol->webp().webp(), KestoWebPReencoder::kWebPNone);
  }
}

// A VP8L header of the given size: what the probe needs of a lossless picture.
std::string LosslessHeader(uint32_t width, uint32_t height) {
  uint32_t bits = (width - 1) | ((height - 1) << 14) | (1u << 28);  // alpha used, version 0
  std::string chunk = std::string("VP8L") + std::string("\x05\x00\x00\x00", 4) + '\x2f';
  for (int i = 0; i < 4; i++) chunk += char(bits >> (8 * i));
  chunk += '\0';  // padding to an even size
  uint32_t riffSize = uint32_t(4 + chunk.size());
  std::string riff = "RIFF";
  for (int i = 0; i < 4; i++) riff += char(riffSize >> (8 * i));
  return riff + "WEBP" + chunk;
}

// Declared WebP that is not, and headers beyond the pixel cap, fail with the decoder's
// status in the log and no response; nothing of the picture is allocated.
TEST_F(KestoWebPTest, RefusedPicturesFailTheLoad) {
  WebPBitstreamFeatures features;
  std::string small = LosslessHeader(100, 50);
  ASSERT_EQ(probeWebPHeader(reinterpret_cast<const uint8_t*>(small.data()), small.size(), &features), VP8_STATUS_OK);
  ASSERT_EQ(features.width, 100);
  ASSERT_EQ(features.height, 50);

  struct Case {
    std::string type;
    std::string bytes;
    int status;
  } cases[] = {
      {"image/webp", "GIF89a and more bytes", VP8_STATUS_BITSTREAM_ERROR},
      {"image/webp", LosslessHeader(16383, 16383), VP8_STATUS_OUT_OF_MEMORY},
      {"image/webp", LosslessHeader(8193, 8192), VP8_STATUS_OUT_OF_MEMORY},
      {"application/octet-stream", LosslessHeader(16383, 9000), VP8_STATUS_OUT_OF_MEMORY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type + " " + std::to_string(c.status));
    Load load;
    load.protocol->reply(ReplyFields(c.type, c.bytes.size()));
    load.protocol->body(c.bytes);
    EXPECT_EQ(load.client->events, (std::vector<std::string>{"fail"}));
    EXPECT_EQ(load.log, (std::vector<std::string>{"webp_error " + std::to_string(c.status) + " for " + kURL}));
    // Later bytes reaching the re-encoder fail again; nothing of the picture is made.
    load.protocol->webp().receivedWebPData(reinterpret_cast<const uint8_t*>("more"), 4, nullptr);
    EXPECT_TRUE(load.protocol->webp().finishWebPData());
    EXPECT_EQ(load.client->events, (std::vector<std::string>{"fail"}));
    EXPECT_EQ(load.client->body, "");
  }
}

// --- The encoders on their own ---

// Encodes the picture through the encoder in bands of rows; the output, or empty when a
// step failed.
template <typename Make>
std::string EncodeInBands(const Picture& p, Make make, int band, std::vector<size_t>* pieces) {
  std::string out;
  auto encoder = make(uint32_t(p.width), uint32_t(p.height), [&](const uint8_t* bytes, size_t count) {
    out.append(reinterpret_cast<const char*>(bytes), count);
    pieces->push_back(count);
  });
  if (!encoder || !encoder->start()) return {};
  int stride = p.width * p.channels;
  for (int y = 0; y < p.height;) {
    int n = std::min(band, p.height - y);
    if (encoder->writeRGB(&p.pixels[size_t(y) * stride], n, y + n == p.height, stride) != n) return {};
    y += n;
  }
  if (!encoder->finish()) return {};
  return out;
}

TEST(KestoImageEncoderTest, PNGIsLosslessRGBAInStoredDeflateBlocks) {
  Picture p = MakePicture(300, 41, 4);
  std::vector<size_t> pieces;
  std::string png = EncodeInBands(p, PNGEncoder::pngEncoderWithWidth, 7, &pieces);
  ASSERT_FALSE(png.empty());
  Picture back = DecodePNG(png);
  EXPECT_EQ(back.width, 300);
  EXPECT_EQ(back.height, 41);
  EXPECT_TRUE(back.pixels == p.pixels);
  // Colour type 6 at 8 bits, and a zlib stream at level 0 (its header says "fastest",
  // and the data is no smaller than the rows).
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  EXPECT_EQ(uint8_t(png[24]), 8);
  EXPECT_EQ(uint8_t(png[25]), 6);
  size_t idat = png.find("IDAT");
  ASSERT_NE(idat, std::string::npos);
  EXPECT_EQ(uint8_t(png[idat + 4]), 0x78);
  EXPECT_EQ(uint8_t(png[idat + 5]), 0x01);
  EXPECT_GT(png.size(), p.pixels.size());
  // Small writes gather in the buffer: only the buffer's own pieces and large writes of
  // the library go on, never a flood of small ones.
  size_t small = 0;
  for (size_t piece : pieces) small += piece < kKestoEncoderBufferSize;
  EXPECT_LE(small, 2u) << "pieces: " << pieces.size();
}

TEST(KestoImageEncoderTest, JPEGIsRGBAtQuality95InSmallPieces) {
  Picture p = MakePicture(130, 90, 3);
  std::vector<size_t> pieces;
  std::string jpeg = EncodeInBands(p, JPEGEncoder::jpegEncoderWithWidth, 16, &pieces);
  ASSERT_FALSE(jpeg.empty());
  Picture back = DecodeJPEG(jpeg);
  ASSERT_EQ(back.width, 130);
  EXPECT_GE(PSNR(back, p), 38.0);
  for (size_t i = 0; i < pieces.size(); i++) {
    EXPECT_LE(pieces[i], kKestoEncoderBufferSize);
    if (i + 1 < pieces.size()) {
      EXPECT_EQ(pieces[i], kKestoEncoderBufferSize);
    }
  }
  WebPTools tools;
  EXPECT_TRUE(jpeg == tools.cjpeg95(p, "bands")) << "JPEG differs from cjpeg -quality 95";
}

// What the libraries refuse ends in a failure of the call and its message, never in the
// end of the process.
TEST(KestoImageEncoderTest, LibraryErrorsAreReturned) {
  auto sink = [](const uint8_t*, size_t) {};
  EXPECT_EQ(PNGEncoder::pngEncoderWithWidth(0, 10, sink), nullptr);
  EXPECT_EQ(PNGEncoder::pngEncoderWithWidth(10, 0x80000000u, sink), nullptr);

  for (uint32_t width : {0u, 70000u}) {
    auto jpeg = JPEGEncoder::jpegEncoderWithWidth(width, 10, sink);
    ASSERT_TRUE(jpeg);
    EXPECT_FALSE(jpeg->start());
    EXPECT_FALSE(jpeg->lastError().empty());
    uint8_t row[64] = {};
    EXPECT_EQ(jpeg->writeRGB(row, 1, true, 64), -1);
    EXPECT_FALSE(jpeg->finish());
  }
  // Rows before the start are out of order for the library.
  auto early = JPEGEncoder::jpegEncoderWithWidth(8, 8, sink);
  uint8_t row[24] = {};
  EXPECT_EQ(early->writeRGB(row, 1, false, 24), -1);
  EXPECT_FALSE(early->lastError().empty());
}

}  // namespace
}  // namespace zarvo

/*
 * Turns decoded pixel rows into PNG or JPEG bytes by driving libpng and libjpeg. A factory sets up
 * the library state; the caller then runs start, writeRGB as rows arrive, and finish, in that
 * order. Bytes go from the library through its write hooks, mostly by way of a 2048-byte buffer,
 * to output() and the callback. A library error longjmps back to the small wrapper that made the
 * call; the method above it copies the message into lastError_, which turns later calls away.
 */
#include "net/kesto/kesto_image_encoder.h"

// clang-format off
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>
// clang-format on
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace zarvo {

KestoImageEncoder::KestoImageEncoder(std::string mimeType, int colorSpace, KestoImageOutput output)
    : mimeType_(std::move(mimeType)), colorSpace_(colorSpace), output_(std::move(output)) {}

KestoImageEncoder::~KestoImageEncoder() = default;

void KestoImageEncoder::output(const uint8_t* bytes, size_t size) {
  // Calling an empty std::function would throw, so a missing callback just discards the output.
  // Empty pieces stop here too, so callers need not check for them.
  if (output_ && size > 0) output_(bytes, size);
}

bool KestoImageEncoder::start() { return true; }

// Zero means that no rows were taken; a failure would be -1.
int KestoImageEncoder::writeRGB(const uint8_t*, int, bool, int) { return 0; }

bool KestoImageEncoder::finish() { return true; }

// --- PNG ---

namespace {

// Between calls of pngWrite fill stays below size, because a buffer that becomes full is emitted
// at once.
struct my_png_buffer {
  uint8_t* data = nullptr;
  size_t fill = 0;
  size_t size = 0;
  KestoImageEncoder* userdata = nullptr;
};

}  // namespace

// Lives on the heap behind state_, so the addresses handed to libpng stay valid as long as the
// encoder.
struct PNGEncoder::State {
  png_structp png = nullptr;
  png_infop info = nullptr;
  my_png_buffer pngbuf;
  uint32_t height = 0;
  uint32_t rowsWritten = 0;
  char message[256] = {};
};

namespace {

// Takes control back from the library to the setjmp of the call that reached it.
void pngError(png_structp png, png_const_charp message) {
  // libpng requires that this handler does not return. The text is copied first, cut to 255
  // characters if longer, so that it can still be read after the jump.
  auto* state = static_cast<PNGEncoder::State*>(png_get_error_ptr(png));
  snprintf(state->message, sizeof(state->message), "%s", message ? message : "libpng error");
  png_longjmp(png, 1);
}

// Warnings change nothing of what is written.
void pngWarning(png_structp, png_const_charp) {}

void pngWrite(png_structp png, png_bytep bytes, png_size_t count) {
  auto* buffer = static_cast<my_png_buffer*>(png_get_io_ptr(png));
  // Tops up the buffer before anything else, which keeps the bytes in order. With 2000 of 2048
  // bytes filled and 5000 arriving, 48 complete the buffer, it is emitted, and the remaining 4952
  // go straight to output().
  size_t take = std::min(buffer->size - buffer->fill, count);
  memcpy(buffer->data + buffer->fill, bytes, take);
  buffer->fill += take;
  bytes += take;
  count -= take;
  if (buffer->fill == buffer->size) {
    buffer->userdata->output(buffer->data, buffer->fill);
    buffer->fill = 0;
  }
  if (count == 0) return;
  // The buffer is empty here: a small rest waits in it, a large one goes on at once.
  if (count < buffer->size) {
    memcpy(buffer->data, bytes, count);
    buffer->fill = count;
  } else {
    buffer->userdata->output(bytes, count);
  }
}

void pngFlush(png_structp png) {
  auto* buffer = static_cast<my_png_buffer*>(png_get_io_ptr(png));
  if (buffer->fill == 0) return;
  buffer->userdata->output(buffer->data, buffer->fill);
  buffer->fill = 0;
}

// The library calls of each step, each under its own setjmp. Nothing with a destructor
// lives in these frames, so the library's longjmp skips nothing.
bool pngInit(PNGEncoder::State* s, uint32_t width, uint32_t height) {
  // A jump target is dead once the function that called setjmp returns, so each wrapper has to set
  // its own before it calls the library.
  if (setjmp(png_jmpbuf(s->png))) return false;
  s->info = png_create_info_struct(s->png);
  if (!s->info) return false;
  png_set_write_fn(s->png, &s->pngbuf, pngWrite, pngFlush);
  png_set_compression_level(s->png, 0);
  // libpng checks the dimensions here, so a width or height of zero ends in the setjmp above and
  // the factory returns null.
  png_set_IHDR(s->png, s->info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  return true;
}

bool pngStart(PNGEncoder::State* s) {
  if (setjmp(png_jmpbuf(s->png))) return false;
  png_write_info(s->png, s->info);
  return true;
}

bool pngWriteRows(PNGEncoder::State* s, const uint8_t* rows, int count, int stride) {
  if (setjmp(png_jmpbuf(s->png))) return false;
  // The offset is computed in ptrdiff_t because it can exceed an int: row 20000 at a stride of
  // 200000 starts at byte 4000000000.
  for (int i = 0; i < count; i++) png_write_row(s->png, rows + ptrdiff_t(i) * stride);
  return true;
}

bool pngFinish(PNGEncoder::State* s) {
  if (setjmp(png_jmpbuf(s->png))) return false;
  png_write_end(s->png, s->info);
  return true;
}

}  // namespace

PNGEncoder::PNGEncoder(KestoImageOutput output)
    : KestoImageEncoder("image/png", kKestoColorSpaceRGBA, std::move(output)), state_(std::make_unique<State>()) {}

PNGEncoder::~PNGEncoder() {
  // The info struct can be missing when setup stopped early, and then only the write struct is
  // destroyed.
  if (state_->png) png_destroy_write_struct(&state_->png, state_->info ? &state_->info : nullptr);
  free(state_->pngbuf.data);
}

std::unique_ptr<PNGEncoder> PNGEncoder::pngEncoderWithWidth(uint32_t width, uint32_t height, KestoImageOutput output) {
  std::unique_ptr<PNGEncoder> encoder(new PNGEncoder(std::move(output)));
  if (!encoder->initWithWidth(width, height)) return nullptr;
  return encoder;
}

bool PNGEncoder::initWithWidth(uint32_t width, uint32_t height) {
  State* s = state_.get();
  s->pngbuf.data = static_cast<uint8_t*>(malloc(kKestoEncoderBufferSize));
  if (!s->pngbuf.data) return false;
  s->pngbuf.size = kKestoEncoderBufferSize;
  // The write hook calls back through this pointer, so the encoder must stay at its address; it is
  // held by unique_ptr and cannot be copied.
  s->pngbuf.userdata = this;
  s->height = height;
  // The version the program was built against: the library refuses an older one.
  s->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, s, pngError, pngWarning);
  if (!s->png) return false;
  if (!pngInit(s, width, height)) {
    lastError_ = s->message;
    return false;
  }
  return true;
}

bool PNGEncoder::start() {
  if (!lastError_.empty()) return false;
  // The signature and header come to 33 bytes and stay in the buffer, so the callback normally
  // sees nothing yet.
  if (pngStart(state_.get())) return true;
  lastError_ = state_->message;
  return false;
}

int PNGEncoder::writeRGB(const uint8_t* rows, int height, bool, int stride) {
  if (!lastError_.empty()) return -1;
  State* s = state_.get();
  // Rows beyond the declared height are dropped and a negative height counts as zero. With 100
  // rows declared and 96 written, a request for 16 takes 4. The subtraction cannot wrap, since
  // rowsWritten never passes height.
  int count = int(std::min<uint32_t>(uint32_t(std::max(height, 0)), s->height - s->rowsWritten));
  if (!pngWriteRows(s, rows, count, stride)) {
    lastError_ = s->message;
    return -1;
  }
  s->rowsWritten += uint32_t(count);
  return count;
}

bool PNGEncoder::finish() {
  if (!lastError_.empty()) return false;
  State* s = state_.get();
  if (!pngFinish(s)) {
    lastError_ = s->message;
    return false;
  }
  // png_write_end is not certain to call the flush hook, so the tail of the image is pushed out
  // here. If it was flushed already, fill is 0 and nothing is sent twice.
  pngFlush(s->png);
  return true;
}

// --- JPEG ---

namespace {

// pub must stay the first member: libjpeg hands back a pointer to it, and jpegErrorExit casts that
// to the whole struct.
struct ErrorManager {
  jpeg_error_mgr pub;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// base comes first for the same reason, as the destination hooks cast cinfo->dest back to this
// type.
struct my_destination_mgr {
  jpeg_destination_mgr base;
  uint8_t* buffer = nullptr;
  size_t size = 0;
  KestoImageEncoder* userdata = nullptr;
};

}  // namespace

struct JPEGEncoder::State {
  jpeg_compress_struct cinfo;
  ErrorManager jerr;
  my_destination_mgr dmgr;
  bool created = false;
  uint32_t height = 0;
};

namespace {

void jpegErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  err->pub.format_message(cinfo, err->message);
  longjmp(err->jump, 1);
}

// Warnings change nothing of what is written; errors are reported by the caller.
void jpegOutputMessage(j_common_ptr) {}

void jpegInitDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<my_destination_mgr*>(cinfo->dest);
  dest->buffer = static_cast<uint8_t*>(malloc(kKestoEncoderBufferSize));
  // Leaves through jpegErrorExit, so a failed allocation surfaces as a false return from
  // jpegStart.
  if (!dest->buffer) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
  dest->size = kKestoEncoderBufferSize;
  dest->base.next_output_byte = dest->buffer;
  dest->base.free_in_buffer = dest->size;
}

// The buffer is passed on whole and offered again: the destination never suspends.
boolean jpegEmptyOutputBuffer(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<my_destination_mgr*>(cinfo->dest);
  // Sends the full size without looking at free_in_buffer, which libjpeg does not keep up to date
  // when it calls this hook.
  dest->userdata->output(dest->buffer, dest->size);
  dest->base.next_output_byte = dest->buffer;
  dest->base.free_in_buffer = dest->size;
  return TRUE;
}

void jpegTermDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<my_destination_mgr*>(cinfo->dest);
  // Only the used part is sent: with 1500 of 2048 bytes free, that is 548.
  dest->userdata->output(dest->buffer, dest->size - dest->base.free_in_buffer);
  free(dest->buffer);
  // Cleared so that the destructor, which frees the buffer when finish was not reached, does not
  // free it again.
  dest->buffer = nullptr;
}

bool jpegInit(JPEGEncoder::State* s, uint32_t width, uint32_t height) {
  if (setjmp(s->jerr.jump)) return false;
  jpeg_create_compress(&s->cinfo);
  s->created = true;
  // Has to follow jpeg_create_compress, which zeroes the struct apart from a few fields such as
  // err.
  s->cinfo.dest = &s->dmgr.base;
  s->cinfo.image_width = width;
  s->cinfo.image_height = height;
  s->cinfo.input_components = 3;
  s->cinfo.in_color_space = JCS_RGB;
  // Derives the stored colour space from in_color_space, so that must be set first; the quality
  // call then replaces the default tables.
  jpeg_set_defaults(&s->cinfo);
  jpeg_set_quality(&s->cinfo, 95, FALSE);
  return true;
}

bool jpegStart(JPEGEncoder::State* s) {
  if (setjmp(s->jerr.jump)) return false;
  jpeg_start_compress(&s->cinfo, TRUE);
  return true;
}

// One row per library call; the rows written, or -1.
int jpegWriteRows(JPEGEncoder::State* s, const uint8_t* rows, int count, int stride) {
  if (setjmp(s->jerr.jump)) return -1;
  int written = 0;
  for (int i = 0; i < count; i++) {
    JSAMPROW row = const_cast<JSAMPROW>(rows + ptrdiff_t(i) * stride);
    written += int(jpeg_write_scanlines(&s->cinfo, &row, 1));
  }
  // The count is read only on the path without a jump, so its value after a longjmp does not
  // matter.
  return written;
}

bool jpegFinish(JPEGEncoder::State* s) {
  if (setjmp(s->jerr.jump)) return false;
  jpeg_finish_compress(&s->cinfo);
  return true;
}

}  // namespace

JPEGEncoder::JPEGEncoder(KestoImageOutput output)
    : KestoImageEncoder("image/jpeg", kKestoColorSpaceRGB, std::move(output)), state_(std::make_unique<State>()) {}

JPEGEncoder::~JPEGEncoder() {
  if (state_->created) jpeg_destroy_compress(&state_->cinfo);
  free(state_->dmgr.buffer);
}

std::unique_ptr<JPEGEncoder> JPEGEncoder::jpegEncoderWithWidth(uint32_t width, uint32_t height,
                                                               KestoImageOutput output) {
  std::unique_ptr<JPEGEncoder> encoder(new JPEGEncoder(std::move(output)));
  if (!encoder->initWithWidth(width, height)) return nullptr;
  return encoder;
}

bool JPEGEncoder::initWithWidth(uint32_t width, uint32_t height) {
  State* s = state_.get();
  // The error hooks go in before jpegInit, because creating the compressor can already report an
  // error.
  s->cinfo.err = jpeg_std_error(&s->jerr.pub);
  s->jerr.pub.error_exit = jpegErrorExit;
  s->jerr.pub.output_message = jpegOutputMessage;
  s->dmgr.base.init_destination = jpegInitDestination;
  s->dmgr.base.empty_output_buffer = jpegEmptyOutputBuffer;
  s->dmgr.base.term_destination = jpegTermDestination;
  s->dmgr.userdata = this;
  s->height = height;
  // The dimensions are only stored at this point; a size that libjpeg rejects makes start() fail,
  // not the factory.
  if (jpegInit(s, width, height)) return true;
  lastError_ = s->jerr.message;
  return false;
}

bool JPEGEncoder::start() {
  if (!lastError_.empty()) return false;
  if (jpegStart(state_.get())) return true;
  lastError_ = state_->jerr.message;
  return false;
}

int JPEGEncoder::writeRGB(const uint8_t* rows, int height, bool, int stride) {
  if (!lastError_.empty()) return -1;
  State* s = state_.get();
  // next_scanline is libjpeg's own count of rows taken, so no separate counter is kept as in the
  // PNG encoder.
  int count = int(std::min<uint32_t>(uint32_t(std::max(height, 0)), s->height - s->cinfo.next_scanline));
  int written = jpegWriteRows(s, rows, count, stride);
  if (written < 0) lastError_ = s->jerr.message;
  return written;
}

bool JPEGEncoder::finish() {
  if (!lastError_.empty()) return false;
  // libjpeg reports an error if fewer rows than the declared height were written, so an image cut
  // short returns false here.
  if (jpegFinish(state_.get())) return true;
  lastError_ = state_->jerr.message;
  return false;
}

}  // namespace zarvo

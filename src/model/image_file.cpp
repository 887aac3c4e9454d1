/*
 * Turns PNG, JPEG and TGA bytes into one TgaImage record, finds textures on disk or in archives,
 * and writes pixels out as PNG. Disk lookups go from readTextureFile through readImageFile to
 * readImageBytes, which picks a decoder by signature; readArchivedTexture fetches the bytes itself
 * and joins at readImageBytes. The read functions empty the image before anything else, so an
 * earlier picture does not survive a failed read. libjpeg and the PNG writer report fatal errors
 * by a long jump, which shapes where objects with destructors may live.
 */
#include "model/image_file.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

#include <jpeglib.h>
#include <png.h>

#include "base/archives.h"
#include "base/log.h"
#include "base/paths.h"
#include "model/tga.h"

namespace dravik {

namespace {

// The image record keeps its sizes in 16 bits, as a TGA header does.
constexpr uint32_t kLargestSide = 32767;

// Deflate cannot pack more than about 1032 bytes into one; a PNG whose pixels would need more
// than that from its file size is damaged, and refusing it early keeps a tiny file from asking
// for gigabytes.
constexpr uint64_t kDeflateRatio = 1040;

bool hasPngSignature(const uint8_t* data, size_t size) {
  return size >= 8 && png_sig_cmp(data, 0, 8) == 0;
}

bool hasJpegSignature(const uint8_t* data, size_t size) {
  return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

// Setting bit 0x20 folds ASCII capitals to small letters, so "WALL.TGA" matches as "wall.tga"
// does; the dot is compared as it is.
bool endsWithTga(const std::string& name) {
  if (name.size() < 4) return false;
  const char* tail = name.c_str() + name.size() - 4;
  return tail[0] == '.' && (tail[1] | 0x20) == 't' && (tail[2] | 0x20) == 'g' &&
         (tail[3] | 0x20) == 'a';
}

// Turns running out of memory into false, so the decoders can still free their library state
// before returning.
bool allocatePixels(TgaImage& image, size_t bytes) {
  try {
    image.pixels.resize(bytes);
    return true;
  } catch (const std::bad_alloc&) {
    image.release();
    return false;
  }
}

// libjpeg reports fatal errors through error_exit, which must not return: it jumps back to the
// decoder. Warnings (corrupt or missing data, which the library papers over with grey) are
// counted so the decoder can refuse the image.
struct JpegErrors {
  // Must stay the first member: jpegFatal receives only the address of this manager and casts it
  // back to the whole JpegErrors.
  jpeg_error_mgr manager;
  std::jmp_buf back;
  Log* log;
};

void jpegFatal(j_common_ptr info) {
  char text[JMSG_LENGTH_MAX];
  info->err->format_message(info, text);
  JpegErrors* errors = reinterpret_cast<JpegErrors*>(info->err);
  errors->log->format("JPEG: %s", text);
  std::longjmp(errors->back, 1);
}

// Negative levels are warnings, the others are trace messages and are dropped. Nothing is logged
// here; the count is read once the last row is decoded.
void jpegMessage(j_common_ptr info, int level) {
  if (level < 0) ++info->err->num_warnings;
}

}  // namespace

bool readPngFromMemory(const uint8_t* data, size_t size, TgaImage& image, Log& log) {
  image.release();
  if (!data || !hasPngSignature(data, size)) return false;
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, data, size)) return false;

  const bool alpha = png.format & PNG_FORMAT_FLAG_ALPHA;
  const bool colour = png.format & PNG_FORMAT_FLAG_COLOR;
  // Writing the format back asks libpng to convert to it, which also expands palettes. Alpha is
  // tested first, so grey with alpha becomes four-channel RGBA.
  png.format = alpha ? PNG_FORMAT_RGBA : colour ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
  const size_t channels = alpha ? 4 : colour ? 3 : 1;
  const uint64_t bytes = uint64_t(png.width) * png.height * channels;
  // The allocation comes last, so it is reached only with sizes that passed. A 100-byte file may
  // claim at most 104000 pixel bytes: 200 x 200 RGB needs 120000 and is refused.
  if (png.width == 0 || png.height == 0 || png.width > kLargestSide ||
      png.height > kLargestSide || bytes > uint64_t(size) * kDeflateRatio ||
      !allocatePixels(image, size_t(bytes))) {
    png_image_free(&png);
    return false;
  }
  // A negative stride writes the last row first, which gives the bottom-up order.
  const png_int_32 stride = -png_int_32(png.width * channels);
  // No background colour is needed, as an image with alpha keeps it. This call also cleans up the
  // libpng state, so the success path has no free of its own.
  if (!png_image_finish_read(&png, nullptr, image.pixels.data(), stride, nullptr)) {
    log.format("PNG: %s", png.message);
    png_image_free(&png);
    image.release();
    return false;
  }
  // TGA type numbers: 3 is grey, 2 is true colour. The 16-bit casts below cannot overflow because
  // both sides were held to kLargestSide.
  image.imageType = channels == 1 ? 3 : 2;
  image.width = int16_t(png.width);
  image.height = int16_t(png.height);
  image.bitsPerPixel = uint8_t(channels * 8);
  return true;
}

bool readJpegFromMemory(const uint8_t* data, size_t size, TgaImage& image, Log& log) {
  image.release();
  if (!data || !hasJpegSignature(data, size)) return false;
  jpeg_decompress_struct info{};
  JpegErrors errors{};
  errors.log = &log;
  // jpeg_std_error fills in the default handlers, so the two replacements must come after it.
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = jpegFatal;
  errors.manager.emit_message = jpegMessage;
  // Nothing with a destructor is created between here and the jump back.
  if (setjmp(errors.back)) {
    jpeg_destroy_decompress(&info);
    image.release();
    return false;
  }
  // Creation can itself fail through error_exit, so the jump target is set first. If it does, the
  // zeroed struct has no memory manager yet and destroying it does nothing.
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  bool ok = jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK;
  if (ok) {
    // libjpeg has no conversion from CMYK or YCCK to RGB. The output colour space has to be chosen
    // between reading the header, which sets defaults, and starting the decompression.
    ok = info.jpeg_color_space != JCS_CMYK && info.jpeg_color_space != JCS_YCCK;
    info.out_color_space = info.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  }
  ok = ok && info.image_width > 0 && info.image_height > 0 &&
       info.image_width <= kLargestSide && info.image_height <= kLargestSide;
  ok = ok && jpeg_start_decompress(&info);
  // The output sizes are filled in by jpeg_start_decompress; when `ok` is already false the
  // product is not used.
  const size_t rowBytes = size_t(info.output_width) * info.output_components;
  ok = ok && allocatePixels(image, rowBytes * info.output_height);
  while (ok && info.output_scanline < info.output_height) {
    // Scanlines arrive top first and are stored from the end: with a height of 4, scanline 0 goes
    // to row 3 and scanline 3 to row 0.
    JSAMPROW row = image.pixels.data() + (info.output_height - 1 - info.output_scanline) * rowBytes;
    ok = jpeg_read_scanlines(&info, &row, 1) == 1;
  }
  // A truncated file does not stop the loop: the memory source supplies an end marker and raises a
  // warning, so the warning count is what refuses it.
  ok = ok && jpeg_finish_decompress(&info) && info.err->num_warnings == 0;
  if (ok) {
    image.imageType = info.output_components == 1 ? 3 : 2;
    image.width = int16_t(info.output_width);
    image.height = int16_t(info.output_height);
    image.bitsPerPixel = uint8_t(info.output_components * 8);
  } else {
    image.release();
  }
  jpeg_destroy_decompress(&info);
  return ok;
}

Result<> readImageFile(const std::string& fileName, TgaImage& image, Log& log,
                       const std::string& folder) {
  image.release();
  std::string file;
  if (!readWholeFile(fileName, file, log, folder)) {
    if (fileExists(fileName, folder))  // found, but it could not be held (readWholeFile said so)
      return Result<>::failed(Status::outOfMemory, fileName, "the image could not be read");
    return Result<>::failed(Status::notFound, fileName, "no regular file of that name");
  }
  Result<> decoded = readImageBytes(file, image, log);
  // readImageBytes knows no name, so the path is filled in here for success and failure alike.
  decoded.path = fileName;
  return decoded;
}

Result<> readImageBytes(const std::string& file, TgaImage& image, Log& log) {
  image.release();
  const auto* data = reinterpret_cast<const uint8_t*>(file.data());
  bool decoded = false;
  // TGA has no leading signature, so it takes whatever the other two do not claim.
  if (hasPngSignature(data, file.size()))
    decoded = readPngFromMemory(data, file.size(), image, log);
  else if (hasJpegSignature(data, file.size()))
    decoded = readJpegFromMemory(data, file.size(), image, log);
  else
    decoded = readTgaFromMemory(data, file.size(), image);
  if (decoded) return Result<>::made();
  return Result<>::failed(Status::badFormat, {}, "damaged, truncated or not an image Dravik reads");
}

Result<std::string> readTextureFile(const std::string& name, TgaImage& image, Log& log,
                                    const std::string& folder) {
  using Read = Result<std::string>;
  image.release();
  // A file that exists is the only candidate: a damaged "wall.tga" is reported, and "wall.png" is
  // not tried.
  if (!endsWithTga(name) || fileExists(name, folder)) {
    const Result<> read = readImageFile(name, image, log, folder);
    return read.ok() ? Read::made(name, name) : Read::failedAs(read);
  }
  // Neither stand-in read: a damaged one says more than the missing other.
  Result<> failure =
      Result<>::failed(Status::notFound, name, "no image of that name, nor as .png or .jpg");
  const std::string stem = name.substr(0, name.size() - 4);
  for (const char* extension : {".png", ".jpg"}) {
    const std::string other = stem + extension;
    const Result<> read = readImageFile(other, image, log, folder);
    if (read.ok()) return Read::made(other, other);
    if (read.status != Status::notFound) failure = read;
  }
  return Read::failedAs(failure);
}

}  // namespace dravik

namespace dravik {

Result<std::string> readArchivedTexture(const ArchiveSet& archives, const std::string& name,
                                        TgaImage& image, Log& log, std::string* archive) {
  using Read = Result<std::string>;
  image.release();
  Read failure = Read::failed(Status::notFound, name, "no archive holds the image");
  std::vector<std::string> names{name};
  if (endsWithTga(name) && !archives.archiveOf(name)) {
    const std::string stem = name.substr(0, name.size() - 4);
    names = {stem + ".png", stem + ".jpg"};
  }
  std::string bytes;
  for (const std::string& entry : names) {
    if (archives.read(entry, bytes, log) != EntryRead::read) continue;
    if (Result<> decoded = readImageBytes(bytes, image, log); !decoded.ok()) {
      log.text("archived image not readable: " + entry + "\n");
      failure = Read::failed(decoded.status, entry, decoded.message);
      continue;
    }
    // Set only on success; the entry was just read, so an archive holding it is expected to be
    // found.
    if (archive) *archive = *archives.archiveOf(entry);
    return Read::made(entry, entry);
  }
  image.release();
  return failure;
}

namespace {

// The libpng part of writePng: no object with a destructor lives here, as libpng reports its
// errors by jumping back to the setjmp.
bool writePngRows(std::FILE* file, int width, int height, int channels, const unsigned char* pixels,
                  png_text* chunks, int chunkCount) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  // `info` gets its value before setjmp and is not changed until the end, so it is still valid
  // after a jump back.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Text has to be set before png_write_info, which writes it ahead of the pixels.
  if (chunkCount > 0) png_set_text(png, info, chunks, chunkCount);
  png_write_info(png, info);
  const size_t stride = static_cast<size_t>(width) * channels;
  for (int y = 0; y < height; ++y) png_write_row(png, pixels + static_cast<size_t>(y) * stride);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool writePng(std::FILE* file, int width, int height, int channels, const unsigned char* pixels,
              const std::vector<PngText>& texts) {
  if (!file || width <= 0 || height <= 0 || (channels != 3 && channels != 4) || !pixels)
    return false;
  // The vector lives here because a jump out of writePngRows would skip its destructor. The chunks
  // borrow the strings of `texts`, which outlive the call.
  std::vector<png_text> chunks(texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    chunks[i].compression = PNG_TEXT_COMPRESSION_NONE;
    chunks[i].key = const_cast<char*>(texts[i].key.c_str());
    chunks[i].text = const_cast<char*>(texts[i].text.c_str());
    chunks[i].text_length = texts[i].text.size();
  }
  if (!writePngRows(file, width, height, channels, pixels, chunks.data(),
                    static_cast<int>(chunks.size())))
    return false;
  // Flushing brings out errors that buffering would hide, such as a full disk.
  return std::fflush(file) == 0 && !std::ferror(file);
}

bool writePng(const std::string& path, int width, int height, int channels,
              const unsigned char* pixels) {
  // Checked before opening because "wb" empties an existing file; bad arguments leave it
  // untouched.
  if (width <= 0 || height <= 0 || (channels != 3 && channels != 4) || !pixels) return false;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool written = writePng(file, width, height, channels, pixels);
  // fclose stands first so that the file is closed even when writing failed.
  if (std::fclose(file) == 0 && written) return true;
  std::remove(path.c_str());  // no half-written picture under the name
  return false;
}

}  // namespace dravik

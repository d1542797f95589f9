/*
 * Writes a frame as a strip-based 16-bit greyscale TIFF and reads such files back, through
 * libtiff. Both directions open the file with options from openOptions, which route libtiff's
 * errors and warnings into a TiffMessages that belongs to the call. The writer sets the tags and
 * then the strips inside writeFileAtomicallyWith. The reader checks the tags first and decodes the
 * strips straight into the caller's frame, so damaged data can leave it partly filled.
 */
#include "tiff_file.h"

#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "file_io.h"

namespace ostrel::image_files {
namespace {

// Strips of about this size keep the writes large without one huge block that
// some readers refuse.
constexpr std::size_t kStripBytes = 1024 * 1024;

// libtiff reports through handlers; these keep the first error of one handle
// for our message and keep libtiff from printing to the terminal.
struct TiffMessages {
    // Empty while no error has been reported.
    std::string firstError;
    // libtiff only warns when a tag's value lies past the end of the file and
    // goes on without it; for us that file is cut short.
    bool cutShort = false;
};

// `user` is the TiffMessages registered in openOptions. Returning 1 marks the message as handled,
// so libtiff's global handler is not called. Text beyond the buffer is cut off, and `module` may
// be null.
int onTiffError(TIFF*, void* user, const char* module, const char* format, va_list args) {
    auto* messages = static_cast<TiffMessages*>(user);
    if (messages->firstError.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        messages->firstError = module ? std::string(module) + ": " + text : std::string(text);
    }
    return 1;
}

// The match is on the wording of libtiff's message, since a warning carries no code. Other
// warnings are dropped.
int onTiffWarning(TIFF*, void* user, const char*, const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    if (std::strstr(text, "IO error") != nullptr) {
        static_cast<TiffMessages*>(user)->cutShort = true;
    }
    return 1;
}

struct OptionsDeleter {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};
// TIFFClose also closes the descriptor the handle was opened on.
struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffOptionsPtr = std::unique_ptr<TIFFOpenOptions, OptionsDeleter>;
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// libtiff keeps the address of `messages`, so it must outlive the handle opened with these
// options. The limit makes libtiff refuse a single allocation above maxAllocation, whatever sizes
// a damaged file claims. Null means that memory ran out.
TiffOptionsPtr openOptions(TiffMessages& messages, std::size_t maxAllocation) {
    TiffOptionsPtr options(TIFFOpenOptionsAlloc());
    if (options) {
        TIFFOpenOptionsSetErrorHandlerExtR(options.get(), onTiffError, &messages);
        TIFFOpenOptionsSetWarningHandlerExtR(options.get(), onTiffWarning, &messages);
        TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(maxAllocation));
    }
    return options;
}

std::string withDetail(std::string what, const TiffMessages& messages) {
    if (!messages.firstError.empty()) {
        what += " (" + messages.firstError + ")";
    }
    return what;
}

// "YYYY:MM:DD HH:MM:SS", the TIFF DateTime form.
std::string tiffDateTime(const platform::LocalDateTime& t) {
    // Checked dates have four-digit years, so the text is 19 characters and its terminator.
    char text[32];
    std::snprintf(text, sizeof text, "%04d:%02d:%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return text;
}

// The chain stops at the first tag that libtiff refuses, and the caller then drops the file.
bool setTags(TIFF* tif, const WriteOptions& options, std::uint32_t rowsPerStrip) {
    const bool deflate = options.tiffCompression == TiffCompression::Deflate;
    bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(options.shape.width)) &&
              TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(options.shape.height)) &&
              TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16) && TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1) &&
              TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT) &&
              TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK) &&
              TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
              TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
              TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip) &&
              TIFFSetField(tif, TIFFTAG_COMPRESSION, deflate ? COMPRESSION_ADOBE_DEFLATE : COMPRESSION_NONE) &&
              TIFFSetField(tif, TIFFTAG_SOFTWARE, kConsoleName);
    // These two tags belong to the codec and are known to libtiff only once the compression tag is
    // set. The predictor stores differences between neighbouring pixels, which deflate packs
    // better; level 1 is zlib's fastest.
    if (ok && deflate) {
        ok = TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL) && TIFFSetField(tif, TIFFTAG_ZIPQUALITY, 1);
    }
    // Baseline TIFF wants a resolution; without the pitch it only says the
    // pixels are square.
    const double perCentimetre = options.pixelPitchMm ? 10.0 / *options.pixelPitchMm : 1.0;
    // A pitch of 0.125 mm gives 10 / 0.125 = 80 pixels per centimetre.
    ok = ok && TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, options.pixelPitchMm ? RESUNIT_CENTIMETER : RESUNIT_NONE) &&
         TIFFSetField(tif, TIFFTAG_XRESOLUTION, perCentimetre) && TIFFSetField(tif, TIFFTAG_YRESOLUTION, perCentimetre);
    // libtiff copies the string, so the temporary need only last for the call.
    if (ok && options.acquired) {
        ok = TIFFSetField(tif, TIFFTAG_DATETIME, tiffDateTime(*options.acquired).c_str());
    }
    return ok;
}

// The tags must be set already, because the number of strips comes from them. Returns false at the
// first strip that is not written whole.
bool writeStrips(TIFF* tif, std::span<const std::uint16_t> frame, const WriteOptions& options,
                 std::uint32_t rowsPerStrip) {
    const std::size_t rowPixels = static_cast<std::size_t>(options.shape.width);
    const std::size_t stripPixels = rowPixels * rowsPerStrip;
    // Uncompressed little-endian strips are the frame's own bytes and go out
    // without a copy; the predictor and byte swapping work in place, so they
    // get a scratch copy of each strip.
    const bool direct = options.tiffCompression == TiffCompression::None && std::endian::native == std::endian::little;
    // One strip's worth of memory, used again for each strip; a frame smaller than a strip needs
    // only its own size.
    std::vector<std::uint16_t> scratch(direct ? 0 : std::min(stripPixels, frame.size()));
    const std::uint32_t strips = TIFFNumberOfStrips(tif);
    for (std::uint32_t s = 0; s < strips; ++s) {
        const std::size_t first = s * stripPixels;
        // The last strip may be shorter. A 1000 x 1200 frame with 524 rows per strip has strips of
        // 524000, 524000 and 152000 pixels.
        const std::size_t count = std::min(stripPixels, frame.size() - first);
        const tmsize_t bytes = static_cast<tmsize_t>(count * sizeof(std::uint16_t));
        if (direct) {
            // libtiff's parameter is not const, but a raw strip is written as it stands, so the
            // frame is not changed.
            if (TIFFWriteRawStrip(tif, s, const_cast<std::uint16_t*>(frame.data() + first), bytes) != bytes) {
                return false;
            }
            continue;
        }
        std::memcpy(scratch.data(), frame.data() + first, static_cast<std::size_t>(bytes));
        if (TIFFWriteEncodedStrip(tif, s, scratch.data(), bytes) != bytes) {
            return false;
        }
    }
    // Writes what is still buffered and the directory while an error can still be reported;
    // TIFFClose returns nothing.
    return TIFFFlush(tif) == 1;
}

}  // namespace

FileResult writeTiffFile(const std::filesystem::path& file, std::span<const std::uint16_t> frame,
                         const WriteOptions& options) {
    TiffMessages messages;
    const std::size_t rowBytes = static_cast<std::size_t>(options.shape.width) * sizeof(std::uint16_t);
    // Rows of 1000 pixels take 2000 bytes, so 1048576 / 2000 gives 524 rows per strip, limited to
    // the image height. Width and height must be above 0, as writeImageFile has checked: a zero
    // width would divide by zero.
    const auto rowsPerStrip = static_cast<std::uint32_t>(
        std::clamp<std::size_t>(kStripBytes / rowBytes, 1, static_cast<std::size_t>(options.shape.height)));
    const bool written = platform::writeFileAtomicallyWith(file, [&](int fd) {
        TiffOptionsPtr tiffOptions = openOptions(messages, 2 * frame.size_bytes() + kStripBytes);
        if (!tiffOptions) {
            return false;
        }
        // libtiff closes the descriptor it is given; it gets its own.
        const int own = ::dup(fd);
        if (own < 0) {
            return false;
        }
        // "w" creates the file and "l" makes it little-endian on any host. The name only
        // identifies the file in libtiff's messages.
        TiffPtr tif(TIFFFdOpenExt(own, file.filename().c_str(), "wl", tiffOptions.get()));
        if (!tif) {
            ::close(own);
            return false;
        }
        // The result is settled before `tif` goes out of scope, which closes the duplicate; `fd`
        // stays open for the caller.
        return setTags(tif.get(), options, rowsPerStrip) && writeStrips(tif.get(), frame, options, rowsPerStrip);
    });
    if (!written) {
        return FileResult::failure(withDetail("the TIFF file could not be written", messages));
    }
    return FileResult::success();
}

// `messages` is declared before the handle and so outlives it, as the handlers need.
FileResult readTiffFile(const std::filesystem::path& file, std::span<std::uint16_t> frame, const FrameShape& shape) {
    TiffMessages messages;
    TiffOptionsPtr tiffOptions = openOptions(messages, 2 * frame.size_bytes() + kStripBytes);
    if (!tiffOptions) {
        return FileResult::failure("out of memory");
    }
    // "m": plain reads, not a mapping that a file cut short under us would
    // turn into a crash.
    TiffPtr tif(TIFFOpenExt(file.c_str(), "rm", tiffOptions.get()));
    if (!tif) {
        return FileResult::failure(withDetail("not a readable TIFF file", messages));
    }

    std::uint32_t width = 0, height = 0;
    std::uint16_t bitsPerSample = 0, samplesPerPixel = 0, sampleFormat = 0, photometric = 0, compression = 0;
    if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height)) {
        return FileResult::failure("the TIFF file has no image size");
    }
    // Tags that are absent get TIFF's defaults: one sample per pixel, unsigned, uncompressed, but
    // 1 bit per sample, so a file without BitsPerSample is refused below.
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_COMPRESSION, &compression);
    // This tag has no default, so its absence is remembered and accepted as black at 0.
    const bool hasPhotometric = TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric);

    if (width != static_cast<std::uint32_t>(shape.width) || height != static_cast<std::uint32_t>(shape.height)) {
        return FileResult::failure("the TIFF image is " + std::to_string(width) + " x " + std::to_string(height) +
                                   " pixels, expected " + std::to_string(shape.width) + " x " +
                                   std::to_string(shape.height));
    }
    if (samplesPerPixel != 1 || (hasPhotometric && photometric != PHOTOMETRIC_MINISBLACK)) {
        return FileResult::failure("the TIFF image is not greyscale with black at 0");
    }
    if (bitsPerSample != 16 || sampleFormat != SAMPLEFORMAT_UINT) {
        return FileResult::failure("the TIFF image has " + std::to_string(bitsPerSample) +
                                   "-bit samples, expected 16-bit unsigned");
    }
    // Tiles need other libtiff calls than the strip functions used below.
    if (TIFFIsTiled(tif.get())) {
        return FileResult::failure("tiled TIFF images are not supported, only strips");
    }
    // A libtiff build may lack some codecs; asking here gives a clear message instead of a failed
    // strip.
    if (!TIFFIsCODECConfigured(compression)) {
        return FileResult::failure("the TIFF compression scheme " + std::to_string(compression) + " is not supported");
    }

    std::uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    // RowsPerStrip defaults to 4294967295, meaning one strip for the whole image; the height
    // brings it down to the rows that exist.
    const std::size_t stripPixels = static_cast<std::size_t>(width) * std::min(rowsPerStrip, height);
    const std::uint32_t strips = TIFFNumberOfStrips(tif.get());
    // A strip size of 0 would keep `first` at 0 for all strips. The product makes sure that the
    // loop reaches the end of the frame.
    if (stripPixels == 0 || static_cast<std::size_t>(strips) * stripPixels < frame.size()) {
        return FileResult::failure("the TIFF strips do not cover the image");
    }
    for (std::uint32_t s = 0; s < strips; ++s) {
        const std::size_t first = s * stripPixels;
        // Strips beyond the image are ignored.
        if (first >= frame.size()) {
            break;
        }
        // Limits the last read to the pixels left in `frame`, so a strip that is longer in the
        // file cannot run past its end.
        const std::size_t count = std::min(stripPixels, frame.size() - first);
        const auto bytes = static_cast<tmsize_t>(count * sizeof(std::uint16_t));
        // Decompresses, undoes the predictor and puts the samples in the host's byte order. A
        // short count is a failure too.
        if (TIFFReadEncodedStrip(tif.get(), s, frame.data() + first, bytes) != bytes) {
            return FileResult::failure(withDetail("the TIFF image data is damaged or cut short", messages));
        }
    }
    // A warning does not make the calls above fail, so the flag is tested on its own, and last, to
    // include warnings raised while strips were read.
    if (messages.cutShort) {
        return FileResult::failure("the TIFF file is cut short");
    }
    return FileResult::success();
}

}  // namespace ostrel::image_files

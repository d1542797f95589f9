/*
 * Checks UIDs and makes fresh ones. freshUidSet tests the root and calls generate once for each of
 * three branches below it; isValidUid is the common grammar test for roots, generated UIDs and
 * those a caller supplies.
 */
#include "dicom_uid.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <algorithm>

#include "image_file.h"

namespace ostrel::image_files {
namespace {

// Stops the build if the toolkit's root and kDefaultUidRoot differ.
static_assert(std::string_view(SITE_UID_ROOT) == kDefaultUidRoot);

constexpr std::size_t kMaxUidLength = 64;
// Host, process, time and counter.
constexpr long kGeneratedComponents = 4;

// `prefix` has no final dot. The dots are counted from its end, so ".a.b.c.d" after it gives the
// expected four.
std::optional<std::string> generate(const std::string& prefix) {
    char uid[kMaxUidLength + 16] = {};
    dcmGenerateUniqueIdentifier(uid, prefix.c_str());
    const std::string_view text(uid);
    // A cut-short UID loses its counter and could repeat; refuse it instead.
    if (!isValidUid(text) || text.size() >= kMaxUidLength || text.substr(0, prefix.size() + 1) != prefix + "." ||
        std::count(text.begin() + static_cast<long>(prefix.size()), text.end(), '.') != kGeneratedComponents) {
        return std::nullopt;
    }
    return std::string(text);
}

}  // namespace

bool isValidUid(std::string_view uid) {
    if (uid.empty() || uid.size() > kMaxUidLength || uid.front() == '.' || uid.back() == '.') {
        return false;
    }
    std::size_t start = 0;
    // The last component ends at uid.size(), which moves start past it and ends the loop. "1.0"
    // passes; "1..2" and "1.02" fail.
    while (start <= uid.size()) {
        const std::size_t end = std::min(uid.find('.', start), uid.size());
        const std::string_view component = uid.substr(start, end - start);
        if (component.empty() || (component.size() > 1 && component.front() == '0') ||
            !std::all_of(component.begin(), component.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

// A root of 24 characters makes a 28-character prefix, leaving 35 of the 63 that generate accepts.
bool isValidUidRoot(std::string_view root) {
    return root.size() <= kMaxUidRootLength && isValidUid(root);
}

std::optional<DicomUidSet> freshUidSet(std::string_view root) {
    if (!isValidUidRoot(root)) {
        return std::nullopt;
    }
    const std::string base(root);
    auto study = generate(base + ".1.2");
    auto series = generate(base + ".1.3");
    auto instance = generate(base + ".1.4");
    if (!study || !series || !instance) {
        return std::nullopt;
    }
    return DicomUidSet{std::move(*study), std::move(*series), std::move(*instance)};
}

}  // namespace ostrel::image_files

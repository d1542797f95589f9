#pragma once
// Where an acquired image is saved: ImageFolder + the file name field, joined as they are, and the names of its
// copies in other formats beside it.
#include <string>
#include <string_view>

#include "frame.h"

namespace ostrel::correction {

// The logical path of the raw file, as the operator sees it, from the settings the frame was armed with.
std::string savedImagePath(const FrameSettings& settings);

// The copy of rawPath with `extension` (".tif"): a name ending in ".raw" (any case) has that ending replaced, any
// other name gets the extension appended ("scan" -> "scan.tif", "scan.bin" -> "scan.bin.tif"), so a copy never
// takes the raw file's own name. A name that is only ".raw" counts as having no extension.
std::string extraFormatPath(std::string_view rawPath, std::string_view extension);

}  // namespace ostrel::correction

#pragma once
// Puts this harness's sections into the qualification document and leaves every other section as it is.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace ostrel::qualify {

// sections: (heading line such as "## Soak", body). A heading already in the text has its body (up to the next
// "## " heading) replaced; a missing one is appended. Written to a temporary file beside it and renamed over it.
bool updateReport(const std::filesystem::path& file, const std::vector<std::pair<std::string, std::string>>& sections,
                  std::string* error);

// The same on text, for the file-free part.
std::string mergeSections(const std::string& text, const std::vector<std::pair<std::string, std::string>>& sections);

}  // namespace ostrel::qualify

// The text of README.txt, the first member of a personal-data archive.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rux::exports {

// The body in the export's language ("de", "fr", "es", "it", "el" or "hu" exactly;
// anything else is English), then two newlines, then the contact line ("label contact")
// or the no-contact sentence, then one newline.
[[nodiscard]] std::string export_readme_text(std::string_view locale, const std::optional<std::string>& contact);

}  // namespace rux::exports

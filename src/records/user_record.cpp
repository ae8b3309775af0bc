#include "records/user_record.hpp"

#include <algorithm>

#include "base/record_codec_impl.hpp"
#include "base/unicode_text.hpp"

RUX_RECORD_CODEC(rux::UserIdentity)
RUX_RECORD_CODEC(rux::TermsAcceptance)
RUX_RECORD_CODEC(rux::UserRecord)

namespace rux {

namespace {

// Adds the prefixes of `source` of 1, 2, ... characters, up to 32 or the whole source.
void add_prefixes(std::vector<std::string>& out, std::string_view source) {
  std::size_t end = 0;
  for (std::size_t chars = 0; chars < kSearchPrefixChars && end < source.size(); ++chars) {
    end += utf8_char_length(static_cast<unsigned char>(source[end]));
    end = std::min(end, source.size());
    out.emplace_back(source.substr(0, end));
  }
}

std::string_view cut_to_chars(std::string_view text, std::size_t chars) {
  std::size_t end = 0;
  for (std::size_t n = 0; n < chars && end < text.size(); ++n)
    end += utf8_char_length(static_cast<unsigned char>(text[end]));
  return text.substr(0, std::min(end, text.size()));
}

}  // namespace

std::vector<std::string> search_prefixes(std::string_view email_lower, std::string_view display_name) {
  const std::string lower_name = to_lower_full(display_name);
  std::vector<std::string> out;
  add_prefixes(out, email_lower);
  add_prefixes(out, lower_name);
  std::size_t i = 0;
  std::size_t word_start = 0;
  while (i <= lower_name.size()) {
    std::size_t len = 1;
    const bool at_end = i == lower_name.size();
    if (at_end || is_unicode_white_space(utf8_char_at(lower_name, i, len))) {
      if (i > word_start) add_prefixes(out, std::string_view(lower_name).substr(word_start, i - word_start));
      word_start = i + len;
    }
    i += len;
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

void set_user_email_and_name(UserRecord& user, std::string_view email, std::string_view display_name) {
  user.email = std::string(trim_white_space(email));
  user.email_lower = to_lower_full(user.email);
  user.display_name = std::string(display_name);
  user.search_prefixes = search_prefixes(user.email_lower, user.display_name);
}

std::string user_search_key(std::string_view search) {
  const std::string lower = to_lower_full(search);
  return std::string(cut_to_chars(lower, kSearchPrefixChars));
}

bool user_matches_search(const UserRecord& user, std::string_view search_key) {
  return std::find(user.search_prefixes.begin(), user.search_prefixes.end(), search_key) !=
         user.search_prefixes.end();
}

UserRecord new_user_record(NewUser user, Timestamp now) {
  UserRecord out;
  out.id = std::move(user.id);
  out.organisation_id = std::move(user.organisation_id);
  set_user_email_and_name(out, user.email, user.display_name);
  out.role = user.role;
  out.status = user.identity ? UserStatus::Active : UserStatus::Invited;
  out.identity = std::move(user.identity);
  out.created_at = now;
  out.updated_at = now;
  return out;
}

}  // namespace rux

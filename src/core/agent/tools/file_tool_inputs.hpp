// The inputs of the six file tools, read strictly from the model's call before anything
// else happens: a key the record lacks is refused (the message lists the record's fields
// in order), a repeated key is refused, texts are taken as they stand (no trimming), and
// an array gives the fields by position. `workspace_id` may be cut off the end of the
// array form; the other optional fields must be there, as null.
//
// `offset` and `max_chars` read as non-negative integers: a negative, fractional or
// exponent-written number is refused here, and the reader's bounds (at least one
// character, at most 50000) are the file reader's.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <boost/json/value.hpp>

#include "base/record_codec.hpp"
#include "core/agent/tools/tool_outcome.hpp"
#include "core/domain/conversations/run_events.hpp"

namespace rux::tools {

struct ListFilesInput {
  std::optional<std::string> folder_id;
  std::optional<std::string> cursor;
  std::optional<std::string> workspace_id;
};
constexpr auto describe(codec::Tag<ListFilesInput>) {
  using R = ListFilesInput;
  using codec::field;
  return codec::record("ListFilesInput", field("folder_id", &R::folder_id), field("cursor", &R::cursor),
                       field("workspace_id", &R::workspace_id).defaulted())
      .deny_unknown_keys();
}

struct SearchFilesInput {
  std::string query;
  std::optional<std::string> workspace_id;
};
constexpr auto describe(codec::Tag<SearchFilesInput>) {
  using R = SearchFilesInput;
  using codec::field;
  return codec::record("SearchFilesInput", field("query", &R::query),
                       field("workspace_id", &R::workspace_id).defaulted())
      .deny_unknown_keys();
}

struct SearchWorkspaceInput {
  std::string query;
  std::optional<std::string> kind;  // "files", "conversations"; anything else: both
  std::optional<std::string> workspace_id;
};
constexpr auto describe(codec::Tag<SearchWorkspaceInput>) {
  using R = SearchWorkspaceInput;
  using codec::field;
  return codec::record("SearchWorkspaceInput", field("query", &R::query), field("kind", &R::kind),
                       field("workspace_id", &R::workspace_id).defaulted())
      .deny_unknown_keys();
}

struct FileRefInput {
  std::string file_id;
  std::optional<std::string> workspace_id;
};
constexpr auto describe(codec::Tag<FileRefInput>) {
  using R = FileRefInput;
  using codec::field;
  return codec::record("FileRefInput", field("file_id", &R::file_id),
                       field("workspace_id", &R::workspace_id).defaulted())
      .deny_unknown_keys();
}

struct ReadFileInput {
  std::string file_id;
  std::optional<std::uint64_t> offset;
  std::optional<std::uint64_t> max_chars;
  std::optional<std::string> workspace_id;
};
constexpr auto describe(codec::Tag<ReadFileInput>) {
  using R = ReadFileInput;
  using codec::field;
  return codec::record("ReadFileInput", field("file_id", &R::file_id), field("offset", &R::offset),
                       field("max_chars", &R::max_chars), field("workspace_id", &R::workspace_id).defaulted())
      .deny_unknown_keys();
}

struct CheckFileInput {
  std::optional<std::string> file_id;
  std::optional<std::string> content;
  std::optional<FileKind> kind;
  std::optional<std::string> path;
};
constexpr auto describe(codec::Tag<CheckFileInput>) {
  using R = CheckFileInput;
  using codec::field;
  return codec::record("CheckFileInput", field("file_id", &R::file_id), field("content", &R::content),
                       field("kind", &R::kind), field("path", &R::path))
      .deny_unknown_keys();
}

// Each answers the record, or the tool's `invalid_input` error with the reader's text.
[[nodiscard]] std::expected<ListFilesInput, ToolOutcome> read_list_files_input(const boost::json::value& input);
[[nodiscard]] std::expected<SearchFilesInput, ToolOutcome> read_search_files_input(const boost::json::value& input);
[[nodiscard]] std::expected<SearchWorkspaceInput, ToolOutcome> read_search_workspace_input(
    const boost::json::value& input);
[[nodiscard]] std::expected<FileRefInput, ToolOutcome> read_file_ref_input(const boost::json::value& input);
[[nodiscard]] std::expected<ReadFileInput, ToolOutcome> read_read_file_input(const boost::json::value& input);
[[nodiscard]] std::expected<CheckFileInput, ToolOutcome> read_check_file_input(const boost::json::value& input);

}  // namespace rux::tools

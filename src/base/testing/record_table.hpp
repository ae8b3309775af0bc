// One typed table for the stored forms of records. A record joins it with its stored
// texts; the cases every record shares follow from its field table:
//
//   - each text reads and writes back byte for byte, reads the same as a request
//     body, and its answer form is the text's keys sorted;
//   - each key left out: a required one fails with "missing field", any other reads as
//     the member's initial value;
//   - `null` in place of each value: an optional member reads it as no value, a JSON
//     value keeps it, anything else fails;
//   - a repeated key fails with "duplicate field"; an unknown key is skipped, or fails
//     where the record refuses unknown keys;
//   - the array form, whole, cut short after each field (only defaulted fields may be
//     missing at the end, and the failure names the first one that may not), and one
//     element too long.
//
// In a test file of the records:
//
//   template <>
//   struct rux::testing::StoredTexts<SessionRecord> {
//     static std::vector<std::string> texts() { return {kFull, kLocal}; }
//   };
//   using Records = ::testing::Types<SessionRecord, UserRecord>;
//   INSTANTIATE_TYPED_TEST_SUITE_P(Records, StoredRecord, Records, rux::testing::RecordName);
//
// The texts are written as the writer writes them (no spaces, keys in declaration
// order, omitted keys left out). Rules of a record's own (derived fields, spellings it
// refuses) stay in its own tests. Test code only.
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/record_codec_impl.hpp"
#include "base/testing/record_texts.hpp"

namespace rux::testing {

template <class T>
struct StoredTexts;  // static std::vector<std::string> texts();

// Names the typed cases after the records ("StoredRecord/SessionRecord.ArrayForm").
struct RecordName {
  template <class T>
  static std::string GetName(int) {
    return std::string(codec::RecordCodec<T>::kDesc.name);
  }
};

template <class T>
struct RecordTable {
  using C = codec::RecordCodec<T>;
  static constexpr std::size_t kSize = C::kSize;
  using Indices = std::make_index_sequence<kSize>;

  // One member of a record in the stored form: its key, its value text and whether the
  // writer writes it.
  struct Part {
    std::string_view key;
    codec::Presence presence;
    std::string value;
    bool written = true;
  };

  template <class M>
  static constexpr bool kTakesNull =
      codec::kIsOptional<M> || std::is_same_v<M, RawJson> || std::is_same_v<M, boost::json::value>;

  static std::array<Part, kSize> parts(const T& record) {
    std::array<Part, kSize> out;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((out[I] = part<I>(record)), ...);
    }(Indices{});
    return out;
  }

  template <std::size_t I>
  static Part part(const T& record) {
    constexpr auto f = std::get<I>(C::kDesc.fields);
    const auto& value = record.*(f.member);
    Part p{f.key, f.presence, {}, f.omit == nullptr || !f.omit(value)};
    codec::write_value(p.value, value);
    return p;
  }

  // The record with member `index` at its initial value.
  static T with_initial(T record, std::size_t index) {
    const T fresh{};
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((index == I ? (void)(record.*(std::get<I>(C::kDesc.fields).member) = fresh.*(std::get<I>(C::kDesc.fields).member))
                   : (void)0),
       ...);
    }(Indices{});
    return record;
  }

  static bool takes_null(std::size_t index) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      bool out = false;
      ((index == I ? (void)(out = kTakesNull<typename std::tuple_element_t<I, decltype(C::kDesc.fields)>::Member>)
                   : (void)0),
       ...);
      return out;
    }(Indices{});
  }

  // The object text of the written parts; `skip` leaves one out, `value_of` replaces
  // the value of part `replaced` (written even where the writer leaves it out), and
  // `prefix` goes straight after the opening brace.
  static std::string object(const std::array<Part, kSize>& parts, std::size_t skip = kSize,
                            std::size_t replaced = kSize, std::string_view value_of = {},
                            std::string_view prefix = {}) {
    std::string out = "{";
    out += prefix;
    bool first = prefix.empty();
    for (std::size_t i = 0; i < kSize; ++i) {
      if ((!parts[i].written && i != replaced) || i == skip) continue;
      if (!first) out += ',';
      first = false;
      out += '"';
      out += parts[i].key;
      out += "\":";
      out += i == replaced ? std::string(value_of) : parts[i].value;
    }
    out += '}';
    return out;
  }

  // Where key `index` ends in object(parts, kSize, kSize, {}, prefix).
  static std::size_t key_end(const std::array<Part, kSize>& parts, std::size_t index, std::string_view prefix) {
    std::size_t at = 1 + prefix.size();
    for (std::size_t i = 0; i < index; ++i)
      if (parts[i].written) at += 1 + parts[i].key.size() + 3 + parts[i].value.size();  // ,"key":value
    return at + 1 + parts[index].key.size() + 2;  // ,"key"
  }

  // The array form of the first `count` members.
  static std::string array(const std::array<Part, kSize>& parts, std::size_t count, std::string_view extra = {}) {
    std::string out = "[";
    for (std::size_t i = 0; i < count; ++i) {
      if (i != 0) out += ',';
      out += parts[i].value;
    }
    if (!extra.empty()) {
      if (count != 0) out += ',';
      out += extra;
    }
    out += ']';
    return out;
  }

  // Every stored text, read: a failure to read is a failed case, not a crash.
  static std::vector<std::pair<std::string, T>> records() {
    std::vector<std::pair<std::string, T>> out;
    for (const std::string& text : StoredTexts<T>::texts()) {
      auto record = read_record<T>(text);
      EXPECT_TRUE(record) << text << "\n" << record.error().message;
      if (record) out.emplace_back(text, std::move(*record));
    }
    EXPECT_FALSE(out.empty()) << "no stored text for " << C::kDesc.name;
    return out;
  }

  static std::string at_end(std::string_view message, std::string_view text) {
    return std::string(message) + " at line 1 column " + std::to_string(text.size());
  }
};

template <class T>
class StoredRecord : public ::testing::Test {};

TYPED_TEST_SUITE_P(StoredRecord);

TYPED_TEST_P(StoredRecord, TextsRoundTrip) {
  using Table = RecordTable<TypeParam>;
  for (const auto& [text, record] : Table::records()) {
    EXPECT_EQ(write_record(record), text);
    EXPECT_EQ(Table::object(Table::parts(record)), text) << "the text is not in the written form";
    EXPECT_EQ(read_request_body<TypeParam>(text), record) << text;
    EXPECT_EQ(write_record_sorted(record), to_json_text(boost::json::parse(text), KeyOrder::Sorted));
  }
}

TYPED_TEST_P(StoredRecord, AbsentKeys) {
  using Table = RecordTable<TypeParam>;
  for (const auto& [text, record] : Table::records()) {
    const auto parts = Table::parts(record);
    for (std::size_t i = 0; i < Table::kSize; ++i) {
      if (!parts[i].written) continue;
      const std::string without = Table::object(parts, i);
      if (parts[i].presence == codec::Presence::Required) {
        EXPECT_EQ(outcome(read_record<TypeParam>(without)),
                  Table::at_end("missing field `" + std::string(parts[i].key) + "`", without));
      } else {
        EXPECT_EQ(read_record<TypeParam>(without), Table::with_initial(record, i)) << without;
      }
    }
  }
}

TYPED_TEST_P(StoredRecord, NullValues) {
  using Table = RecordTable<TypeParam>;
  for (const auto& [text, record] : Table::records()) {
    const auto parts = Table::parts(record);
    for (std::size_t i = 0; i < Table::kSize; ++i) {
      const std::string nulled = Table::object(parts, Table::kSize, i, "null");
      auto read = read_record<TypeParam>(nulled);
      if (!Table::takes_null(i)) {
        EXPECT_FALSE(read) << nulled;
        continue;
      }
      ASSERT_TRUE(read) << nulled << "\n" << read.error().message;
      // That member holds null, and the others are as they were.
      const auto read_parts = Table::parts(*read);
      for (std::size_t j = 0; j < Table::kSize; ++j)
        EXPECT_EQ(read_parts[j].value, j == i ? std::string("null") : parts[j].value) << nulled;
    }
  }
}

TYPED_TEST_P(StoredRecord, RepeatedAndUnknownKeys) {
  using Table = RecordTable<TypeParam>;
  using C = typename Table::C;
  for (const auto& [text, record] : Table::records()) {
    const auto parts = Table::parts(record);
    for (std::size_t i = 0; i < Table::kSize; ++i) {
      if (!parts[i].written) continue;
      // The key once more in front: the failure points past the key where it stood.
      const std::string first = "\"" + std::string(parts[i].key) + "\":" + parts[i].value;
      const std::string twice = Table::object(parts, Table::kSize, Table::kSize, {}, first);
      EXPECT_EQ(outcome(read_record<TypeParam>(twice)),
                "duplicate field `" + std::string(parts[i].key) + "` at line 1 column " +
                    std::to_string(Table::key_end(parts, i, first)));
    }
    const std::string unknown =
        Table::object(parts, Table::kSize, Table::kSize, {}, R"("zz_not_a_field":[{"id":1},[null]])");
    if (C::kDesc.deny_unknown) {
      EXPECT_EQ(without_position(outcome(read_record<TypeParam>(unknown))).substr(0, 30),
                "unknown field `zz_not_a_field`");
    } else {
      EXPECT_EQ(read_record<TypeParam>(unknown), record);
    }
  }
}

TYPED_TEST_P(StoredRecord, ArrayForm) {
  using Table = RecordTable<TypeParam>;
  using C = typename Table::C;
  for (const auto& [text, record] : Table::records()) {
    const auto parts = Table::parts(record);
    EXPECT_EQ(read_record<TypeParam>(Table::array(parts, Table::kSize)), record);
    const std::string too_long = Table::array(parts, Table::kSize, "1");
    EXPECT_EQ(outcome(read_record<TypeParam>(too_long)),
              "trailing characters at line 1 column " + std::to_string(too_long.size() - 1));
    for (std::size_t count = 0; count < Table::kSize; ++count) {
      const std::string cut = Table::array(parts, count);
      std::size_t missing = count;
      while (missing < Table::kSize && parts[missing].presence == codec::Presence::Default) ++missing;
      if (missing == Table::kSize) {
        TypeParam expected = record;
        for (std::size_t i = count; i < Table::kSize; ++i) expected = Table::with_initial(expected, i);
        EXPECT_EQ(read_record<TypeParam>(cut), expected) << cut;
      } else {
        EXPECT_EQ(outcome(read_record<TypeParam>(cut)),
                  Table::at_end("invalid length " + std::to_string(missing) + ", expected struct " +
                                    std::string(C::kDesc.name) + " with " + std::to_string(Table::kSize) +
                                    " elements",
                                cut));
      }
    }
  }
}

REGISTER_TYPED_TEST_SUITE_P(StoredRecord, TextsRoundTrip, AbsentKeys, NullValues, RepeatedAndUnknownKeys,
                            ArrayForm);

}  // namespace rux::testing

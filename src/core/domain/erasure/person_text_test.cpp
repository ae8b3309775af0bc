#include "core/domain/erasure/person_text.hpp"

#include <gtest/gtest.h>

namespace rux::erasure {
namespace {

TEST(ErasePersonInText, ReplacesEveryTraceOfThePersonAndNothingElse) {
  struct Case {
    const char* name;
    const char* text;
    const char* erased;
  };
  const Case cases[] = {
      {"untouched", "hello [@Bob](rux-user:bob)\nname: x", "hello [@Bob](rux-user:bob)\nname: x"},
      {"mention", "hi [@Ana](rux-user:ana) and [@Bob](rux-user:bob)",
       "hi [@Former member](rux-user:p1) and [@Bob](rux-user:bob)"},
      {"bare id", "ana wrote to user:ana", "p1 wrote to user:p1"},
      {"author block",
       "<rux_author>\nparticipant: user:ana\nname: Ana\nname: Ana again\nworkspace_role: editor\n</rux_author>\nname: "
       "my own line",
       "<rux_author>\nparticipant: user:p1\nname: Former member\nname: Former member\nworkspace_role: "
       "editor\n</rux_author>\nname: my own line"},
      {"another's block",
       "<rux_author>\nparticipant: user:bob\nname: Bob\n</rux_author>\nsee [@Ana](rux-user:ana)",
       "<rux_author>\nparticipant: user:bob\nname: Bob\n</rux_author>\nsee [@Former member](rux-user:p1)"},
      {"roster",
       "- participant: user:bob, name: Bob\r\n- participant: user:ana, name: Ana\n- end",
       "- participant: user:bob, name: Bob\r\n- participant: user:p1, name: Former member\n- end"},
  };
  for (const Case& c : cases) EXPECT_EQ(erase_person_in_text(c.text, "ana", "p1"), c.erased) << c.name;
}

}  // namespace
}  // namespace rux::erasure
